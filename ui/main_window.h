#pragma once
// The main window: the full-screen wall with its three pages (station panels,
// station detail, station events), the 500 ms display loop and the orderly
// close. The Board does the work; the window shows it.
#include <QLabel>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "display/artwork.h"
#include "display/panel_canvas.h"
#include "board/board.h"
#include "engine/live_state.h"
#include "display/renderer.h"
#include "ui/status_bar.h"
#include "ui/wall_layout.h"

class QPushButton;
class QStackedWidget;
class QTimer;

namespace andon {

class Board;
class ConcentratorWindow;
class EventGrid;

// A station panel: drawn again where its picture changed, and only that
// part handed to the screen. Reports double-clicks with its station number.
class PanelView : public QWidget {
    Q_OBJECT
public:
    PanelView(int station, QWidget* parent);
    int station() const { return station_; }
    // Brings the panel up to `state` and repaints what changed.
    void showState(const Renderer& renderer, const BoardState& state, const RenderContext& ctx);
    // The panel as last drawn (null before).
    const QImage& picture() const { return canvas_.image(); }

signals:
    void doubleClicked(int station);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int station_;
    PanelCanvas canvas_;
};

struct MainWindowOptions {
    // Shows the serial-port error; default is a modal message box.
    std::function<void(const QString&)> errorBox;
    // The screen to fill, 1-based; 0 is the primary screen.
    int screen = 0;
    // Opens the configuration overview modally; default is the overview window.
    std::function<void()> openConfiguration;
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(Board& board, MainWindowOptions options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The windows F3 shows: the simulator, or the concentrator's window.
    void setInputWindows(QWidget* simulator, ConcentratorWindow* concentrator);

    // The board started: the window lays itself out for its panels.
    bool started() const { return started_; }

    // Shows one tick of the board: the page on show drawn from its snapshot,
    // the status bar, the caption.
    void showTick(const BoardTick& tick);
    void showPage(Page page);
    Page activePage() const;
    void openStation(int station); // a double-click on a panel
    void closeBoard();             // orderly close (status bar "ZAMKNIJ", signals)
    // A status-bar command: its panel number (panels without a command do nothing).
    void runStatusCommand(int panel);

    // Parts that tests and later windows reach.
    QWidget* baseArea() const { return baseArea_; }
    QStackedWidget* pages() const { return pages_; }
    QLabel* topCaption() const { return topCaption_; }
    QLabel* detailName() const { return detailName_; }
    QLabel* detailShortName() const { return detailShortName_; }
    QLabel* stationPicture() const { return stationPicture_; }
    QLabel* detailView() const { return detailView_; }
    QLabel* eventsName() const { return eventsName_; }
    QLabel* eventsShortName() const { return eventsShortName_; }
    QLabel* startLabel() const { return startLabel_; }
    // What the wall says over its panels while it has nothing to show (hidden otherwise).
    QLabel* wallNotice() const { return wallNotice_; }
    EventGrid* eventGrid() const { return eventGrid_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* layoutButton() const { return layoutButton_; }
    QPushButton* eventsBackButton() const { return eventsBackButton_; }
    QPushButton* chartsTableButton() const { return chartsTableButton_; }
    QPushButton* oeeButton() const { return oeeButton_; }
    StatusBar* statusBar() const { return statusBar_; }
    PanelView* panel(int station) const { return panels_[static_cast<size_t>(station)]; }
    bool showTables() const { return showTables_; }
    bool showOee() const { return showOee_; }
    bool blinkOn() const { return blinkOn_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildPages();
    void onBoardStarted();
    void showPortError(const QString& message);
    // Draws again from a fresh snapshot, between ticks (a page opened).
    void redraw();
    QWidget* buildLeftColumn(QWidget* page, QLabel*& name, QLabel*& shortName);
    void showInputWindow();
    void openConfiguration();
    void showStationPicture(int station);
    void showWallNotice(const WallNotice& notice);
    std::array<QWidget*, kStations + 1> panelWidgets() const;

    Board& board_;
    MainWindowOptions options_;
    WallLayout layout_;

    QWidget* baseArea_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* topCaption_ = nullptr;
    QLabel* detailName_ = nullptr;
    QLabel* detailShortName_ = nullptr;
    QLabel* stationPicture_ = nullptr;
    QLabel* detailView_ = nullptr;
    QLabel* eventsName_ = nullptr;
    QLabel* eventsShortName_ = nullptr;
    QLabel* startLabel_ = nullptr;
    QLabel* wallNotice_ = nullptr;
    WallNotice shownNotice_;
    EventGrid* eventGrid_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* layoutButton_ = nullptr;
    QPushButton* eventsBackButton_ = nullptr;
    QPushButton* chartsTableButton_ = nullptr;
    QPushButton* oeeButton_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    std::array<PanelView*, kStations + 1> panels_{};

    QWidget* simulatorWindow_ = nullptr;
    ConcentratorWindow* concentratorWindow_ = nullptr;

    Artwork artwork_;
    std::unique_ptr<Renderer> renderer_;
    bool blinkOn_ = false;    // the 1 Hz blink phase, inverted every tick
    int pictureStation_ = -1; // whose picture the left strip shows
    bool showTables_ = false; // "C/T": table mode of the detail page
    bool showOee_ = false;    // "OEE": the OEE box in place of the resettable set
    bool started_ = false;
    bool closedOnce_ = false;
};

} // namespace andon
