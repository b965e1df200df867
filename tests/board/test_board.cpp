// The Board's start-up steps: what the configuration and the port settings
// make of the live state, and the link text they give.
#include "common/board_folder.h"

#include "board/board.h"
#include "records/record_files.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {
using namespace andon;

class BoardStart : public BoardFolder {};

TEST_F(BoardStart, StationsWithoutStatusInputsStartWorking)
{
    auto cfg = std::make_unique<BoardConfig>();
    setConfigDefaults(*cfg);
    cfg->stations[2].active = true;
    cfg->stations[3].active = true;
    cfg->stations[3].statusMode = StatusMode::WorkInput;
    cfg->stations[9].active = true; // needs the 12-panel wall
    cfg->stations[9].statusMode = StatusMode::TwoInputs;
    ASSERT_TRUE(saveConfig(*cfg));

    // The periodic save and the confirmation timer are both turned off in every Board these tests
    // build, so only the calls each test makes act on its state and its files.
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    RecordsLock lk = board.lock();
    const BoardState& s = board.state(lk);
    // Every station, active or not, is checked: only 3 and 9, the two given a status input mode,
    // start at PlannedStop, while active station 2 and all the inactive ones start at Work.
    for (int st = 1; st <= kStations; ++st) {
        const bool hasStatusInputs = st == 3 || st == 9;
        EXPECT_EQ(s.liveOf(st).status, hasStatusInputs ? StationStatus::PlannedStop : StationStatus::Work) << st;
    }
    EXPECT_EQ(s.live.panelCount, 12);
    // No rs_config.ini is written in this test, so the board runs without a concentrator and the
    // link text names the simulator.
    EXPECT_EQ(board.linkText(), QStringLiteral("Symulator"));
}

TEST_F(BoardStart, ConcentratorThatCannotOpenIsReportedLost)
{
    // Port mode 4 with a device path inside the test folder that does not exist, so opening it
    // must fail.
    write("rs_config.ini", "[rs]\r\nportmode=4\r\ndevice=" + path("no-such-tty").toUtf8() + "\r\n");
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    // Before any attempt to open, the link text already reports the concentrator's transmission as
    // good; only the failed openPort below turns it to the lost text.
    EXPECT_EQ(board.linkText(), QStringLiteral("64In: Transmisja OK"));
    EXPECT_FALSE(board.openPort());
    EXPECT_EQ(board.linkText(), QStringLiteral("64In: Brak transmisji !"));
    // The concentrator's input module count stays at four although its port never opened.
    EXPECT_EQ(board.engine().inputModules(), 4);
    // The wall names the device until its first good frame.
    EXPECT_EQ(board.snapshot()->live.silentConcentrator, path("no-such-tty"));
}

TEST_F(BoardStart, SimulatorHasNoConcentratorToWaitFor)
{
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    // With no rs_config.ini there is no concentrator, so no device name is shown as silent.
    EXPECT_TRUE(board.snapshot()->live.silentConcentrator.isEmpty());
}

TEST_F(BoardStart, StopSavesOnceAndOnlyLoadedCounters)
{
    {
        Board unloaded(BoardOptions{.periodicSave = false, .confirmationTimer = false});
        unloaded.stop();
    }
    // A board whose counters were never loaded writes no counters file when stopped, so an unread
    // file on the disk could not be overwritten by empty counters.
    EXPECT_FALSE(exists("database.dat")); // nothing loaded, nothing written over

    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    ASSERT_TRUE(board.loadCounters());
    board.stop();
    // After loadCounters, stop writes exactly one whole record of sizeof(BoardCounters) bytes.
    EXPECT_EQ(read("database.dat").size(), static_cast<qsizetype>(sizeof(BoardCounters)));
    QFile::remove(path("database.dat"));
    // The file was removed after the first stop, so its absence after this second stop shows stop
    // saves only once.
    board.stop();
    EXPECT_FALSE(exists("database.dat"));
}

// A configuration file the board cannot take whole is told at the start, its
// bytes are kept beside it, and only then may the configuration windows write
// over it; the board runs meanwhile on what it could read.
TEST_F(BoardStart, DamagedConfigurationIsToldKeptAndOnlyThenWrittenOver)
{
    auto cfg = std::make_unique<BoardConfig>();
    setConfigDefaults(*cfg);
    cfg->stations[1].active = true;
    cfg->stations[1].name.set(QStringLiteral("Prasa 1"));
    // The whole record's bytes, 117892 B as the reports below give it; each case cuts it,
    // lengthens it or replaces it with a folder.
    const QByteArray record = bytesOf(cfg.get(), sizeof(BoardConfig));
    // Each copied case expects the kept original under this one name; the loop clears all files
    // before each case, so a copy left by an earlier case cannot pass this check.
    const QString copy = QStringLiteral("vacfg.dat.unreadable-20240304-100000");
    struct Case {
        const char* file;
        std::function<void()> make;
        QString brief;    // the status bar's text
        QString told;     // in the line on stderr
        bool stationKept; // station 1 runs as the file had it
        bool copied;
    };
    // In the "long" case the record gains the four bytes of "tail", 117892 + 4 = 117896; the
    // "short" case keeps its first 2000 bytes; the folder case gives nothing readable, so no copy
    // can be made and station 1 falls back to the defaults.
    const Case cases[] = {
        {"short", [&] { write("vacfg.dat", record.left(2000)); },
         QStringLiteral("vacfg.dat: zły rozmiar (2000 B zamiast 117892 B), kopia ") + copy,
         QStringLiteral("ma zły rozmiar: 2000 B zamiast 117892 B; brakującą część uzupełniono"), true, true},
        {"long", [&] { write("vacfg.dat", record + "tail"); },
         QStringLiteral("vacfg.dat: zły rozmiar (117896 B zamiast 117892 B), kopia ") + copy,
         QStringLiteral("ma zły rozmiar: 117896 B zamiast 117892 B; nadmiarowe bajty pominięto"), true, true},
        {"a folder", [&] { ASSERT_TRUE(QDir(dir.path()).mkdir("vacfg.dat")); },
         QStringLiteral("vacfg.dat nieczytelny ("), QStringLiteral("Nie można odczytać pliku "), false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        // Removes a folder left by an earlier case; where there is none the call fails and the
        // loop goes on.
        QDir(dir.path()).rmdir("vacfg.dat");
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        k.make();
        const QByteArray original = read("vacfg.dat");

        Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
        // Only what loadConfiguration prints is captured, so the checks below see its report
        // alone.
        testing::internal::CaptureStderr();
        board.loadConfiguration();
        const QString stderrText = QString::fromLocal8Bit(testing::internal::GetCapturedStderr().c_str());
        const ConfigStorage& st = board.configStorage();
        // All three cases count as damaged and out of date, whether or not anything could be read.
        EXPECT_TRUE(st.load.damaged());
        EXPECT_TRUE(st.fileOutOfDate());
        EXPECT_TRUE(board.configStorageText(true).startsWith(k.brief)) << board.configStorageText(true).toStdString();
        EXPECT_TRUE(stderrText.startsWith(QStringLiteral("andon-board: "))) << stderrText.toStdString();
        EXPECT_TRUE(stderrText.contains(path("vacfg.dat"))) << stderrText.toStdString();
        EXPECT_TRUE(stderrText.contains(k.told)) << stderrText.toStdString();
        {
            RecordsLock lk = board.lock();
            EXPECT_EQ(board.state(lk).station(1).active, k.stationKept);
        }
        EXPECT_EQ(exists(copy.toLatin1()), k.copied);
        if (k.copied) {
            EXPECT_EQ(read(copy.toLatin1()), original);
            EXPECT_TRUE(stderrText.contains(QStringLiteral("Oryginał zachowano w pliku ") + path(copy.toLatin1())))
                << stderrText.toStdString();
        } else {
            EXPECT_TRUE(board.configStorageText(true).endsWith(QStringLiteral(", bez kopii")));
        }

        // The first confirmed change: written over the file only where a
        // copy holds the original.
        QString error;
        // applyConfiguration returns true only where a copy keeps the original; the change takes
        // effect in the running state either way, as the check below shows.
        const bool saved = board.applyConfiguration([](BoardConfig& c) { c.stations[2].active = true; }, &error);
        EXPECT_EQ(saved, k.copied) << error.toStdString();
        {
            RecordsLock lk = board.lock();
            EXPECT_TRUE(board.state(lk).station(2).active); // in force either way
        }
        if (k.copied) {
            // The save wrote a whole-sized record over the short or long file, and the copy still
            // holds the bytes the case began with.
            EXPECT_EQ(read("vacfg.dat").size(), 117892);
            EXPECT_EQ(read(copy.toLatin1()), original);
            EXPECT_FALSE(board.configStorage().fileOutOfDate());
            EXPECT_TRUE(board.configStorageText(true).isEmpty());
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("nie zachowano kopii dotychczasowego pliku vacfg.dat (")))
                << error.toStdString();
            EXPECT_TRUE(QFileInfo(path("vacfg.dat")).isDir());
            EXPECT_TRUE(board.configStorage().saveFailed);
            EXPECT_TRUE(
                board.configStorageText(true).endsWith(QStringLiteral("vacfg.dat: zapis nieudany, plik nieaktualny")))
                << board.configStorageText(true).toStdString();
            // Once the folder is gone there is nothing to keep: saving again
            // writes what is in force.
            ASSERT_TRUE(QDir(dir.path()).rmdir("vacfg.dat"));
            // With the folder gone there is no original left to keep, so the save goes through and
            // clears both the out-of-date mark and the status text.
            EXPECT_TRUE(board.saveConfiguration(&error)) << error.toStdString();
            EXPECT_FALSE(board.configStorage().fileOutOfDate());
            EXPECT_TRUE(board.configStorageText(false).isEmpty());
        }
        auto stored = std::make_unique<BoardConfig>();
        // Reading the file back gives what was in force: station 2 from the change, station 1 as
        // the case kept it or as the defaults left it.
        EXPECT_EQ(loadConfig(*stored).state, ConfigFileState::Stored);
        EXPECT_TRUE(stored->stations[2].active);
        EXPECT_EQ(stored->stations[1].active, k.stationKept);
    }

    // A whole file: nothing to tell, nothing copied.
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(dir.filePath(f));
    write("vacfg.dat", record);
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    testing::internal::CaptureStderr();
    board.loadConfiguration();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(board.configStorage().fileOutOfDate());
    EXPECT_TRUE(board.configStorageText(true).isEmpty());
    // A whole file leaves nothing beside it: no copy and no other file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("vacfg.dat")});
}

} // namespace

namespace {
using namespace andon;

class BoardPortMode : public BoardFolder, public ::testing::WithParamInterface<int> {};

TEST_P(BoardPortMode, OutsideZeroToFourIsReportedAndRunsTheSimulator)
{
    // An out-of-range port mode beside a COM number; the mode decides, and the board falls back to
    // the simulator.
    write("rs_config.ini", "[rs]\r\nportmode=" + QByteArray::number(GetParam()) + "\r\ncom=1\r\n");
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    EXPECT_FALSE(board.portSettings().usesConcentrator());
    EXPECT_EQ(board.engine().inputModules(), 0);
    // With no concentrator there is no port to open, so openPort succeeds and the link stays
    // closed.
    EXPECT_TRUE(board.openPort()); // nothing to open
    EXPECT_FALSE(board.link().isOpen());
    EXPECT_TRUE(board.portSettingsError().contains(QStringLiteral("portmode=%1").arg(GetParam())));
    EXPECT_EQ(board.linkText(), board.portSettingsError());
}

// Runs the check with 5, the first value past the range, and with 255.
INSTANTIATE_TEST_SUITE_P(Values, BoardPortMode, ::testing::Values(5, 255));

} // namespace
