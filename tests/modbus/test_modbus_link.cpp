// The Modbus link against our emulator and against an independent server
// (pymodbus): every function and input count, answers that must not reach
// the image (exceptions, too few bits), one request in flight, and a device
// that goes away and comes back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTcpSocket>

#include <memory>
#include <string>

#include "acquisition/emulator_process.h"
#include "acquisition/modbus_link.h"
#include "common/free_port.h"
#include "modbus_wait.h"
#include "tools/modbus_emulator.h"
#include "ui/concentrator_window.h"

namespace {
using namespace andon;
using andon_test::waitFor;

constexpr uint64_t kPattern = 0x8421'0000'1200'8001ull; // inputs 1, 16, 42, 45, 59, 64 …

uint64_t firstInputs(uint64_t v, int inputs) { return inputs == 64 ? v : v & ((uint64_t{1} << inputs) - 1); }

class ModbusLinkTest : public ::testing::Test {
protected:
    void TearDown() override { link.reset(); }

    ModbusSettings settings(ModbusFunction function = ModbusFunction::DiscreteInputs, int inputs = 16) const
    {
        ModbusSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = emu ? emu->port() : 0;
        s.function = function;
        s.inputs = inputs;
        s.pollMs = 20;
        return s;
    }
    void open(const ModbusSettings& s)
    {
        link = std::make_unique<ModbusLink>(image, s);
        ASSERT_TRUE(link->open());
    }
    void send(const std::string& c) { ASSERT_EQ(emu->command(c), "ok " + c); }
    // Supervised seconds until a reopen has been asked for and made.
    bool reconnects(int reopensBefore)
    {
        return waitFor([&] {
            link->superviseSecond();
            return link->reopens() > reopensBefore && link->isOpen();
        });
    }
    bool goodFramesGrow(int by = 3)
    {
        const int from = link->state().goodFrames();
        return waitFor([&] { return link->state().goodFrames() >= from + by; });
    }

    std::unique_ptr<ModbusEmulator> emu = std::make_unique<ModbusEmulator>();
    InputImage image;
    std::unique_ptr<ModbusLink> link;
};

TEST_F(ModbusLinkTest, EveryFunctionAndInputCountReachesTheImage)
{
    ASSERT_TRUE(emu->ok());
    send("inputs " + QString::number(kPattern, 16).toStdString());
    for (ModbusFunction f : {ModbusFunction::DiscreteInputs, ModbusFunction::Coils, ModbusFunction::HoldingRegisters})
        for (int inputs : {16, 32, 48, 64}) {
            SCOPED_TRACE(modbusFunctionName(f).toStdString() + " " + std::to_string(inputs));
            image.clear();
            open(settings(f, inputs));
            EXPECT_EQ(link->modules(), inputs / 16);
            EXPECT_TRUE(waitFor([&] { return image.hasFrame(); }));
            EXPECT_EQ(image.inputs(), firstInputs(kPattern, inputs));
            EXPECT_EQ(link->state().badFrames(), 0);
            EXPECT_GT(link->bytesReceived(), 0);
            link.reset();
        }
}

TEST_F(ModbusLinkTest, NothingIsPublishedBeforeTheFirstGoodAnswer)
{
    send("inputs ffff");
    send("short on");
    open(settings());
    ASSERT_TRUE(waitFor([&] { return link->state().badFrames() >= 3; }));
    EXPECT_FALSE(image.hasFrame()); // unknown, not all off
    send("short off");
    ASSERT_TRUE(waitFor([&] { return image.hasFrame(); }));
    EXPECT_EQ(image.inputs(), 0xFFFFu);
}

// Answers that come but cannot be used count as bad frames and leave the
// image as the last good answer made it: a short answer's missing bits are
// not inputs switched off.
TEST_F(ModbusLinkTest, ExceptionAndShortAnswersCountBadAndKeepTheImage)
{
    struct Case {
        const char* fault;
        const char* healed;
        ModbusFunction function;
        int inputs;
    };
    const Case cases[] = {
        {"exception 4", "exception off", ModbusFunction::DiscreteInputs, 16},
        {"short on", "short off", ModbusFunction::DiscreteInputs, 16},
        {"short on", "short off", ModbusFunction::HoldingRegisters, 32},
    };
    send("inputs ffffffff");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + modbusFunctionName(c.function).toStdString());
        image.clear();
        open(settings(c.function, c.inputs));
        ASSERT_TRUE(waitFor([&] { return image.hasFrame(); }));
        const uint64_t before = image.inputs();
        EXPECT_EQ(before, firstInputs(0xFFFFFFFF, c.inputs));
        send(c.fault);
        const int bad = link->state().badFrames();
        ASSERT_TRUE(waitFor([&] { return link->state().badFrames() >= bad + 5; }));
        EXPECT_EQ(image.inputs(), before);
        EXPECT_TRUE(link->isOpen()); // a bad answer is no reason to reconnect
        send(c.healed);
        EXPECT_TRUE(goodFramesGrow());
        link.reset();
    }
}

TEST_F(ModbusLinkTest, OneRequestInFlightToASlowDevice)
{
    send("delay 150");
    open(settings()); // polls every 20 ms
    ASSERT_TRUE(waitFor([&] { return link->state().goodFrames() >= 4; }));
    const ModbusEmulatorStats s = emu->stats();
    // Every request was answered before the next went out: at most the one
    // now waiting is unanswered.
    EXPECT_LE(link->requestsSent(), s.answered + 1);
    EXPECT_GE(link->requestsSent(), s.answered);
}

TEST_F(ModbusLinkTest, DeviceThatGoesAwayAndComesBackIsPolledAgain)
{
    send("set 3 1");
    open(settings());
    ASSERT_TRUE(waitFor([&] { return image.input(3); }));

    // Closed by the device: reconnected after the closed link's pause.
    send("close");
    ASSERT_TRUE(waitFor([&] { return !link->isOpen(); }));
    for (int s = 1; s < ReopenPacer::kClosedRetrySeconds; ++s)
        link->superviseSecond();
    EXPECT_EQ(link->reopenAttempts(), 0);
    ASSERT_TRUE(reconnects(0));
    EXPECT_TRUE(goodFramesGrow());

    // Gone altogether, then back on the same port with other inputs.
    const int port = emu->port();
    emu.reset();
    ASSERT_TRUE(waitFor([&] { return !link->isOpen(); }));
    const int attempts = link->reopenAttempts();
    ASSERT_TRUE(waitFor([&] {
        link->superviseSecond();
        return link->reopenAttempts() >= attempts + 2; // refused, and tried again
    }));
    EXPECT_FALSE(link->isOpen());
    emu = std::make_unique<ModbusEmulator>(port);
    ASSERT_TRUE(emu->ok());
    send("set 5 1");
    ASSERT_TRUE(reconnects(link->reopens()));
    EXPECT_TRUE(waitFor([&] { return image.input(5) && !image.input(3); }));
}

TEST_F(ModbusLinkTest, SilentDeviceIsLostThenReconnectedAndRecovers)
{
    open(settings());
    link->setTimeoutSeconds(2);
    ASSERT_TRUE(goodFramesGrow());
    send("drop on");
    // A request sent after the drop began: the answer that was on its way has come.
    const int sent = link->requestsSent();
    ASSERT_TRUE(waitFor([&] { return link->requestsSent() > sent; }));
    for (int s = 1; s <= 3; ++s) // the third is beyond the 2 s limit
        link->superviseSecond();
    EXPECT_TRUE(link->state().lost());
    EXPECT_TRUE(link->isOpen()); // connected, yet silent
    for (int s = 2; s < ReopenPacer::kLostRetrySeconds; ++s)
        link->superviseSecond();
    EXPECT_EQ(link->reopenAttempts(), 0);
    link->superviseSecond();
    EXPECT_TRUE(waitFor([&] { return link->reopenAttempts() == 1; }));
    send("drop off");
    EXPECT_TRUE(waitFor([&] { return !link->state().lost() && link->isOpen(); }));
}

TEST_F(ModbusLinkTest, InputWindowShowsTheDeviceItsAnswersAndItsInputs)
{
    send("set 17 1");
    send("exception 2");
    open(settings(ModbusFunction::Coils, 32));
    ConcentratorWindow window(*link);
    window.showPortDetails();
    EXPECT_EQ(window.portLabel()->text(), QStringLiteral("Port: 127.0.0.1:%1  TimeOut: 10 sec.").arg(emu->port()));
    EXPECT_EQ(window.modulesLabel()->text(), QStringLiteral("skonfigurowane 2 moduły - 32 wejścia"));
    ASSERT_TRUE(waitFor([&] { return link->state().badFrames() >= 2; }));
    send("exception off");
    ASSERT_TRUE(waitFor([&] { return image.input(17); }));
    window.refresh();
    const QString frames = window.framesLabel()->text();
    EXPECT_TRUE(frames.startsWith(QStringLiteral("odebrane pakiety dobre: "))) << frames.toStdString();
    EXPECT_FALSE(frames.endsWith(QStringLiteral(" wadliwe: 0"))) << frames.toStdString();
    EXPECT_FALSE(window.requestsLabel()->text().startsWith(QStringLiteral("zapytań : 0 "))); // the requests sent
    EXPECT_TRUE(window.clockLabel()->text().startsWith(QStringLiteral("[C] ")));             // connected
}

// ---- an independent server --------------------------------------------------------

class PeerServer : public ::testing::Test {
protected:
    void TearDown() override
    {
        link.reset();
        server.stop(true);
    }
    bool start(uint64_t bits)
    {
        port = freePort();
        // Debian's Python: an earlier python3 on the PATH may not see
        // Debian's packages. A plain fork and exec, which the race checker
        // follows.
        if (!server.start(
                {"/usr/bin/python3", ANDON_PEER_SERVER, std::to_string(port), QString::number(bits, 16).toStdString()}))
            return false;
        return waitFor([&] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port);
            return probe.waitForConnected(200);
        });
    }
    std::unique_ptr<ModbusLink> openLink(ModbusFunction f, int inputs, int address = 0)
    {
        ModbusSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.function = f;
        s.inputs = inputs;
        s.address = address;
        s.pollMs = 20;
        auto l = std::make_unique<ModbusLink>(image, s);
        EXPECT_TRUE(l->open());
        return l;
    }

    andon_test::EmulatorProcess server;
    quint16 port = 0;
    InputImage image;
    std::unique_ptr<ModbusLink> link;
};

TEST_F(PeerServer, ReadsWhatAnotherServerServesAndCountsItsExceptionsBad)
{
    ASSERT_TRUE(start(kPattern)) << "pymodbus server did not come up";
    for (ModbusFunction f : {ModbusFunction::DiscreteInputs, ModbusFunction::Coils, ModbusFunction::HoldingRegisters}) {
        SCOPED_TRACE(modbusFunctionName(f).toStdString());
        image.clear();
        link = openLink(f, 64);
        ASSERT_TRUE(waitFor([&] { return image.hasFrame(); }));
        EXPECT_EQ(image.inputs(), kPattern);
        EXPECT_EQ(link->state().badFrames(), 0);
        link.reset();
    }
    // Registers beyond the four it has: an exception answer.
    image.clear();
    link = openLink(ModbusFunction::HoldingRegisters, 64, 2);
    EXPECT_TRUE(waitFor([&] { return link->state().badFrames() >= 3; }));
    EXPECT_FALSE(image.hasFrame());
    EXPECT_EQ(link->state().goodFrames(), 0);
}

} // namespace
