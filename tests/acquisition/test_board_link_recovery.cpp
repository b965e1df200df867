// The Board on a concentrator that is not there at start and later vanishes
// and returns at the same path: its own per-second work brings the link back
// each time and the inputs reach the engine again, with no restart.
#include "common/board_folder.h"
#include "emulator_process.h"

#include "board/board.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace {
using namespace andon;
using namespace std::chrono_literals;

class BoardLinkRecovery : public BoardFolder {
protected:
    void TearDown() override
    {
        emu.stop();
        BoardFolder::TearDown();
    }

    QString devicePath() const { return path("ttyCONC"); }
    bool startEmulator(const char* inputs)
    {
        return !emu.startDevice({ANDON_EMU_PATH, "--stdin", "--seed", "3", "--link", devicePath().toStdString(),
                                 "--set", inputs})
                    .empty();
    }

    // The display loop with the set clock: a second per round, about every
    // 100 ms (ten times faster than on the wall), until cond holds.
    bool runUntil(Board& board, const std::function<bool()>& cond)
    {
        const auto end = std::chrono::steady_clock::now() + andon_test::kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            clock.advanceSeconds(1);
            board.tick();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(100ms);
        }
        return cond();
    }

    static bool engineSees(Board& board, int input)
    {
        RecordsLock lk = board.lock();
        return board.state(lk).live.inputDebounced[static_cast<size_t>(input)];
    }

    andon_test::EmulatorProcess emu;
};

TEST_F(BoardLinkRecovery, ConcentratorMissingAtStartThenPulledComesBackOnItsOwn)
{
    write("rs_config.ini", "[rs]\r\nportmode=4\r\ndevice=" + devicePath().toUtf8() + "\r\n");
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    EXPECT_FALSE(board.openPort()); // the one message at start
    EXPECT_EQ(board.linkText(), QStringLiteral("64In: Brak transmisji !"));
    board.startEngine();

    EXPECT_EQ(board.snapshot()->live.silentConcentrator, devicePath()); // named on the wall

    ASSERT_TRUE(startEmulator("9"));
    EXPECT_TRUE(runUntil(
        board, [&] { return engineSees(board, 9) && board.linkText() == QStringLiteral("64In: Transmisja OK"); }));
    EXPECT_TRUE(board.snapshot()->live.silentConcentrator.isEmpty());

    emu.stop(true);
    QFile::remove(devicePath()); // the device node goes with the adapter
    ASSERT_TRUE(runUntil(board, [&] { return !board.link().isOpen(); }));
    EXPECT_TRUE(runUntil(board, [&] { return board.linkText() == QStringLiteral("64In: Brak transmisji !"); }));
    // Once it has answered, a lost link is the status bar's to tell.
    EXPECT_TRUE(board.snapshot()->live.silentConcentrator.isEmpty());

    ASSERT_TRUE(startEmulator("10"));
    EXPECT_TRUE(runUntil(board, [&] {
        return engineSees(board, 10) && !engineSees(board, 9) &&
               board.linkText() == QStringLiteral("64In: Transmisja OK");
    }));
    board.stop();
}

} // namespace
