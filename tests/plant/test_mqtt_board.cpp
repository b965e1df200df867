// The real board publishing to a real broker: the board program in a folder
// of its own, the concentrator emulator on a pseudo-terminal as its inputs,
// a mosquitto on a free port and a subscriber of the test. The board saves
// on every display tick here (ANDON_TEST_SAVE_STRESS_MS=0), so that its log
// on the disk is what it has logged, even when it is killed.
#include "plant/board_with_broker.h"

#include "plant/payloads.h"
#include "records/record_files.h"
#include "plant/delivered_events.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {
using namespace andon;
using namespace andon::test;
using namespace std::chrono_literals;

const std::string kPrefix = "hala/b";

std::string eventKey(int station, const QString& time, const QString& kind)
{
    return std::to_string(station) + " " + time.toStdString() + " " + kind.toStdString();
}

// Per station, in the order they came.
std::map<int, std::vector<std::string>> eventsIn(const std::vector<Message>& messages)
{
    std::map<int, std::vector<std::string>> out;
    for (const Message& m : messages) {
        if (m.topic.size() < 6 || m.topic.compare(m.topic.size() - 6, 6, "/event") != 0)
            continue;
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        const int s = o.value(QStringLiteral("station")).toInt();
        out[s].push_back(
            eventKey(s, o.value(QStringLiteral("time")).toString(), o.value(QStringLiteral("kind")).toString()));
    }
    return out;
}

std::size_t total(const std::map<int, std::vector<std::string>>& m)
{
    std::size_t n = 0;
    for (const auto& [s, v] : m)
        n += v.size();
    return n;
}

// Events the inputs made: all but the shift summaries, which a shift change
// may add at any time.
std::size_t made(const std::map<int, std::vector<std::string>>& m)
{
    std::size_t n = 0;
    for (const auto& [s, v] : m)
        n += static_cast<std::size_t>(
            std::count_if(v.begin(), v.end(), [](const std::string& k) { return !k.ends_with(" shift_summary"); }));
    return n;
}

class MqttBoard : public BoardWithBroker {
protected:
    MqttBoard() : BoardWithBroker(ANDON_BOARD_PATH, ANDON_EMU_PATH, ANDON_DEMO_SETUP_PATH, kPrefix) {}

    void SetUp() override
    {
        BoardWithBroker::SetUp();
        setBoardEnvironment(QStringLiteral("ANDON_TEST_SAVE_STRESS_MS"), QStringLiteral("0"));
    }

    void startBoard()
    {
        board.start(program(), {});
        ASSERT_TRUE(board.waitForStarted(kDeadlineMs));
    }
    void killBoard()
    {
        board.kill();
        ASSERT_TRUE(board.waitForFinished(kDeadlineMs));
    }
    // Sets inputs and waits until the board has logged and saved the
    // `events` they make, so that the next change is one of its own.
    void inputs(std::initializer_list<std::pair<int, bool>> changes, std::size_t events, double since)
    {
        const std::size_t before = made(logged(since));
        for (const auto& [n, on] : changes)
            input(n, on);
        ASSERT_TRUE(waitUntil([&] { return made(logged(since)) >= before + events; }))
            << made(logged(since)) - before << " of " << events << " events";
    }

    // The board's log on the disk, per active station, oldest first, from
    // `since` on (what the publisher owes the broker on its first run).
    std::map<int, std::vector<std::string>> logged(double since)
    {
        auto counters = std::make_unique<BoardCounters>();
        std::memset(counters.get(), 0, sizeof(BoardCounters));
        std::map<int, std::vector<std::string>> out;
        if (!readCountersFile(path("database.dat"), *counters))
            return out;
        for (int s = 1; s <= kStations; ++s)
            for (const PendingEvent& p : eventsAfter(counters->stations[static_cast<size_t>(s)].events, {}))
                if (p.entry.time >= since)
                    out[s].push_back(
                        eventKey(s, isoTime(p.entry.time), QString::fromLatin1(eventKindName(p.entry.kind))));
        return out;
    }

    // The time of the newest restart logged (the board's start).
    double lastRestart()
    {
        auto counters = std::make_unique<BoardCounters>();
        std::memset(counters.get(), 0, sizeof(BoardCounters));
        double t = 0;
        if (readCountersFile(path("database.dat"), *counters))
            for (const EventEntry& e : counters->stations[1].events.entries)
                if (e.kind == EventKind::Restart)
                    t = std::max(t, e.time);
        return t;
    }

    bool waitUntil(const std::function<bool()>& done, int ms = kDeadlineMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // The subscriber has exactly what the log holds.
    bool caughtUp(const TestSubscriber& sub, double since, int ms = kDeadlineMs)
    {
        return waitUntil(
            [&] {
                const auto want = logged(since);
                return total(want) > 0 && eventsIn(sub.messages()) == want;
            },
            ms);
    }

    // The board's publisher has the broker's acknowledgement of every
    // logged event (its stamps on the disk name each station's newest).
    bool allAcknowledged()
    {
        return waitUntil([&] {
            auto counters = std::make_unique<BoardCounters>();
            std::memset(counters.get(), 0, sizeof(BoardCounters));
            DeliveredStamps delivered{};
            if (!readCountersFile(path("database.dat"), *counters) ||
                !loadDeliveredStamps(path("mqtt_delivered.dat"), delivered))
                return false;
            for (int s = 1; s <= kStations; ++s)
                if (!(delivered[static_cast<size_t>(s)] ==
                      newestStamp(counters->stations[static_cast<size_t>(s)].events)))
                    return false;
            return true;
        });
    }

    // Reads the board's stderr until it holds `text`.
    bool boardSays(const QByteArray& text, QByteArray* err = nullptr)
    {
        QByteArray own;
        QByteArray& all = err ? *err : own;
        return waitUntil([&] {
            board.waitForReadyRead(50);
            all += board.readAllStandardError();
            return all.contains(text);
        });
    }
};

TEST_F(MqttBoard, ScriptedInputsArriveInOrderAndAKilledBoardShowsOffline)
{
    TestSubscriber sub(broker.port(), "watch", kPrefix + "/#");
    ASSERT_TRUE(sub.waitConnected(std::chrono::milliseconds(kDeadlineMs)));
    startBoard();
    ASSERT_TRUE(waitUntil([&] { return lastRestart() > 0; }));
    const double since = lastRestart();
    ASSERT_TRUE(caughtUp(sub, since)) << "restart events missing";

    // Station 1 goes to work, calls for help and is answered; station 7
    // (events only) switches on and off.
    const std::pair<int, bool> script[] = {{13, true}, {37, true}, {37, false}, {7, true}, {7, false}, {13, false}};
    for (const auto& [n, on] : script)
        inputs({{n, on}}, 1, since);
    ASSERT_TRUE(caughtUp(sub, since)) << total(eventsIn(sub.messages())) << " of " << total(logged(since));
    const auto got = eventsIn(sub.messages());
    // What the script made, in its order.
    auto kinds = [](const std::vector<std::string>& keys) {
        std::vector<std::string> k;
        for (const std::string& key : keys)
            k.push_back(key.substr(key.rfind(' ') + 1));
        return k;
    };
    // A shift change may fall in; everything else is the script's.
    auto without = [](std::vector<std::string> k, const char* kind) {
        k.erase(std::remove(k.begin(), k.end(), kind), k.end());
        return k;
    };
    EXPECT_EQ(without(kinds(got.at(1)), "shift_summary"),
              (std::vector<std::string>{"restart", "status", "andon", "andon", "status"}));
    EXPECT_EQ(without(kinds(got.at(7)), "shift_summary"),
              (std::vector<std::string>{"restart", "switch_on", "switch_off"}));

    // The retained state follows: station 1 back on planned stop, no call.
    const std::vector<Message> states = sub.on(kPrefix + "/station/1/state");
    ASSERT_FALSE(states.empty());
    const QJsonObject last = QJsonDocument::fromJson(states.back().payload).object();
    EXPECT_EQ(last.value(QStringLiteral("andon")).toString(), QStringLiteral("none"));
    ASSERT_FALSE(sub.on(kPrefix + "/status").empty());
    EXPECT_EQ(sub.on(kPrefix + "/status").back().payload, "online");
    const std::vector<Message> links = sub.on(kPrefix + "/link");
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(QJsonDocument::fromJson(links.back().payload).object().value(QStringLiteral("mode")).toString(),
              QStringLiteral("64in"));

    // An unclean death: the broker speaks the will.
    killBoard();
    ASSERT_TRUE(sub.waitFor(
        [&](const std::vector<Message>& all) {
            return !all.empty() && all.back().topic == kPrefix + "/status" && all.back().payload == "offline";
        },
        std::chrono::milliseconds(kDeadlineMs)));
}

TEST_F(MqttBoard, ABrokerAwayAndABoardKilledMeanwhileLoseAndRepeatNoEvent)
{
    TestSubscriber sub(broker.port(), "plant-log", kPrefix + "/station/+/event");
    ASSERT_TRUE(sub.waitConnected(std::chrono::milliseconds(kDeadlineMs)));
    startBoard();
    ASSERT_TRUE(waitUntil([&] { return lastRestart() > 0; }));
    const double since = lastRestart();
    ASSERT_TRUE(caughtUp(sub, since));
    // Before each stop, both sides have the broker's acknowledgements: the
    // board (else it sends again what it published, as it must) and the
    // subscriber (else the broker does after its restart).
    const auto acknowledgedAround = [&] {
        return allAcknowledged() && sub.sync(std::chrono::milliseconds(kDeadlineMs));
    };
    ASSERT_TRUE(acknowledgedAround());

    // The broker away while calls and switches come, one after the other.
    broker.stop();
    ASSERT_TRUE(boardSays("MQTT: brak połączenia"));
    for (int i = 0; i < 10; ++i)
        inputs({{37, i % 2 == 0}, {7, i % 2 == 0}}, 2, since);
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(caughtUp(sub, since, 60000)) << total(eventsIn(sub.messages())) << " of " << total(logged(since));
    ASSERT_TRUE(acknowledgedAround());

    // Away again; the board logs more, saves it and is killed; it starts
    // while the broker is still away, and the broker comes back once the
    // board has found it away.
    broker.stop();
    for (int i = 0; i < 4; ++i)
        inputs({{37, i % 2 == 0}}, 1, since);
    const std::size_t beforeKill = total(logged(since));
    killBoard();
    EXPECT_GE(total(logged(since)), beforeKill) << "the kill took saved events";
    startBoard();
    ASSERT_TRUE(boardSays("MQTT: brak połączenia"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(caughtUp(sub, since, 60000)) << total(eventsIn(sub.messages())) << " of " << total(logged(since));
    // And nothing more comes after: the board sends nothing again, and
    // anything the broker had is in by the marker.
    ASSERT_TRUE(acknowledgedAround());
    EXPECT_EQ(eventsIn(sub.messages()), logged(since));
}

// Settings that cannot work: one clear message on stderr, and the board runs on.
TEST_F(MqttBoard, BadSettingsAreReportedAndTheBoardRunsOn)
{
    struct Case {
        const char* ini;
        const char* says;
    };
    const Case cases[] = {
        {"[mqtt]\nhost=127.0.0.1\nport=0\n",
         "andon.ini [mqtt]: niewłaściwy port=0 (dozwolone 1..65535), MQTT wyłączone"},
        {"[mqtt]\nhost=127.0.0.1\nusername=b\npassword_file=nie-ma.txt\n", "nie można odczytać pliku hasła nie-ma.txt"},
        {"[mqtt]\nhost=127.0.0.1\ntls_ca_file=nie-ma-ca.pem\n", "nie można odczytać pliku CA nie-ma-ca.pem"},
        {"[mqtt]\nhost=no-such-host.invalid\n",
         "MQTT: brak połączenia z no-such-host.invalid:1883 (nieznany host), ponawiam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        QFile ini(path("andon.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(c.ini);
        ini.close();
        startBoard();
        QByteArray err;
        EXPECT_TRUE(boardSays(c.says, &err)) << err.toStdString();
        // It runs on: its tick saves the counters again after saying so.
        for (int save = 0; save < 2; ++save) {
            const QDateTime was = QFileInfo(path("database.dat")).lastModified();
            EXPECT_TRUE(waitUntil([&] { return QFileInfo(path("database.dat")).lastModified() != was; }));
        }
        EXPECT_EQ(board.state(), QProcess::Running);
        board.terminate();
        ASSERT_TRUE(board.waitForFinished(kDeadlineMs));
        EXPECT_EQ(board.exitCode(), 0);
    }
}

} // namespace
