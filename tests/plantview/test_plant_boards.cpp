// The whole plant, for real: a mosquitto, three board programs (headless,
// each on its concentrator emulator) and andon-plant, all as processes.
// The overview lists the three boards; a failure on one station reaches the
// page's event stream within a second of its state reaching the broker's
// subscribers; a killed board goes offline through its will with its last
// states and their age; restarted, it comes back. Chromium shows the page
// (ANDON_PLANT_SCREENSHOT=FILE keeps its screenshot).
#include "common/free_port.h"
#include "plant/board_with_broker.h"
#include "web/web_fixture.h"

#include "tools/headless_browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {
using namespace andon;
using namespace andon::test;
using webtest::HttpConnection;

// Shared bound in milliseconds for every wait in this file: process starts, board readiness,
// emulator inputs, and polls of the API or the page.
constexpr int kDeadlineMs = 20000;
// Topic prefixes of the three boards, where index i pairs with boards[i]; only the first is named
// in the plant's ini, so only it gets a display name.
const std::array<std::string, 3> kBoards = {"andon/hala1/l1", "andon/hala1/l2", "andon/hala2/l1"};

// Calls done until it returns true or ms has passed, and returns false on timeout; done is called
// at least once, so a condition that is already true returns at once.
bool waitUntil(const std::function<bool()>& done, int ms = kDeadlineMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // Pumping the Qt event loop delivers queued signals of in-process objects such as the
        // subscriber or the browser between polls, and the sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20); // polling another process: nothing here to wait on
    }
    return true;
}

// Starts a broker, prepares three board programs against it and launches andon-plant with a
// generated ini; the board programs themselves are launched later by startBoard, so the plant sees
// them arrive.
class PlantOfBoards : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a mosquitto binary the whole fixture is skipped rather than failed.
        if (TestBroker::program().isEmpty())
            GTEST_SKIP() << "mosquitto is not installed (tools/board.sh test installs it)";
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        for (size_t i = 0; i < boards.size(); ++i) {
            boards[i] = std::make_unique<BoardProcess>(ANDON_BOARD_PATH);
            boards[i]->prepare();
            bool noTerminal = false;
            // Each board gets the broker's port, its prefix from kBoards, a client name numbered
            // from 1 and an [http] section whose listen is left empty.
            readyBoardForBroker(*boards[i], QStringLiteral(ANDON_EMU_PATH), QStringLiteral(ANDON_DEMO_SETUP_PATH),
                                broker.port(), kBoards[i], QStringLiteral("tablica-%1").arg(i + 1), "[http]\nlisten=\n",
                                &noTerminal, kDeadlineMs);
            // A fatal assertion inside the helper only returns from the helper, so it has to be
            // checked here to stop SetUp.
            ASSERT_FALSE(HasFatalFailure());
            // The helper sets noTerminal when it reports there is no pseudo-terminal, and then the
            // test is skipped instead of failing.
            if (noTerminal)
                GTEST_SKIP() << "no pseudo-terminal here";
        }
        // The plant's HTTP port is chosen at run time; every HttpConnection and the browser URL
        // use it.
        port = freePort();
        QFile ini(dir.filePath(QStringLiteral("andon-plant.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Points the plant at the test broker with root andon, listens on loopback at the chosen
        // port, and names only the first board "Linia 1", which the test checks later.
        ini.write(QStringLiteral("[mqtt]\nhost=127.0.0.1\nport=%1\nroot=andon\nclient_id=zaklad\n[http]\n"
                                 "listen=127.0.0.1:%2\n[boards]\nandon/hala1/l1=Linia 1\n")
                      .arg(broker.port())
                      .arg(port)
                      .toUtf8());
        ini.close();
        // Forwarding the plant's output puts its log into the test's output.
        plant.setProcessChannelMode(QProcess::ForwardedChannels);
        plant.start(QStringLiteral(ANDON_PLANT_PATH), {QStringLiteral("--config"), ini.fileName()});
        ASSERT_TRUE(plant.waitForStarted(kDeadlineMs));
    }

    // Only the plant is stopped here: first by terminate, then by kill if it has not finished
    // within 5 s; the broker and board members are not touched.
    void TearDown() override
    {
        if (plant.state() != QProcess::NotRunning) {
            plant.terminate();
            if (!plant.waitForFinished(5000))
                plant.kill();
        }
    }

    // Launches board i's program with no arguments; it is called once per board at the start of
    // the test and again to restart the killed board.
    void startBoard(size_t i)
    {
        boards[i]->board.start(boards[i]->program(), {});
        ASSERT_TRUE(boards[i]->board.waitForStarted(kDeadlineMs));
    }

    // One GET of /api/plant on a fresh connection; it gives an empty object while the plant is not
    // listening, so waitUntil polls just see false.
    QJsonObject api()
    {
        HttpConnection c(port);
        if (!c.connected()) // not listening yet
            return QJsonObject();
        c.request("GET", "/api/plant");
        return QJsonDocument::fromJson(c.read().body).object();
    }
    // The board `prefix` in the API; empty when it is not there.
    QJsonObject boardIn(const QJsonObject& plantJson, const std::string& prefix)
    {
        // Linear search by the "board" field; the empty object returned when nothing matches reads
        // online as false and has no stations.
        for (const QJsonValue& v : plantJson.value(QStringLiteral("boards")).toArray())
            if (v.toObject().value(QStringLiteral("board")).toString().toStdString() == prefix)
                return v.toObject();
        return {};
    }
    // Gives the status string of the station with that number, or an empty string when the board
    // or the station is missing.
    static QString statusOf(const QJsonObject& board, int station)
    {
        for (const QJsonValue& v : board.value(QStringLiteral("stations")).toArray())
            if (v.toObject().value(QStringLiteral("station")).toInt() == station)
                return v.toObject().value(QStringLiteral("status")).toString();
        return {};
    }

    TestBroker broker;
    std::array<std::unique_ptr<BoardProcess>, 3> boards;
    QTemporaryDir dir;
    QProcess plant;
    quint16 port = 0;
};

TEST_F(PlantOfBoards, FollowsThreeBoardsThroughFailureDeathAndReturn)
{
    for (size_t i = 0; i < boards.size(); ++i)
        startBoard(i);
    // Three boards online, each with its active stations.
    ASSERT_TRUE(waitUntil([&] {
        // Each poll takes a fresh snapshot; a board counts only when it is online and lists at
        // least 10 stations, and the final size check rejects any extra board.
        const QJsonObject p = api();
        for (const std::string& b : kBoards) {
            const QJsonObject o = boardIn(p, b);
            if (!o.value(QStringLiteral("online")).toBool() ||
                o.value(QStringLiteral("stations")).toArray().size() < 10)
                return false;
        }
        return p.value(QStringLiteral("boards")).toArray().size() == 3;
    })) << QJsonDocument(api()).toJson().left(2000).toStdString();
    // The display name comes from the [boards] section of the generated ini.
    EXPECT_EQ(boardIn(api(), kBoards[0]).value(QStringLiteral("name")).toString(), QStringLiteral("Linia 1"));

    // A failure on the second board's station 2 (status input B alone).
    HttpConnection stream(port);
    stream.request("GET", "/events");
    // The stream is opened before the failure is caused, and its first event must be the full
    // snapshot, so the later reads see only updates.
    ASSERT_EQ(stream.read(true).status, 200);
    ASSERT_TRUE(stream.readUntil("\n\n").contains("\"full\":true"));
    // A separate subscriber on station 2's state topic marks the moment the failure reaches the
    // broker's subscribers, and the one-second limit is measured from there.
    TestSubscriber watch(broker.port(), "watch", kBoards[1] + "/station/2/state");
    ASSERT_TRUE(watch.waitConnected(std::chrono::milliseconds(kDeadlineMs)));
    const auto failing = [](const QByteArray& payload) { return payload.contains("\"status\":\"failure\""); };
    setEmulatorInput(boards[1]->emulator, 26, true, kDeadlineMs);
    // Only the newest message counts, so states published before the input changed do not end the
    // wait.
    ASSERT_TRUE(
        watch.waitFor([&](const std::vector<Message>& all) { return !all.empty() && failing(all.back().payload); },
                      std::chrono::milliseconds(kDeadlineMs)));
    QElapsedTimer sinceBroker;
    sinceBroker.start();
    bool shown = false;
    while (!shown) {
        // An event ends with a blank line; an empty read means nothing more came, which fails the
        // test.
        const QByteArray event = stream.readUntil("\n\n");
        ASSERT_FALSE(event.isEmpty()) << "no update with the failure";
        // mid(6) drops the six characters of the "data: " prefix before the JSON is parsed.
        const QJsonObject update = QJsonDocument::fromJson(event.mid(6).trimmed()).object();
        // Updates may be about other boards or stations, so reading continues until one shows the
        // second board's station 2 failing.
        shown = statusOf(boardIn(update, kBoards[1]), 2) == u"failure";
    }
    EXPECT_LT(sinceBroker.elapsed(), 1000);
    EXPECT_EQ(statusOf(boardIn(api(), kBoards[1]), 2), QStringLiteral("failure"));

    // The page in a real browser: three rows, the failing tile red, a call
    // flashing, no error; then the killed board greyed.
    std::unique_ptr<HeadlessBrowser> browser;
    // The browser part runs only when an executable is found; otherwise browser stays null and the
    // screenshot step below is skipped too.
    if (!HeadlessBrowser::executable().isEmpty()) {
        setEmulatorInput(boards[0]->emulator, 37, true, kDeadlineMs); // a help call
        // These inputs are set on every board before the page opens, so each row has working
        // stations as well as the failure and the call.
        for (int n : {13, 15, 18})                                    // stations 1, 3 and 6 at work
            for (size_t i = 0; i < boards.size(); ++i)
                setEmulatorInput(boards[i]->emulator, n, true, kDeadlineMs);
        browser = std::make_unique<HeadlessBrowser>();
        QString error;
        ASSERT_TRUE(browser->open(QStringLiteral("http://127.0.0.1:%1/").arg(port), QSize(1280, 800), &error))
            << error.toStdString();
        // The selector is pasted into a single-quoted JavaScript string, and the number of
        // matching elements comes back as an int.
        const auto count = [&](const char* selector) {
            return browser
                ->evaluate(QStringLiteral("document.querySelectorAll('%1').length").arg(QLatin1String(selector)))
                .toInt();
        };
        // The page is polled until it has three board rows and at least one calling tile, which
        // comes from the help call set on the first board.
        ASSERT_TRUE(waitUntil([&] { return count(".board") == 3 && count(".tile.calling") >= 1; }));
        EXPECT_GE(count(".tile.failure"), 1);
        QStringList errors = browser->errors();
        // A failed favicon request is the only console error tolerated; what remains must join to
        // an empty string.
        errors.removeIf([](const QString& e) { return e.contains(QStringLiteral("/favicon.ico")); });
        EXPECT_EQ(errors.join(QLatin1Char('\n')).toStdString(), "");
    }

    // The third board killed: offline through its will, its states kept with their age.
    boards[2]->board.kill();
    // kill gives the board no chance to disconnect on its own, so the offline status can only come
    // from its will.
    ASSERT_TRUE(boards[2]->board.waitForFinished(kDeadlineMs));
    // toBool(true) makes a missing board or a missing field read as online, so the wait ends only
    // on an explicit online false.
    ASSERT_TRUE(waitUntil([&] { return !boardIn(api(), kBoards[2]).value(QStringLiteral("online")).toBool(true); }));
    const QJsonObject dead = boardIn(api(), kBoards[2]);
    EXPECT_GE(dead.value(QStringLiteral("stations")).toArray().size(), 10);
    EXPECT_TRUE(dead.value(QStringLiteral("state_age_s")).isDouble());
    EXPECT_TRUE(dead.value(QStringLiteral("since")).isString());
    // Killing one board leaves the others online.
    EXPECT_TRUE(boardIn(api(), kBoards[0]).value(QStringLiteral("online")).toBool());
    if (browser) {
        // The wait ends when the text of any offline board's .state elements contains the fixed
        // phrase below.
        ASSERT_TRUE(waitUntil([&] {
            return browser
                ->evaluate(QStringLiteral("[...document.querySelectorAll('.board.offline .state')]"
                                          ".map(e => e.textContent).join()"))
                .toString()
                .contains(QStringLiteral("ostatni stan sprzed"));
        }));
        // The screenshot is saved only when the variable is set, to the path it holds.
        if (const char* keep = std::getenv("ANDON_PLANT_SCREENSHOT"))
            browser->screenshot().save(QString::fromLocal8Bit(keep));
    }

    // Restarted, it comes back.
    startBoard(2);
    // The restarted board must be reported online again within the usual deadline.
    ASSERT_TRUE(waitUntil([&] { return boardIn(api(), kBoards[2]).value(QStringLiteral("online")).toBool(); }));
}

} // namespace
