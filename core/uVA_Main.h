#pragma once
// The main window: the full-screen wall with its three pages (station panels,
// station detail, station events), the 500 ms display loop, the per-second
// tasks, shift changes, hourly bars and the orderly close.
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "stimers.h"
#include "uVABase.h"

class QFrame;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class TSingleInstance;

// A panel image that reports double-clicks with its station number.
class TPanelImage : public QLabel {
    Q_OBJECT
public:
    TPanelImage(int tag, QWidget* parent);
    int tag() const { return tag_; }

signals:
    void doubleClicked(int tag);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int tag_;
};

struct TMainOptions {
    QString instanceName;      // empty: the board's fixed name
    bool singleInstance = true;
    // Shows the serial-port error; default is a modal message box.
    std::function<void(const QString&)> errorBox;
};

extern QWidget* PanelImages[kStations + 1];

class TVA_Main : public QWidget {
    Q_OBJECT
public:
    explicit TVA_Main(TMainOptions opts = {}, QWidget* parent = nullptr);
    ~TVA_Main() override;

    // false when FormCreate found another instance; the window must not show.
    bool instanceOk() const { return instanceOk_; }
    // false when the counters could not be read: the program ends unsaved.
    bool loadFailed() const { return loadFailed_; }

    void FormActivate();       // the start-up sequence; runs once
    void Timer1Timer();        // the display loop
    void ShowPage(int page);
    int activePage() const;
    void Image1DblClick(int station);
    void CloseBoard();         // orderly close (status bar "ZAMKNIJ", signals)

    bool first = false;
    bool fp1h = false;
    bool endwork = false;
    double oldtimeh = 0.0;
    Tstimer stimer2;

    // Controls that later parts and tests reach.
    QWidget* Panel_baza = nullptr;
    QStackedWidget* pg1 = nullptr;
    QLabel* Label_top = nullptr;
    QLabel* HTMLabel_pi_name = nullptr;
    QLabel* Label_pi_nameA = nullptr;
    QLabel* Image_mimg = nullptr;
    QLabel* Image_pi = nullptr;
    QLabel* HTMLabel_ev_name = nullptr;
    QLabel* Label_EV_nameA = nullptr;
    QLabel* Label_start = nullptr;
    QTableWidget* sg1 = nullptr;
    QPushButton* XiButton1 = nullptr;
    QPushButton* XiButton2 = nullptr;
    QPushButton* XiButton3 = nullptr;
    QPushButton* XiButton4 = nullptr;
    QPushButton* XiButton5 = nullptr;
    QWidget* asb1 = nullptr;      // status bar (placeholder until its own work lands)
    QLabel* asb1Link = nullptr;   // panel 2: port mode / link state
    QTimer* Timer1 = nullptr;
    bool s_table = false;         // "C/T": table mode of the detail page

signals:
    void closed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate();
    void FormClose();
    void stimer2Sec1();
    void stimer2Prog4();
    void buildPages();
    QWidget* buildLeftColumn(QWidget* page, QLabel*& name, QLabel*& nameA);
    void showInputWindow();

    TMainOptions opts_;
    std::unique_ptr<TSingleInstance> instance_;
    bool instanceOk_ = true;
    bool loadFailed_ = false;
    bool closedOnce_ = false;
    bool activateQueued_ = false;
};
