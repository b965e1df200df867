// The demo as board.sh starts it, headless: the setup tool prepares a
// folder, the emulator plays the signals on a pseudo-terminal, a copy of the
// board in that folder counts them and saves on SIGTERM. Without a
// pseudo-terminal the board's simulator togglers stand in.
#include "common/board_in_folder.h"

#include "records/record_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace andon;

constexpr int kDeadlineMs = 15000; // generous for sanitizer builds

class DemoRun : public BoardInFolder {
protected:
    DemoRun() : BoardInFolder(ANDON_BOARD_PATH) {}

    void setUpFolder(const QStringList& extra)
    {
        EXPECT_EQ(QProcess::execute(QStringLiteral(ANDON_DEMO_SETUP_PATH), QStringList{dir.path()} + extra), 0);
    }

    void startBoard(const QStringList& args = {})
    {
        board.start(program(), args);
        ASSERT_TRUE(board.waitForStarted(kDeadlineMs));
    }

    // SIGTERM closes the board like its close command, with a last save.
    void stopBoard()
    {
        ASSERT_EQ(board.state(), QProcess::Running)
            << "the board ended by itself: " << board.readAllStandardError().toStdString();
        board.terminate();
        ASSERT_TRUE(board.waitForFinished(kDeadlineMs));
        EXPECT_EQ(board.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(board.exitCode(), 0) << board.readAllStandardError().toStdString();
    }

    // Stations with cycles in the saved counters.
    int stationsWithCycles()
    {
        auto counters = std::make_unique<BoardCounters>();
        std::memset(counters.get(), 0, sizeof(BoardCounters));
        EXPECT_TRUE(QFile::exists(path("database.dat")));
        EXPECT_TRUE(readCountersFile(path("database.dat"), *counters));
        int n = 0;
        for (int s = 1; s <= kStations; ++s)
            n += counters->stations[static_cast<size_t>(s)].set(CounterSet::Total).cycles > 0 ? 1 : 0;
        return n;
    }

    // The next line of the emulator's output; empty when none came in time.
    std::string emulatorLine(int ms = kDeadlineMs)
    {
        QElapsedTimer t;
        t.start();
        while (!emulator.canReadLine()) {
            if (t.elapsed() >= ms || emulator.state() == QProcess::NotRunning)
                return {};
            emulator.waitForReadyRead(static_cast<int>(ms - t.elapsed()));
        }
        return emulator.readLine().trimmed().toStdString();
    }

    // Requests the emulator has answered so far, from its "stats" line.
    long long answered()
    {
        emulator.write("stats\n");
        for (std::string line = emulatorLine(); !line.empty(); line = emulatorLine()) {
            if (line.rfind("stats ", 0) != 0)
                continue; // what the script set
            const auto at = line.find(" answered=");
            return at == std::string::npos ? -1 : std::stoll(line.substr(at + 10));
        }
        return -1;
    }
};

TEST_F(DemoRun, TheBoardCountsTheEmulatorsSignalsOnSeveralStations)
{
    const QString link = path("concentrator");
    setUpFolder({QStringLiteral("--device"), link});
    emulator.start(QStringLiteral(ANDON_EMU_PATH), {QStringLiteral("--link"), link, QStringLiteral("--script"),
                                                    path("demo.script"), QStringLiteral("--stdin")});
    const std::string first = emulatorLine();
    if (first.empty() && emulator.state() == QProcess::NotRunning)
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(first.rfind("device: ", 0), 0u) << first;

    startBoard();
    // Six seconds of the board's polling (ten requests a second): the
    // first cycles of every machine station lie within them.
    QElapsedTimer t;
    t.start();
    long long n = 0;
    while ((n = answered()) < 60 && t.elapsed() < kDeadlineMs && board.state() == QProcess::Running)
        board.waitForFinished(200);
    ASSERT_GE(n, 60) << "the board did not poll the emulator";
    stopBoard();
    EXPECT_GE(stationsWithCycles(), 6);
    emulator.closeWriteChannel(); // the end of its input ends it
    EXPECT_TRUE(emulator.waitForFinished(kDeadlineMs));
}

TEST_F(DemoRun, WithoutAPseudoTerminalTheSimulatorsTogglersMakeTheCycles)
{
    setUpFolder({});
    startBoard({QStringLiteral("--demo-togglers")});
    // The four togglers invert every 1 to 3 s: by now each has made a cycle
    // or two (the board still runs at the end of the wait).
    EXPECT_FALSE(board.waitForFinished(6000));
    stopBoard();
    EXPECT_GE(stationsWithCycles(), 3);
}

} // namespace
