// The Board's start-up steps: what the configuration and the port settings
// make of the live state, and the link text they give.
#include "../records/board_folder.h"

#include "board.h"
#include "record_files.h"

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

    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    RecordsLock lk = board.lock();
    const BoardState& s = board.state(lk);
    for (int st = 1; st <= kStations; ++st) {
        const bool hasStatusInputs = st == 3 || st == 9;
        EXPECT_EQ(s.liveOf(st).status, hasStatusInputs ? StationStatus::PlannedStop : StationStatus::Work) << st;
    }
    EXPECT_EQ(s.live.panelCount, 12);
    EXPECT_EQ(board.linkText(), QStringLiteral("Symulator"));
}

TEST_F(BoardStart, ConcentratorThatCannotOpenIsReportedLost)
{
    write("rs_config.ini", "[rs]\r\nportmode=4\r\ndevice=" + path("no-such-tty").toUtf8() + "\r\n");
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    EXPECT_EQ(board.linkText(), QStringLiteral("64In: Transmisja OK"));
    EXPECT_FALSE(board.openPort());
    EXPECT_EQ(board.linkText(), QStringLiteral("64In: Brak transmisji !"));
    EXPECT_EQ(board.engine().inputModules(), 4);
    // The wall names the device until its first good frame.
    EXPECT_EQ(board.snapshot()->live.silentConcentrator, path("no-such-tty"));
}

TEST_F(BoardStart, SimulatorHasNoConcentratorToWaitFor)
{
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    EXPECT_TRUE(board.snapshot()->live.silentConcentrator.isEmpty());
}

TEST_F(BoardStart, StopSavesOnceAndOnlyLoadedCounters)
{
    {
        Board unloaded(BoardOptions{.periodicSave = false, .confirmationTimer = false});
        unloaded.stop();
    }
    EXPECT_FALSE(exists("database.dat")); // nothing loaded, nothing written over

    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    ASSERT_TRUE(board.loadCounters());
    board.stop();
    EXPECT_EQ(read("database.dat").size(), static_cast<qsizetype>(sizeof(BoardCounters)));
    QFile::remove(path("database.dat"));
    board.stop();
    EXPECT_FALSE(exists("database.dat"));
}

} // namespace

namespace {
using namespace andon;

class BoardPortMode : public BoardFolder, public ::testing::WithParamInterface<int> {};

TEST_P(BoardPortMode, OutsideZeroToFourIsReportedAndRunsTheSimulator)
{
    write("rs_config.ini", "[rs]\r\nportmode=" + QByteArray::number(GetParam()) + "\r\ncom=1\r\n");
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    EXPECT_FALSE(board.portSettings().usesConcentrator());
    EXPECT_EQ(board.engine().inputModules(), 0);
    EXPECT_TRUE(board.openPort()); // nothing to open
    EXPECT_FALSE(board.link().isOpen());
    EXPECT_TRUE(board.portSettingsError().contains(QStringLiteral("portmode=%1").arg(GetParam())));
    EXPECT_EQ(board.linkText(), board.portSettingsError());
}

INSTANTIATE_TEST_SUITE_P(Values, BoardPortMode, ::testing::Values(5, 255));

} // namespace
