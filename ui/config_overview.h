#pragma once
// The configuration overview: the twelve stations as tiles with a summary of
// each, a "zmień" button per tile that opens the station editor, the global
// settings and the reminder to restart. Every confirmed dialogue applies its
// record to the Board at once, under the lock, and saves "vacfg.dat" from a
// copy taken in the same step; nothing else saves, but "Zapisz ponownie" after
// a failed save. A sign stays while the file does not hold what is shown.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

#include "records/records.h"

class QFrame;
class QLabel;
class QPushButton;

namespace andon {

class Board;
struct BoardState;

struct ConfigOverviewOptions {
    // Shows why "vacfg.dat" could not be written; default is a modal message box.
    std::function<void(const QString&)> errorBox;
};

// A tile's text: rich text built around the station's own names and
// description. Their markup is the supervisor's to use, but only the text
// styling tags are kept, so nothing stored can make the label load an image
// or any other resource.
QString tileText(const StationConfig& station);
// The stored text with every tag outside the text styling ones removed.
QString textStylingOnly(const QString& markup);
// What takes effect only after a restart, one line each: the configuration
// now against what the board started with (`atStart`) and what it runs with
// (`now`'s live state). Empty when a restart would change nothing.
QStringList restartNeeds(const BoardConfig& atStart, const BoardState& now);

class ConfigOverview : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 1073;
    static constexpr int kHeight = 530;

    explicit ConfigOverview(Board& board, ConfigOverviewOptions options = {}, QWidget* parent = nullptr);

    // Tiles, the panel count and the restart reminder from the Board's configuration.
    void refreshTiles();
    // "zmień": the station editor for station 1..12.
    void editStation(int station);
    // "Ustawienia globalne".
    void editGlobalSettings();

    QFrame* tile(int station) const { return tiles_[static_cast<size_t>(station)]; }
    QLabel* tileLabel(int station) const { return tileLabels_[static_cast<size_t>(station)]; }
    QPushButton* changeButton(int station) const { return changeButtons_[static_cast<size_t>(station)]; }
    QLabel* panelCountLabel() const { return panelCount_; }
    QLabel* reminder() const { return reminder_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* globalSettingsButton() const { return globalSettings_; }
    // Shown while vacfg.dat does not hold the configuration in force.
    QLabel* storageSign() const { return storageSign_; }
    // "Zapisz ponownie": shown after a failed save, writes the file again.
    QPushButton* saveAgainButton() const { return saveAgain_; }

private:
    // Applies `change` to the configuration under the lock and saves a copy
    // taken in the same step; a failed save is shown, the change stays.
    void applyAndSave(const std::function<void(BoardConfig&)>& change);
    // The sign and the button from the Board's account of the file.
    void createStorageSign();
    void refreshStorageSign();
    void saveAgain();
    void showSaveError(const QString& reason);
    // The reminder names what waits for a restart, or says that nothing does.
    void refreshReminder();

    Board& board_;
    ConfigOverviewOptions options_;
    std::array<QFrame*, kStations + 1> tiles_{};
    std::array<QLabel*, kStations + 1> tileLabels_{};
    std::array<QPushButton*, kStations + 1> changeButtons_{};
    QLabel* panelCount_ = nullptr;
    QLabel* reminder_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* globalSettings_ = nullptr;
    QLabel* storageSign_ = nullptr;
    QPushButton* saveAgain_ = nullptr;
};

} // namespace andon
