// The board reading its inputs over Modbus TCP: andon.ini names the device,
// the board counts cycles from it, panel 2 tells the link's state, and
// nothing is counted from inputs it has not yet read.
#include "common/board_folder.h"

#include "board/board.h"
#include "modbus_wait.h"
#include "tools/modbus_emulator.h"

#include <memory>

namespace {
using namespace andon;
using andon_test::waitFor;

class BoardOverModbus : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        ASSERT_TRUE(emu.ok());
        // The board's own clock: the engine's debouncing counts real time.
        setClock(nullptr);
        // The concentrator is configured too: Modbus takes its place.
        write("rs_config.ini", "[rs]\r\nportmode=4\r\ndevice=" + path("no-such-tty").toUtf8() + "\r\n");
        write("andon.ini", QStringLiteral("[modbus]\r\nhost=127.0.0.1\r\nport=%1\r\ninputs=32\r\npoll_ms=20\r\n")
                               .arg(emu.port())
                               .toUtf8());
    }
    void TearDown() override
    {
        if (board)
            board->stop();
        board.reset();
        BoardFolder::TearDown();
    }

    // A board with station 1 counting cycles on input `input`.
    void startBoard(int input, bool inverted)
    {
        board = std::make_unique<Board>(BoardOptions{.periodicSave = false, .confirmationTimer = false});
        board->loadConfiguration();
        board->loadShiftState();
        ASSERT_TRUE(board->loadCounters());
        {
            RecordsLock lk = board->lock();
            StationConfig& c = board->state(lk).station(1);
            c.active = true;
            c.cycleInput = static_cast<uint8_t>(input);
            c.cycleInputInverted = inverted;
        }
        ASSERT_TRUE(board->openPort());
        board->startEngine();
    }
    int cycles()
    {
        RecordsLock lk = board->lock();
        return board->state(lk).countersOf(1).sets[0].cycles;
    }
    bool engineSees(int input, bool on)
    {
        RecordsLock lk = board->lock();
        return board->state(lk).live.inputDebounced[static_cast<size_t>(input)] == on;
    }
    QString okText() const { return QStringLiteral("Modbus: 127.0.0.1:%1 OK").arg(emu.port()); }

    ModbusEmulator emu;
    std::unique_ptr<Board> board;
};

TEST_F(BoardOverModbus, CountsCyclesAndTellsTheLinkInPanelTwo)
{
    startBoard(20, false);
    EXPECT_TRUE(board->usesModbus());
    EXPECT_EQ(board->portSettings().modules, 2); // 32 inputs
    EXPECT_EQ(board->link().device(), QStringLiteral("127.0.0.1:%1").arg(emu.port()));
    ASSERT_TRUE(waitFor([&] { return board->linkText() == okText(); })) << board->linkText().toStdString();
    for (int pulse = 1; pulse <= 3; ++pulse) {
        emu.set(20, true);
        ASSERT_TRUE(waitFor([&] { return engineSees(20, true); }));
        emu.set(20, false);
        ASSERT_TRUE(waitFor([&] { return engineSees(20, false); }));
    }
    EXPECT_TRUE(waitFor([&] { return cycles() == 3; })) << cycles();
    EXPECT_EQ(board->link().state().badFrames(), 0);

    emu.command("close 60"); // gone, and refusing to come back
    EXPECT_TRUE(waitFor([&] {
        return board->linkText() == QStringLiteral("Modbus: 127.0.0.1:%1: Brak transmisji !").arg(emu.port());
    }));
    EXPECT_EQ(board->snapshot()->live.silentConcentrator, QString()); // it has answered before
}

TEST_F(BoardOverModbus, NoPhantomCycleBeforeTheFirstGoodAnswer)
{
    // An inverted cycle input that is on at the device: off to the station.
    // Read as all-off before the device answers, it would count a cycle.
    emu.set(7, true);
    emu.command("short on");
    startBoard(7, true);
    ASSERT_TRUE(waitFor([&] { return board->link().state().badFrames() >= 5; }));
    EXPECT_NE(board->linkText(), okText());
    EXPECT_EQ(board->snapshot()->live.silentConcentrator, QStringLiteral("127.0.0.1:%1").arg(emu.port()));
    emu.command("short off");
    ASSERT_TRUE(waitFor([&] { return board->inputImage().hasFrame() && engineSees(7, true); }));
    EXPECT_EQ(cycles(), 0);
    // The input itself still counts.
    emu.set(7, false);
    ASSERT_TRUE(waitFor([&] { return engineSees(7, false); }));
    emu.set(7, true);
    EXPECT_TRUE(waitFor([&] { return cycles() == 1; }));
}

TEST_F(BoardOverModbus, UnusableSettingsAreToldAndTheDefaultsRead)
{
    write("andon.ini",
          QStringLiteral("[modbus]\r\nhost=127.0.0.1\r\nport=%1\r\ninputs=33\r\n").arg(emu.port()).toUtf8());
    startBoard(16, false);
    EXPECT_EQ(board->portSettings().modules, 1); // the default 16 inputs
    EXPECT_TRUE(board->statusNotes().contains(QStringLiteral("andon.ini [modbus]: niewłaściwe inputs=33")))
        << board->statusNotes().toStdString();
    EXPECT_TRUE(waitFor([&] { return board->linkText() == okText(); }));
}

} // namespace
