// Whether "vacfg.dat" holds the configuration on the screen, as the board
// shows it: a damaged file told in the status bar and the overview at the
// start, a failed save kept as a sign in the overview with a way to try again.
#include "common/board_folder.h"
#include "modal_dialog.h"

#include "board/board.h"
#include "ui/config_overview.h"
#include "ui/main_window.h"
#include "records/record_files.h"
#include "ui/station_editor.h"
#include "ui/status_bar.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

using namespace andon;

class ConfigStorageWindows : public BoardFolder {
protected:
    std::unique_ptr<ConfigOverview> makeOverview()
    {
        ConfigOverviewOptions o;
        o.errorBox = [this](const QString& m) { errors << m; };
        return std::make_unique<ConfigOverview>(*board, o);
    }
    // "zmień" on station `s`, the box "aktywny" ticked, OK.
    void activateInEditor(ConfigOverview& o, int s)
    {
        whenShown<StationEditor>([](StationEditor& ed) {
            ed.findChild<QCheckBox*>(QStringLiteral("active"))->setChecked(true);
            ed.okButton()->click();
        });
        o.changeButton(s)->click();
    }
    static bool signShown(const ConfigOverview& o) { return !o.storageSign()->isHidden(); }
    static bool saveAgainOffered(const ConfigOverview& o) { return !o.saveAgainButton()->isHidden(); }

    std::unique_ptr<Board> board =
        std::make_unique<Board>(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    QStringList errors;
};

TEST_F(ConfigStorageWindows, DamagedFileIsToldAtTheStartUntilTheFirstSave)
{
    auto cfg = std::make_unique<BoardConfig>();
    setConfigDefaults(*cfg);
    cfg->stations[1].active = true;
    write("vacfg.dat", bytesOf(cfg.get(), 2000)); // cut inside station 1
    const QString copy = QStringLiteral("vacfg.dat.unreadable-20240304-100000");

    MainWindowOptions options;
    options.errorBox = [this](const QString& m) { errors << m; };
    MainWindow w(*board, options);
    w.show();
    board->start();
    board->runTick();
    EXPECT_EQ(w.statusBar()->text(StatusBar::Footer),
              QStringLiteral("andon board   vacfg.dat: zły rozmiar (2000 B zamiast 117892 B), kopia ") + copy);
    EXPECT_TRUE(exists(copy.toLatin1()));

    auto o = makeOverview();
    EXPECT_TRUE(signShown(*o));
    EXPECT_EQ(o->storageSign()->text(),
              QStringLiteral("Konfiguracja na ekranie nie jest tą z pliku vacfg.dat (zły rozmiar). Oryginał: ") + copy);
    EXPECT_TRUE(o->storageSign()->toolTip().contains(QDir::toNativeSeparators(path(copy.toLatin1()))));
    EXPECT_FALSE(saveAgainOffered(*o)); // nothing failed to save

    // The first confirmed change writes the whole record; the file then holds
    // what is shown, and the sign and the status bar's note go.
    activateInEditor(*o, 2);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(signShown(*o));
    EXPECT_EQ(read("vacfg.dat").size(), 117892);
    EXPECT_EQ(read(copy.toLatin1()), bytesOf(cfg.get(), 2000));
    board->runTick();
    EXPECT_EQ(w.statusBar()->text(StatusBar::Footer), QStringLiteral("andon board"));
    w.close();
}

TEST_F(ConfigStorageWindows, FailedSaveLeavesASignAndSavingAgainClearsIt)
{
    board->loadConfiguration();
    auto o = makeOverview();
    EXPECT_FALSE(signShown(*o));
    EXPECT_FALSE(saveAgainOffered(*o));
    activateInEditor(*o, 1);
    const QByteArray before = read("vacfg.dat");
    ASSERT_EQ(before.size(), 117892);

    // A folder in the temporary file's place stops the write, even for root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("vacfg.dat.tmp")));
    activateInEditor(*o, 2);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(signShown(*o));
    EXPECT_TRUE(saveAgainOffered(*o));
    EXPECT_EQ(o->saveAgainButton()->text(), QStringLiteral("Zapisz ponownie"));
    EXPECT_EQ(o->storageSign()->text(),
              QStringLiteral("Plik vacfg.dat jest nieaktualny: zapis się nie powiódł. Zmiany obowiązują do "
                             "zamknięcia programu."));
    EXPECT_TRUE(o->storageSign()->toolTip().contains(QStringLiteral("nie można utworzyć pliku vacfg.dat.tmp")));

    // The sign lasts: the overview opened again still shows it.
    o = makeOverview();
    EXPECT_TRUE(signShown(*o));
    EXPECT_TRUE(saveAgainOffered(*o));

    // Trying again while the way is still blocked: told again, nothing changes.
    o->saveAgainButton()->click();
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(signShown(*o));
    EXPECT_EQ(read("vacfg.dat"), before);

    // Once it is free, "Zapisz ponownie" writes what is in force.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("vacfg.dat.tmp")));
    o->saveAgainButton()->click();
    EXPECT_EQ(errors.size(), 2);
    EXPECT_FALSE(signShown(*o));
    EXPECT_FALSE(saveAgainOffered(*o));
    auto stored = std::make_unique<BoardConfig>();
    EXPECT_EQ(loadConfig(*stored).state, ConfigFileState::Stored);
    EXPECT_TRUE(stored->stations[1].active);
    EXPECT_TRUE(stored->stations[2].active);
    EXPECT_FALSE(exists("vacfg.dat.tmp"));
}

} // namespace
