// End to end: the board's serial link opens the emulator's pseudo-terminal
// through rs_config.ini and sees what the emulator is told to send.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/app_folder.h"
#include "ui/concentrator_window.h"
#include "emulator_process.h"
#include "acquisition/input_image.h"
#include "records/port_settings.h"
#include "acquisition/serial_link.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using andon_test::kDeadline;

class LinkE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        window.reset();
        link.reset();
        emu.stop();
        andon::setAppFolder(QString());
    }

    // Starts the emulator; returns the device it offers.
    QString startEmulator(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{ANDON_EMU_PATH, "--stdin", "--seed", "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        return QString::fromStdString(emu.startDevice(args));
    }

    // Sends one command and returns its reply (the stats line for "stats",
    // the settings line for "line").
    std::string command(const std::string& c)
    {
        emu.write(c + "\n");
        for (;;) {
            const std::string line = emu.readLine();
            if (line.empty() || line.rfind("error", 0) == 0 || line == "ok " + c ||
                ((c == "stats" || c == "line") && line.rfind(c + " ", 0) == 0))
                return line;
        }
    }
    void send(const std::string& c) { ASSERT_EQ(command(c), "ok " + c); }

    long long stat(const std::string& name)
    {
        const std::string s = command("stats");
        const auto at = s.find(" " + name + "=");
        return at == std::string::npos ? -1 : std::stoll(s.substr(at + name.size() + 2));
    }

    // rs_config.ini in the program folder, read as at start-up.
    void configure(int portmode, const QString& device)
    {
        QFile f(dir.filePath(QStringLiteral("rs_config.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[rs]\r\nportmode=%1\r\ncom=3\r\ndevice=%2\r\n").arg(portmode).arg(device).toUtf8());
        f.close();
        andon::setAppFolder(dir.path());
        port = andon::loadPortSettings();
    }

    // Opens the board's link the way the main window does: the port, then
    // the diagnostic window's refresh.
    bool openBoardLink()
    {
        link = std::make_unique<andon::SerialLink>(image);
        link->setTimeoutSeconds(port.timeoutSeconds);
        window = std::make_unique<andon::ConcentratorWindow>(*link);
        if (!link->open(andon::portDevicePath(port), port.modules))
            return false;
        window->startRefreshing();
        return true;
    }

    bool startAndOpen(int portmode, const std::vector<std::string>& extra = {})
    {
        const QString dev = startEmulator(extra);
        if (dev.isEmpty())
            return false;
        configure(portmode, dev);
        return openBoardLink();
    }

    // One request and the pause the engine's polling keeps after it, so the
    // emulator is polled at a pace it answers rather than flooded.
    void request()
    {
        link->sendRequest();
        std::this_thread::sleep_for(4ms);
    }
    // Polls like the engine does (a request each round) until cond holds.
    bool pollUntil(const std::function<bool()>& cond, bool polling = true)
    {
        const auto end = SteadyClock::now() + kDeadline;
        while (SteadyClock::now() < end) {
            if (cond())
                return true;
            if (polling)
                request();
            else
                std::this_thread::yield();
        }
        return cond();
    }

    // A fixed device path, as /dev/ttyUSB0 is: each emulator started with
    // atFixedPath() makes it a link to its own pseudo-terminal.
    QString fixedPath() const { return dir.filePath(QStringLiteral("ttyCONC")); }
    std::vector<std::string> atFixedPath(std::vector<std::string> extra) const
    {
        extra.insert(extra.begin(), {"--link", fixedPath().toStdString()});
        return extra;
    }
    // The adapter is pulled: the device ends and its node goes with it.
    void pullDevice()
    {
        emu.stop(true);
        QFile::remove(fixedPath());
    }

    // One supervised second, then until the serial thread has finished the
    // reopen it may have asked for.
    bool superviseOneSecond()
    {
        link->superviseSecond();
        return pollUntil([&] { return !link->reopenPending(); }, false);
    }
    // Supervised seconds about every 50 ms, polling between them, until
    // cond holds.
    bool superviseUntil(const std::function<bool()>& cond)
    {
        const auto end = SteadyClock::now() + kDeadline;
        while (SteadyClock::now() < end) {
            link->superviseSecond();
            const auto second = SteadyClock::now() + 50ms;
            while (SteadyClock::now() < second) {
                if (cond())
                    return true;
                request();
            }
        }
        return cond();
    }

    // Waits until every frame the emulator wrote has been taken in.
    bool quiet()
    {
        const long long frames = stat("answered") + stat("burst");
        return pollUntil([&] { return link->bytesReceived() == 16 * frames; }, false);
    }

    int goodFrames() const { return link->state().goodFrames(); }
    int badFrames() const { return link->state().badFrames(); }
    bool lost() const { return link->state().lost(); }

    QTemporaryDir dir;
    andon_test::EmulatorProcess emu;
    andon::PortSettings port;
    andon::InputImage image; // owned here as the Board owns it; outlives the link
    std::unique_ptr<andon::SerialLink> link;
    std::unique_ptr<andon::ConcentratorWindow> window;
};

TEST_F(LinkE2E, InputsAndVirtualInputsReachTheImageIn64InputMode)
{
    ASSERT_TRUE(startAndOpen(4));
    EXPECT_TRUE(link->isOpen());
    EXPECT_TRUE(window->refreshing());
    // Inputs 1, 9, 17, 33 and 64: one in each place that decodes differently.
    send("inputs 8000000100010101");
    send("virt abcd");
    EXPECT_TRUE(pollUntil([&] { return image.inputs() == 0x8000000100010101ull && image.virtualInputs() == 0xABCD; }));
    send("clear");
    EXPECT_TRUE(pollUntil([&] { return image.inputs() == 0 && image.virtualInputs() == 0; }));
    EXPECT_EQ(badFrames(), 0);
    EXPECT_GT(goodFrames(), 1);
    // Every request the board counted reached the device, once.
    const int sent = link->requestsSent();
    EXPECT_TRUE(pollUntil([&] { return stat("requests") == sent; }, false));
}

TEST_F(LinkE2E, OneModuleModeTakesOnlyInputs1To16AndTheVirtualInputs)
{
    ASSERT_TRUE(startAndOpen(1));
    send("inputs ffffffffffffffff");
    send("virt 1234");
    EXPECT_TRUE(pollUntil([&] { return image.virtualInputs() == 0x1234; }));
    EXPECT_EQ(image.inputs(), 0xFFFFull);
}

TEST_F(LinkE2E, FaultyFramesAreCountedAndLeaveTheInputs)
{
    ASSERT_TRUE(startAndOpen(4, {"--set", "3"}));
    ASSERT_TRUE(pollUntil([&] { return image.input(3); }));
    send("corrupt 1");
    send("set 3 0");
    send("set 4 1");
    ASSERT_TRUE(quiet());
    const int good = goodFrames();
    EXPECT_TRUE(pollUntil([&] { return badFrames() >= 5; }));
    EXPECT_EQ(goodFrames(), good);
    EXPECT_EQ(image.inputs(), 1ull << 2);
    send("corrupt 3"); // every third frame bad: the good ones get through
    EXPECT_TRUE(pollUntil([&] { return image.inputs() == 1ull << 3; }));
}

TEST_F(LinkE2E, SilenceKeepsLastInputsAndSupervisionReportsLossThenRecovery)
{
    ASSERT_TRUE(startAndOpen(4, {"--set", "5,6"}));
    ASSERT_TRUE(pollUntil([&] { return image.inputs() == 0x30; }));
    send("silence on");
    send("clear");
    for (int i = 0; i < 3; ++i)
        link->sendRequest();
    ASSERT_TRUE(pollUntil([&] { return stat("silenced") >= 3; }, false));
    ASSERT_TRUE(quiet());

    // The second-by-second boundary is checked once, on LinkState itself.
    for (int s = 1; s <= 11; ++s)
        link->superviseSecond();
    EXPECT_TRUE(lost());
    EXPECT_EQ(image.inputs(), 0x30u);

    send("silence off");
    EXPECT_TRUE(pollUntil([&] { return !lost() && link->state().secondsSinceFrame() == 0; }));
    EXPECT_EQ(image.inputs(), 0u);
    link->superviseSecond();
    EXPECT_FALSE(lost());
}

TEST_F(LinkE2E, SplitAnswersAndLongBurstsAreAssembled)
{
    ASSERT_TRUE(startAndOpen(4));
    send("split on");
    send("set 12 1");
    EXPECT_TRUE(pollUntil([&] { return image.input(12); }));
    send("split off");
    ASSERT_TRUE(quiet());
    const int bytes = link->bytesReceived();
    const int frames = goodFrames();
    send("set 40 1");
    send("burst 40"); // 640 bytes written at once, unasked
    EXPECT_TRUE(pollUntil([&] { return goodFrames() == frames + 40; }, false));
    EXPECT_EQ(link->bytesReceived(), bytes + 640);
    EXPECT_EQ(badFrames(), 0);
    EXPECT_TRUE(image.input(40));
}

TEST_F(LinkE2E, DeviceVanishingClosesThePortAndSupervisionReportsIt)
{
    ASSERT_TRUE(startAndOpen(4, {"--set", "2"}));
    ASSERT_TRUE(pollUntil([&] { return image.input(2); }));
    emu.stop(true);
    EXPECT_TRUE(pollUntil([&] { return !link->isOpen(); }));
    const int before = link->requestsSent();
    window->requestButton()->click(); // still counted, nothing written
    EXPECT_EQ(link->requestsSent(), before + 1);
    for (int s = 1; s <= 11; ++s)
        link->superviseSecond();
    EXPECT_TRUE(lost());
    EXPECT_TRUE(image.input(2));
}

// A pseudo-terminal carries bytes at any setting, so only the emulator's look
// at the line catches a port the concentrator would never answer. (Data bits
// and parity cannot be seen this way: the pty driver forces 8N.)
TEST_F(LinkE2E, BoardOpensTheLineAt9600Baud1StopBitWithoutFlowControl)
{
    ASSERT_TRUE(startAndOpen(4));
    EXPECT_EQ(command("line"), "line 9600 8N1 flow=none");
}

// ---- the link mends itself ------------------------------------------------

TEST_F(LinkE2E, VanishedDeviceIsReopenedWhenItReturnsAtTheSamePath)
{
    using andon::SerialLink;
    ASSERT_FALSE(startEmulator(atFixedPath({"--set", "2"})).isEmpty());
    configure(4, fixedPath());
    ASSERT_TRUE(openBoardLink());
    ASSERT_TRUE(pollUntil([&] { return image.input(2); }));

    pullDevice();
    // No requests: the hang-up alone closes the port, no write has to fail first.
    ASSERT_TRUE(pollUntil([&] { return !link->isOpen(); }, false));
    // While it is gone: one quiet attempt every few seconds, none between.
    for (int s = 1; s <= 3 * SerialLink::kClosedRetrySeconds; ++s) {
        ASSERT_TRUE(superviseOneSecond());
        EXPECT_EQ(link->reopenAttempts(), s / SerialLink::kClosedRetrySeconds) << "second " << s;
    }
    EXPECT_FALSE(link->isOpen());
    EXPECT_EQ(link->reopens(), 0);

    // Back at the same path with other inputs: polled again, no restart.
    ASSERT_FALSE(startEmulator(atFixedPath({"--set", "7"})).isEmpty());
    EXPECT_TRUE(superviseUntil([&] { return image.inputs() == 1ull << 6 && !lost(); }));
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(link->reopens(), 1);
    EXPECT_EQ(badFrames(), 0);
}

// A port the board cannot have at start is retried until it can.
struct UnavailableAtStart {
    const char* name;
    bool deviceThere; // there but held by another program; else it appears later
};

void PrintTo(const UnavailableAtStart& c, std::ostream* os) { *os << c.name; }

class LinkUnavailableAtStart : public LinkE2E, public ::testing::WithParamInterface<UnavailableAtStart> {};

TEST_P(LinkUnavailableAtStart, OpensOnceThePortIsFree)
{
    using andon::SerialLink;
    const UnavailableAtStart c = GetParam();
    configure(4, fixedPath());
    QSerialPort holder; // the other program
    if (c.deviceThere) {
        ASSERT_FALSE(startEmulator(atFixedPath({"--set", "5"})).isEmpty());
        holder.setPortName(fixedPath());
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    }
    ASSERT_FALSE(openBoardLink());
    for (int s = 1; s <= SerialLink::kClosedRetrySeconds; ++s)
        ASSERT_TRUE(superviseOneSecond());
    EXPECT_EQ(link->reopenAttempts(), 1);
    EXPECT_FALSE(link->isOpen());

    if (c.deviceThere)
        holder.close();
    else
        ASSERT_FALSE(startEmulator(atFixedPath({"--set", "5"})).isEmpty());
    EXPECT_TRUE(superviseUntil([&] { return image.inputs() == 1ull << 4; }));
    EXPECT_EQ(link->reopens(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkUnavailableAtStart,
                         ::testing::Values(UnavailableAtStart{"NotThereYet", false},
                                           UnavailableAtStart{"HeldByAnotherProgram", true}),
                         [](const ::testing::TestParamInfo<UnavailableAtStart>& i) {
                             return std::string(i.param.name);
                         });

// A device that stops answering while its port stays open (concentrator
// switched off, adapter still there): the port is closed and reopened, but
// only once the link has been lost a while, and never on an answering line
// or after the owner has closed it.
TEST_F(LinkE2E, SilentLineIsReopenedOnlyWhileLost)
{
    using andon::SerialLink;
    ASSERT_TRUE(startAndOpen(4, {"--set", "3"}));
    for (int s = 1; s <= 3 * SerialLink::kLostRetrySeconds; ++s) {
        ASSERT_TRUE(superviseOneSecond());
        const int frames = goodFrames();
        ASSERT_TRUE(pollUntil([&] { return goodFrames() > frames; }));
    }
    EXPECT_EQ(link->reopenAttempts(), 0);

    send("silence on");
    ASSERT_TRUE(quiet()); // answers already on their way are in
    ASSERT_EQ(link->state().secondsSinceFrame(), 0);
    const int limit = link->timeoutSeconds();
    for (int s = 1; s <= limit + 2 * SerialLink::kLostRetrySeconds; ++s) {
        link->sendRequest(); // still polled, never answered
        ASSERT_TRUE(superviseOneSecond());
        const int lostFor = s > limit ? s - limit : 0;
        EXPECT_EQ(lost(), lostFor > 0) << "second " << s;
        EXPECT_EQ(link->reopenAttempts(), lostFor / SerialLink::kLostRetrySeconds) << "second " << s;
    }
    EXPECT_EQ(link->reopens(), 2);
    EXPECT_TRUE(link->isOpen());

    send("silence off");
    send("set 4 1");
    EXPECT_TRUE(superviseUntil([&] { return !lost() && image.inputs() == 0b1100; }));

    link->close();
    const int attempts = link->reopenAttempts();
    for (int s = 1; s <= 2 * SerialLink::kClosedRetrySeconds; ++s)
        ASSERT_TRUE(superviseOneSecond());
    EXPECT_EQ(link->reopenAttempts(), attempts);
    EXPECT_FALSE(link->isOpen());
}

TEST_F(LinkE2E, MissingDeviceFailsToOpen)
{
    configure(4, dir.filePath(QStringLiteral("no-such-tty")));
    EXPECT_FALSE(openBoardLink());
    EXPECT_FALSE(link->isOpen());
    EXPECT_FALSE(window->refreshing());
    link->sendRequest();
    EXPECT_EQ(link->requestsSent(), 1);
}
} // namespace
