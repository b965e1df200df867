// End to end: the board's serial link opens the emulator's pseudo-terminal
// through rs_config.ini and sees what the emulator is told to send.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_folder.h"
#include "concentrator_window.h"
#include "input_image.h"
#include "port_settings.h"
#include "serial_link.h"

namespace {
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kDeadline = 10s; // generous for sanitizer builds; met in milliseconds normally

// The emulator as a child process with pipes on its stdin and stdout. Plain
// fork and exec: the race checker follows them, unlike a child that shares
// the parent's memory until exec.
class Child {
public:
    bool start(const std::vector<std::string>& args)
    {
        ::signal(SIGPIPE, SIG_IGN); // an emulator that has gone must not end the test
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return false;
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2); // its hints for people
            ::close(in[1]);
            ::close(out[0]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        return pid_ > 0;
    }
    bool running() const { return pid_ > 0; }
    void write(const std::string& s) { (void)!::write(toChild_, s.data(), s.size()); }
    // One line of its output, or "" when none came before the deadline.
    std::string readLine()
    {
        const auto end = SteadyClock::now() + kDeadline;
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
            pollfd p{fromChild_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return {};
            char b[256];
            const ssize_t n = ::read(fromChild_, b, sizeof b);
            if (n <= 0)
                return {};
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Closing its input ends it; a kill if it does not.
    void stop(bool kill = false)
    {
        if (pid_ <= 0)
            return;
        if (toChild_ >= 0)
            ::close(toChild_);
        toChild_ = -1;
        if (kill)
            ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(fromChild_);
        pid_ = -1;
    }
    ~Child() { stop(true); }

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string buf_;
};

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
        if (!emu.start(args))
            return {};
        const std::string first = emu.readLine();
        if (first.rfind("device: ", 0) != 0)
            return {};
        return QString::fromStdString(first.substr(8));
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

    // Polls like the engine does (a request each round) until cond holds.
    bool pollUntil(const std::function<bool()>& cond, bool request = true)
    {
        const auto end = SteadyClock::now() + kDeadline;
        while (SteadyClock::now() < end) {
            if (cond())
                return true;
            if (request)
                link->sendRequest();
            else
                std::this_thread::yield();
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
    Child emu;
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
