// The publisher in this process against a real broker: a Board without
// windows, events added to its log directly, a mosquitto on a free port and
// a subscriber of the test's own. Times are real: the publisher's
// reconnects and refreshes run on the monotonic clock.
#include "mqtt_test_broker.h"
#include "common/free_port.h"

#include "support/app_folder.h"
#include "support/clock.h"
#include "support/date_time.h"
#include "board/board.h"
#include "plant/delivered_events.h"
#include "plant/mqtt_publisher.h"
#include "plant/payloads.h"
#include "support/version.h"
#include "records/record_files.h"
#include "tools/sample_board.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace andon {
// Stamps in a failure's message as "time#place" rather than as bytes.
void PrintTo(const EventStamp& s, std::ostream* out)
{
    if (s == EventStamp{})
        *out << "none";
    else
        *out << isoTime(s.time).toStdString() << '#' << s.sameTime;
}
} // namespace andon

namespace {
using namespace andon;
using namespace andon::test;
using namespace std::chrono_literals;

constexpr auto kWait = 20s; // generous for sanitizer builds
const std::string kPrefix = "plant/line1";

QJsonObject json(const QByteArray& b) { return QJsonDocument::fromJson(b).object(); }

std::string topicOf(int station, const char* what)
{
    return kPrefix + "/station/" + std::to_string(station) + "/" + what;
}

// An event as "station time kind".
using EventKey = std::string;
EventKey key(int station, const QString& time, const QString& kind)
{
    return std::to_string(station) + " " + time.toStdString() + " " + kind.toStdString();
}

// Events of every station as the subscriber got them.
std::vector<EventKey> eventsIn(const std::vector<Message>& messages)
{
    std::vector<EventKey> out;
    for (const Message& m : messages) {
        if (m.topic.size() < 6 || m.topic.compare(m.topic.size() - 6, 6, "/event") != 0)
            continue;
        const QJsonObject o = json(m.payload);
        out.push_back(key(o.value(QStringLiteral("station")).toInt(), o.value(QStringLiteral("time")).toString(),
                          o.value(QStringLiteral("kind")).toString()));
    }
    return out;
}

class MqttPublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TestBroker::program().isEmpty())
            GTEST_SKIP() << "mosquitto is not installed (tools/board.sh test installs it)";
        ASSERT_TRUE(dir.isValid());
        setAppFolder(dir.path());
        // Stations 1 to 3 active, the rest switched off. The record's slot 13
        // is switched on, as a damaged file may leave it (loading cleans only
        // 1..12): it is no station and must never be published.
        auto config = std::make_unique<BoardConfig>();
        fillSampleConfig(*config);
        for (int s = 4; s <= kStations; ++s)
            config->stations[static_cast<size_t>(s)].active = false;
        config->stations[kStations + 1] = config->stations[1];
        ASSERT_TRUE(saveConfig(*config));
        auto counters = std::make_unique<BoardCounters>();
        std::memset(counters.get(), 0, sizeof(BoardCounters));
        ASSERT_TRUE(saveCounters(*counters));
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        newBoard();
    }
    void TearDown() override
    {
        publisher.reset();
        board.reset();
        setAppFolder(QString());
    }

    void newBoard()
    {
        publisher.reset();
        BoardOptions o;
        o.periodicSave = false;
        o.confirmationTimer = false;
        board = std::make_unique<Board>(o);
        board->loadConfiguration();
        board->loadShiftState();
        ASSERT_TRUE(board->loadCounters());
    }

    MqttSettings settings() const
    {
        MqttSettings m;
        m.enabled = true;
        m.host = QStringLiteral("127.0.0.1");
        m.port = broker.port();
        m.prefix = QString::fromStdString(kPrefix);
        m.clientId = QStringLiteral("board-under-test");
        return m;
    }

    void startPublisher(MqttSettings m)
    {
        MqttPublisher::Options o;
        o.pollMs = 20;
        o.stateRefreshSeconds = 1;
        publisher = std::make_unique<MqttPublisher>(*board, std::move(m), o);
        publisher->start();
    }
    void startPublisher() { startPublisher(settings()); }
    // The publisher connected through `relay`, started here; its settings.
    MqttSettings startBehind(TestRelay& relay)
    {
        MqttSettings m = settings();
        if (!relay.start()) {
            ADD_FAILURE() << "the relay does not start";
            return m;
        }
        m.port = relay.port();
        startPublisher(m);
        EXPECT_TRUE(waitUntil([&] { return publisher->connected(); }));
        return m;
    }

    void addEvent(int station, EventKind kind, int value)
    {
        {
            const RecordsLock lk = board->lock();
            board->events().add(lk, station, kind, value);
        }
        // The board's tick, as in a running board: it reserves more event
        // numbers on the disk, and only those reserved go out.
        board->tick();
    }

    // The station's log, oldest first, as (station, time, kind).
    std::vector<EventKey> logged(int station)
    {
        std::vector<EventKey> out;
        const auto snap = board->snapshot();
        for (const PendingEvent& p : eventsAfter(snap->countersOf(station).events, {}))
            out.push_back(key(station, isoTime(p.entry.time), QString::fromLatin1(eventKindName(p.entry.kind))));
        return out;
    }

    // The subscriber has its events and has acknowledged them to the broker:
    // a broker stopped before that would send them again after its restart,
    // duplicates of the test's own path, not the board's.
    void settle(TestSubscriber& sub, std::size_t events)
    {
        ASSERT_TRUE(sub.waitFor([&](const std::vector<Message>& m) { return eventsIn(m).size() >= events; }, kWait));
        ASSERT_TRUE(sub.sync(kWait));
    }

    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    QTemporaryDir dir;
    TestBroker broker;
    std::unique_ptr<Board> board;
    std::unique_ptr<MqttPublisher> publisher;
};

TEST_F(MqttPublisherTest, RetainedStateShowsActiveStationsOnlyAndFollowsChanges)
{
    {
        const RecordsLock lk = board->lock();
        StationLive& live = board->state(lk).liveOf(1);
        live.status = StationStatus::Work;
        live.andon = AndonCall::Help;
        live.greenLamp = live.yellowLamp = true;
    }
    startPublisher();
    ASSERT_TRUE(waitUntil([&] { return publisher->connected(); })) << publisher->statusText().toStdString();
    EXPECT_TRUE(publisher->statusText().contains(QStringLiteral("połączono")));

    // A subscriber that comes once the broker has passed on the status, the
    // link and the three states gets them as retained messages.
    const std::set<std::string> expectedRetained = {kPrefix + "/status", kPrefix + "/board",  kPrefix + "/link",
                                                    topicOf(1, "state"), topicOf(2, "state"), topicOf(3, "state")};
    TestSubscriber first(broker.port(), "first", kPrefix + "/#");
    // clang-format off
    ASSERT_TRUE(first.waitFor([&](const std::vector<Message>& all) {
        std::set<std::string> topics;
        for (const Message& m : all)
            if (expectedRetained.count(m.topic))
                topics.insert(m.topic);
        return topics == expectedRetained;
    }, kWait));
    // clang-format on
    auto retainedOf = [&](const std::vector<Message>& all) {
        std::map<std::string, QByteArray> r;
        for (const Message& m : all)
            if (m.retained)
                r[m.topic] = m.payload;
        return r;
    };
    TestSubscriber late(broker.port(), "late", kPrefix + "/#");
    ASSERT_TRUE(late.sync(kWait)); // every retained message is in
    auto retained = retainedOf(late.messages());
    std::set<std::string> retainedTopics;
    for (const auto& [t, payload] : retained)
        retainedTopics.insert(t);
    EXPECT_EQ(retainedTopics, expectedRetained);
    EXPECT_EQ(retained[kPrefix + "/status"], "online");
    EXPECT_EQ(json(retained[kPrefix + "/board"]).value(QStringLiteral("version")).toString(),
              QString::fromLatin1(kVersion));
    ASSERT_TRUE(retained.count(topicOf(1, "state")));
    const QJsonObject one = json(retained[topicOf(1, "state")]);
    EXPECT_EQ(one.value(QStringLiteral("station")).toInt(), 1);
    EXPECT_EQ(one.value(QStringLiteral("name")).toString(), QStringLiteral("Prasa krawędziowa 1"));
    EXPECT_EQ(one.value(QStringLiteral("short")).toString(), QStringLiteral("PK1"));
    EXPECT_EQ(one.value(QStringLiteral("status")).toString(), QStringLiteral("work"));
    EXPECT_EQ(one.value(QStringLiteral("andon")).toString(), QStringLiteral("help"));
    const QJsonObject lamps = one.value(QStringLiteral("lamps")).toObject();
    EXPECT_FALSE(lamps.value(QStringLiteral("red")).toBool());
    EXPECT_TRUE(lamps.value(QStringLiteral("yellow")).toBool());
    EXPECT_TRUE(lamps.value(QStringLiteral("green")).toBool());
    const QJsonObject link = json(retained[kPrefix + "/link"]);
    EXPECT_EQ(link.value(QStringLiteral("mode")).toString(), QStringLiteral("simulator"));
    EXPECT_TRUE(link.value(QStringLiteral("ok")).toBool());

    // A failure with a call for technical help goes out at once, retained.
    late.clear();
    {
        const RecordsLock lk = board->lock();
        StationLive& live = board->state(lk).liveOf(1);
        live.status = StationStatus::Failure;
        live.andon = AndonCall::TechnicalHelp;
        live.greenLamp = false;
        live.redLamp = true;
    }
    // clang-format off
    ASSERT_TRUE(late.waitFor([](const std::vector<Message>& all) {
        for (const Message& m : all)
            if (m.topic == topicOf(1, "state") && json(m.payload).value(QStringLiteral("status")).toString() == QStringLiteral("failure"))
                return true;
        return false;
    }, kWait));
    // clang-format on
    const QJsonObject failed = json(late.on(topicOf(1, "state")).back().payload);
    EXPECT_EQ(failed.value(QStringLiteral("andon")).toString(), QStringLiteral("technical_help"));
    EXPECT_TRUE(failed.value(QStringLiteral("lamps")).toObject().value(QStringLiteral("red")).toBool());

    // Switching a station off clears its retained state.
    {
        const RecordsLock lk = board->lock();
        board->state(lk).station(2).active = false;
    }
    // clang-format off
    ASSERT_TRUE(late.waitFor([](const std::vector<Message>& all) {
        for (const Message& m : all)
            if (m.topic == topicOf(2, "state") && m.payload.isEmpty())
                return true;
        return false;
    }, kWait));
    // clang-format on
    TestSubscriber later(broker.port(), "later", kPrefix + "/station/+/state");
    ASSERT_TRUE(later.sync(kWait));
    std::set<std::string> topics;
    for (const Message& m : later.messages())
        topics.insert(m.topic);
    EXPECT_EQ(topics, (std::set<std::string>{topicOf(1, "state"), topicOf(3, "state")}));

    // A clean end says offline.
    publisher->stop();
    TestSubscriber after(broker.port(), "after", kPrefix + "/status");
    ASSERT_TRUE(after.waitFor([](const std::vector<Message>& m) { return !m.empty(); }, kWait));
    EXPECT_EQ(after.messages().back().payload, "offline");
}

TEST_F(MqttPublisherTest, EventsArriveCompleteInOrderAndOnlyOnce)
{
    TestSubscriber sub(broker.port(), "events", kPrefix + "/station/+/event");
    ASSERT_TRUE(sub.waitConnected(kWait));
    // History from before the first connection is not replayed.
    addEvent(1, EventKind::Restart, 0);
    startPublisher();
    ASSERT_TRUE(waitUntil([&] { return publisher->connected(); }));

    // Bursts on three stations; within a burst several share a millisecond.
    const std::tuple<EventKind, int> script[] = {
        {EventKind::StatusChange, 3}, {EventKind::Andon, 1},    {EventKind::Andon, 0},
        {EventKind::StatusChange, 1}, {EventKind::Resume, 700}, {EventKind::CounterReset, 0},
    };
    for (int round = 0; round < 5; ++round) {
        for (int s = 1; s <= 3; ++s)
            for (const auto& [kind, value] : script)
                if (kind != EventKind::CounterReset || round == 0) // the reset lock drops repeats
                    addEvent(s, kind, value);
        addEvent(5, EventKind::StatusChange, 3); // inactive: never published
        std::this_thread::sleep_for(5ms);
    }
    std::vector<EventKey> expected;
    for (int s = 1; s <= 3; ++s) {
        std::vector<EventKey> l = logged(s);
        expected.insert(expected.end(), l.begin() + (s == 1 ? 1 : 0), l.end()); // without the history
    }
    ASSERT_EQ(expected.size(), 3u * (5u * 5u + 1u));
    ASSERT_TRUE(
        sub.waitFor([&](const std::vector<Message>& m) { return eventsIn(m).size() >= expected.size(); }, kWait));
    ASSERT_TRUE(
        waitUntil([&] { return publisher->counts().eventsAcknowledged == static_cast<int64_t>(expected.size()); }));
    ASSERT_TRUE(sub.sync(kWait)); // a copy too many would be in by now
    // Per station in the log's order.
    std::vector<EventKey> got = eventsIn(sub.messages());
    std::stable_sort(got.begin(), got.end(),
                     [](const EventKey& a, const EventKey& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(got, expected);

    // The payload of one event in full.
    const QJsonObject resume = json(sub.on(topicOf(2, "event"))[4].payload);
    EXPECT_EQ(resume.value(QStringLiteral("kind")).toString(), QStringLiteral("resume"));
    EXPECT_EQ(resume.value(QStringLiteral("value")).toInt(), 700);
    EXPECT_EQ(resume.value(QStringLiteral("text")).toString(), QStringLiteral("Wznowienie pracy po 00:11:40"));

    // What the broker acknowledged is on the disk.
    DeliveredStamps stamps{};
    publisher->stop();
    ASSERT_TRUE(loadDeliveredStamps(appFolder() + kDeliveredEventsFile, stamps));
    const auto snap = board->snapshot();
    for (int s = 1; s <= 3; ++s)
        EXPECT_EQ(stamps[static_cast<size_t>(s)], newestStamp(snap->countersOf(s).events)) << s;
}

TEST_F(MqttPublisherTest, ABrokerAwayOrABoardRestartedLosesAndRepeatsNothing)
{
    TestSubscriber sub(broker.port(), "resume", kPrefix + "/station/+/event");
    ASSERT_TRUE(sub.waitConnected(kWait));
    startPublisher();
    ASSERT_TRUE(waitUntil([&] { return publisher->connected(); }));
    for (int i = 0; i < 5; ++i)
        addEvent(1, EventKind::Andon, i % 2);
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsAcknowledged == 5; }));

    // The broker goes away; events keep coming.
    settle(sub, 5);
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !publisher->connected(); }));
    for (int i = 0; i < 20; ++i)
        addEvent(1 + i % 3, EventKind::StatusChange, i % 4);
    ASSERT_TRUE(waitUntil([&] { return publisher->statusText().contains(QStringLiteral("brak połączenia")); }))
        << publisher->statusText().toStdString();
    // The loss and an attempt that finds no broker.
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().connectionsFailed >= 2; }));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsAcknowledged == 25; }, 60s));
    settle(sub, 25);

    // The board ends and starts again while the broker is away; its log
    // grows meanwhile (the restart itself among it).
    publisher.reset();
    broker.stop();
    ASSERT_TRUE(saveCounters(board->snapshot()->counters));
    newBoard();
    board->logRestart();
    addEvent(3, EventKind::Resume, 1000);
    startPublisher();
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().connectionsFailed >= 1; }));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();

    std::vector<EventKey> expected;
    for (int s = 1; s <= 3; ++s) {
        const std::vector<EventKey> l = logged(s);
        expected.insert(expected.end(), l.begin(), l.end());
    }
    ASSERT_EQ(expected.size(), 5u + 20u + 3u + 1u);
    ASSERT_TRUE(sub.waitFor([&](const std::vector<Message>& m) { return eventsIn(m).size() >= expected.size(); }, 60s))
        << eventsIn(sub.messages()).size();
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsAcknowledged == 4; }));
    ASSERT_TRUE(sub.sync(kWait));
    std::vector<EventKey> got = eventsIn(sub.messages());
    std::stable_sort(got.begin(), got.end(),
                     [](const EventKey& a, const EventKey& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(got, expected);
}

// What operations see of the delivery (/metrics, /healthz) against the real
// broker: the counts, the backlog per station growing while the broker is
// away and drained once it is back, the reconnect, and the time of the last
// acknowledgement taken from the board's clock.
TEST_F(MqttPublisherTest, DeliveryHealthFollowsTheBrokerAwayAndBack)
{
    const auto backlogOf = [&](int station) { return publisher->health().backlog[static_cast<size_t>(station)]; };
    const double setTime = encodeDateTime(2031, 5, 6, 7, 8, 9);
    {
        // The publisher's first session runs on a set clock, so the time of
        // the acknowledgement shows which clock it came from.
        ClockOverride clock(setTime);
        startPublisher();
        ASSERT_TRUE(waitUntil([&] { return publisher->health().state == MqttState::Connected; }));
        for (int i = 0; i < 3; ++i)
            addEvent(1, EventKind::Andon, i % 2);
        ASSERT_TRUE(waitUntil([&] { return publisher->health().eventsAcknowledged == 3 && backlogOf(1) == 0; }));
        const MqttHealth h = publisher->health();
        EXPECT_EQ(h.eventsPublished, 3);
        EXPECT_EQ(h.reconnects, 0);
        EXPECT_EQ(h.lastAckTime, setTime);
        for (int s = 1; s <= kStations; ++s)
            EXPECT_EQ(h.backlog[static_cast<size_t>(s)], s <= 3 ? 0 : -1) << "station " << s; // 4..12 are off
    }

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return publisher->health().state == MqttState::Disconnected; }));
    for (int i = 0; i < 4; ++i)
        addEvent(2, EventKind::StatusChange, i);
    EXPECT_TRUE(waitUntil([&] { return backlogOf(2) == 4; })) << backlogOf(2);
    EXPECT_EQ(backlogOf(1), 0);

    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return publisher->health().eventsAcknowledged == 7 && backlogOf(2) == 0; }, 60s));
    const MqttHealth h = publisher->health();
    EXPECT_EQ(h.state, MqttState::Connected);
    EXPECT_EQ(h.reconnects, 1);
    EXPECT_GE(h.eventsPublished, 7);
    EXPECT_NEAR(h.lastAckTime, currentTime(), 60.0 / 86400) << "the system clock again, after the set one";
}

// The broker's acknowledgements held back (a relay between publisher and
// broker) with events in flight: events the broker got but did not
// acknowledge are not delivered, in memory nor in mqtt_delivered.dat, and go
// out again once the connection is back, or after a restart of the board.
TEST_F(MqttPublisherTest, OnlyWhatTheBrokerAcknowledgedCountsAsDelivered)
{
    TestSubscriber sub(broker.port(), "acks", kPrefix + "/station/+/event");
    ASSERT_TRUE(sub.waitConnected(kWait));
    TestRelay relay(broker.port());
    const MqttSettings viaRelay = startBehind(relay);
    ASSERT_TRUE(publisher && publisher->connected());
    const QString file = appFolder() + kDeliveredEventsFile;
    auto onDisk = [&] {
        DeliveredStamps d{};
        loadDeliveredStamps(file, d);
        return d;
    };
    auto newest = [&](int station) { return newestStamp(board->snapshot()->countersOf(station).events); };
    auto received = [&](std::size_t n) {
        return sub.waitFor([n](const std::vector<Message>& m) { return eventsIn(m).size() >= n; }, kWait);
    };

    for (int i = 0; i < 3; ++i)
        addEvent(1, EventKind::Andon, i % 2);
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsAcknowledged == 3; }));
    const DeliveredStamps acked = publisher->delivered();
    ASSERT_EQ(acked[1], newest(1));
    ASSERT_TRUE(waitUntil([&] { return onDisk() == acked; }));

    // The broker gets four more events on two stations; its answers do not come.
    relay.holdReplies(true);
    for (int i = 0; i < 4; ++i)
        addEvent(1 + i % 2, EventKind::StatusChange, i);
    ASSERT_TRUE(received(7));
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsPublished == 7; }));
    EXPECT_EQ(publisher->delivered(), acked);
    EXPECT_EQ(onDisk(), acked);
    EXPECT_EQ(publisher->counts().eventsAcknowledged, 3);

    // The connection breaks before they are acknowledged: on the next one
    // they are published again, from the first unacknowledged on.
    relay.cutConnections();
    relay.holdReplies(false);
    ASSERT_TRUE(received(11)) << eventsIn(sub.messages()).size();
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsAcknowledged == 7; }));
    EXPECT_EQ(relay.connectionsAccepted(), 2);
    const std::vector<EventKey> one = logged(1), two = logged(2);
    std::vector<EventKey> expected = one;
    expected.insert(expected.end(), one.begin() + 3, one.end());
    expected.insert(expected.end(), two.begin(), two.end());
    expected.insert(expected.end(), two.begin(), two.end());
    std::vector<EventKey> got = eventsIn(sub.messages());
    std::stable_sort(got.begin(), got.end(),
                     [](const EventKey& a, const EventKey& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(waitUntil([&] { return onDisk()[1] == newest(1) && onDisk()[2] == newest(2); }));

    // Held again, and the board closes before the broker answers: the file
    // keeps what was acknowledged, and the next start sends the event again.
    const DeliveredStamps before = publisher->delivered();
    EXPECT_EQ(before, onDisk());
    relay.holdReplies(true);
    addEvent(3, EventKind::Andon, 1);
    ASSERT_TRUE(received(12));
    publisher.reset(); // its wait for the acknowledgement ends without it
    EXPECT_EQ(onDisk(), before);
    relay.cutConnections();
    relay.holdReplies(false);
    startPublisher(viaRelay);
    ASSERT_TRUE(received(13));
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsAcknowledged == 1; }));
    got = eventsIn(sub.messages());
    EXPECT_EQ(std::vector<EventKey>(got.end() - 2, got.end()), std::vector<EventKey>(2, logged(3).back()));
    EXPECT_TRUE(waitUntil([&] { return onDisk()[3] == newest(3); }));
}

// The link killed in the middle of a burst, with events in flight (the
// broker passed them on but its acknowledgements had not come back), and
// started again on its port: the plant gets every event of every station,
// in order apart from repeats, and a repeat is the same message, byte for
// byte, so de-duplicating on (board, station, seq) leaves the log itself.
TEST_F(MqttPublisherTest, AConnectionCutInABurstLosesNothingAndRepeatsAreIdentical)
{
    TestSubscriber sub(broker.port(), "historian", kPrefix + "/station/+/event");
    ASSERT_TRUE(sub.waitConnected(kWait));
    TestRelay relay(broker.port());
    const MqttSettings viaRelay = startBehind(relay);
    ASSERT_TRUE(publisher && publisher->connected());

    constexpr int kStationsInBurst = 3, kPerStation = 200;
    int added = 0;
    auto burst = [&](int n) {
        for (int i = 0; i < n; ++i, ++added)
            addEvent(1 + added % kStationsInBurst, added % 5 == 0 ? EventKind::StatusChange : EventKind::Andon,
                     added % 3);
    };
    auto received = [&](std::size_t n) {
        return sub.waitFor([n](const std::vector<Message>& m) { return eventsIn(m).size() >= n; }, kWait);
    };
    burst(kStationsInBurst * kPerStation / 3);
    ASSERT_TRUE(received(50));
    relay.holdReplies(true);
    burst(kStationsInBurst * kPerStation / 3);
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsPublished >= added; }));
    relay.stop();
    relay.holdReplies(false);
    burst(kStationsInBurst * kPerStation - added);
    ASSERT_TRUE(relay.start(viaRelay.port)) << "the relay's port is taken";

    // Every number of every station, then nothing more to come.
    auto highest = [](const std::vector<Message>& all) {
        std::map<int, int> top;
        for (const Message& m : all) {
            const QJsonObject o = json(m.payload);
            int& t = top[o.value(QStringLiteral("station")).toInt()];
            t = std::max(t, o.value(QStringLiteral("seq")).toInt());
        }
        return top;
    };
    ASSERT_TRUE(sub.waitFor(
        [&](const std::vector<Message>& all) {
            const std::map<int, int> top = highest(all);
            return top.size() == kStationsInBurst &&
                   std::all_of(top.begin(), top.end(), [](const auto& t) { return t.second == kPerStation; });
        },
        kWait))
        << eventsIn(sub.messages()).size();
    ASSERT_TRUE(waitUntil([&] { return publisher->counts().eventsAcknowledged >= added; }));
    ASSERT_TRUE(sub.sync(kWait));

    std::map<int, int> next;                         // station: the number due
    std::map<std::pair<int, int>, QByteArray> first; // (station, seq): as first received
    int repeats = 0;
    for (const Message& m : sub.messages()) {
        const QJsonObject o = json(m.payload);
        const int station = o.value(QStringLiteral("station")).toInt();
        const int seq = o.value(QStringLiteral("seq")).toInt();
        SCOPED_TRACE(m.payload.toStdString());
        ASSERT_EQ(m.topic, topicOf(station, "event"));
        EXPECT_EQ(o.value(QStringLiteral("board")).toString().toStdString(), kPrefix);
        int& due = next.try_emplace(station, 1).first->second;
        if (seq == due) {
            first[{station, seq}] = m.payload;
            ++due;
        } else {
            ASSERT_LT(seq, due) << "a gap: station " << station << " expected " << due;
            const QByteArray& original = first[{station, seq}];
            EXPECT_EQ(m.payload, original) << "a repeat that differs";
            ++repeats;
        }
    }
    for (int s = 1; s <= kStationsInBurst; ++s)
        EXPECT_EQ(next[s], kPerStation + 1) << "station " << s;
    EXPECT_GT(repeats, 0) << "the cut came with nothing in flight";
    EXPECT_EQ(relay.connectionsAccepted(), 2);
    // What the board logged is what was published: the log's own objects.
    const auto snap = board->snapshot();
    for (int s = 1; s <= kStationsInBurst; ++s)
        EXPECT_EQ(first[std::make_pair(s, kPerStation)],
                  compactJson(eventObject(*snap, s, 1, QString::fromStdString(kPrefix))));
}

// Settings that cannot work: the publisher says why, and the board around
// it goes on.
TEST_F(MqttPublisherTest, AnUnreachableBrokerIsReportedAndTheBoardRunsOn)
{
    struct Case {
        const char* name;
        std::function<void(MqttSettings&)> change;
        const char* says;
    };
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    {
        QFile f(ca);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n");
    }
    const Case cases[] = {
        {"unknown host", [](MqttSettings& m) { m.host = QStringLiteral("no-such-host.invalid"); }, "nieznany host"},
        {"nothing listens", [](MqttSettings& m) { m.port = 1; }, "brak połączenia z 127.0.0.1:1"},
        // clang-format off
        {"a CA that is no certificate", [&](MqttSettings& m) { m.tls = true; m.caFile = ca; }, "TLS"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MqttSettings m = settings();
        c.change(m);
        startPublisher(m);
        EXPECT_TRUE(waitUntil([&] { return publisher->statusText().contains(QString::fromUtf8(c.says)); }))
            << publisher->statusText().toStdString();
        EXPECT_FALSE(publisher->connected());
        board->tick();
        addEvent(1, EventKind::Andon, 1);
        publisher.reset(); // and it ends promptly
    }
}

TEST_F(MqttPublisherTest, ALoginTheBrokerRefusesIsReported)
{
    const QString passwd = broker.folder() + QStringLiteral("/passwd");
    const QString tool = QStringLiteral("/usr/bin/mosquitto_passwd");
    if (!QFile::exists(tool))
        GTEST_SKIP() << "mosquitto_passwd is not installed";
    // Not through QProcess (see TestBroker::start).
    const QByteArray command = QFile::encodeName(tool) + " -b -c '" + QFile::encodeName(passwd) + "' board tajne";
    ASSERT_EQ(std::system(command.constData()), 0);
    broker.stop();
    TestBroker secured;
    secured.addConfig(QStringLiteral("allow_anonymous false\npassword_file %1").arg(passwd));
    ASSERT_TRUE(secured.start()) << secured.log().toStdString();

    MqttSettings m = settings();
    m.port = secured.port();
    m.username = QStringLiteral("board");
    m.password = QStringLiteral("zle");
    startPublisher(m);
    EXPECT_TRUE(waitUntil([&] { return publisher->statusText().contains(QStringLiteral("broker odmówił")); }))
        << publisher->statusText().toStdString();
    m.password = QStringLiteral("tajne");
    startPublisher(m);
    EXPECT_TRUE(waitUntil([&] { return publisher->connected(); })) << publisher->statusText().toStdString();
}

// Two boards under one client id (cloned with their andon.ini): the broker
// throws the older connection off whenever the other one comes, again and
// again. The board says what is most likely wrong, and says it no more once
// a connection holds.
TEST_F(MqttPublisherTest, AConnectionThrownOffAgainAndAgainSaysTheClientIdIsInUse)
{
    const QString inUse = QStringLiteral("client_id board-under-test w użyciu?");
    auto rival = std::make_unique<TestSubscriber>(broker.port(), "board-under-test", "elsewhere/#");
    ASSERT_TRUE(rival->waitConnected(kWait));
    MqttPublisher::Options o;
    o.pollMs = 20;
    o.random = [] { return 0.0; }; // the shortest pauses: 0.75, 1.5, 3 s
    publisher = std::make_unique<MqttPublisher>(*board, settings(), o);
    publisher->start();
    ASSERT_TRUE(waitUntil([&] { return publisher->statusText().contains(inUse); }, 30s))
        << publisher->statusText().toStdString();
    EXPECT_TRUE(publisher->statusText().startsWith(QStringLiteral("MQTT: brak połączenia")))
        << publisher->statusText().toStdString();
    EXPECT_GE(publisher->counts().connects, 3);

    // The other client goes: the next connection holds, and the board says so.
    rival.reset();
    ASSERT_TRUE(waitUntil([&] { return publisher->statusText().contains(QStringLiteral("połączono")); }, 30s))
        << publisher->statusText().toStdString();
    EXPECT_TRUE(publisher->connected());
}

// ---- TLS ------------------------------------------------------------------------------

// A test CA, a broker certificate for 127.0.0.1 and a client certificate,
// made with the openssl tool in the test's folder; another CA that signed
// nothing here.
class MqttTlsTest : public MqttPublisherTest {
protected:
    void SetUp() override
    {
        MqttPublisherTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "openssl is not installed";
        pki = dir.filePath(QStringLiteral("pki"));
        ASSERT_TRUE(QDir().mkpath(pki));
        const char* script = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key; openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=andon-test-ca
key other-ca.key; openssl req -x509 -new -key other-ca.key -out other-ca.pem -days 2 -subj /CN=andon-other-ca
key server.key; openssl req -new -key server.key -out server.csr -subj /CN=localhost
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext 2>/dev/null
key client.key; openssl req -new -key client.key -out client.csr -subj /CN=board
openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 2 2>/dev/null
)";
        QFile f(pki + QStringLiteral("/make.sh"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        const QByteArray command = "cd '" + QFile::encodeName(pki) + "' && sh make.sh";
        ASSERT_EQ(std::system(command.constData()), 0);
        tlsPort = freePort();
        ASSERT_GT(tlsPort, 0);
        // A second listener that wants a client certificate from the test CA.
        broker.stop();
        broker.addConfig(QStringLiteral("listener %1 127.0.0.1\ncafile %2/ca.pem\ncertfile %2/server.pem\n"
                                        "keyfile %2/server.key\nrequire_certificate true\n")
                             .arg(tlsPort)
                             .arg(pki));
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    }

    // The settings as andon.ini gives them, pointed at the TLS listener.
    MqttSettings fromIni(const QString& lines)
    {
        const QString ini = dir.filePath(QStringLiteral("andon.ini"));
        QFile f(ini);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((QStringLiteral("[mqtt]\nhost=127.0.0.1\nport=%1\nprefix=%2\n")
                     .arg(tlsPort)
                     .arg(QString::fromStdString(kPrefix)) +
                 lines)
                    .toUtf8());
        f.close();
        return loadMqttSettings(ini);
    }

    QString pki;
    int tlsPort = 0;
};

TEST_F(MqttTlsTest, AClientCertificateGetsInAndAFailureSaysTheLibrarysReason)
{
    struct Case {
        const char* name;
        QString ini;
        QByteArray systemCaFile; // what the system's CAs are (OpenSSL's SSL_CERT_FILE), empty: the machine's
        const char* says;        // nullptr: connects
    };
    const QString client = QStringLiteral("tls_cert_file=pki/client.pem\ntls_key_file=pki/client.key\n");
    const Case cases[] = {
        {"the test CA and a client certificate", QStringLiteral("tls_ca_file=pki/ca.pem\n") + client, {}, nullptr},
        {"tls=on: the system's CAs, which here are the test CA", QStringLiteral("tls=on\n") + client,
         QFile::encodeName(pki + QStringLiteral("/ca.pem")), nullptr},
        {"a CA that signed nothing here",
         QStringLiteral("tls_ca_file=pki/other-ca.pem\n") + client,
         {},
         "certificate verify failed"},
        {"tls=on: the machine's CAs do not know the test CA",
         QStringLiteral("tls=on\n") + client,
         {},
         "certificate verify failed"},
        {"no client certificate", QStringLiteral("tls_ca_file=pki/ca.pem\n"), {}, "brak połączenia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MqttSettings m = fromIni(c.ini);
        ASSERT_TRUE(m.enabled) << m.error.toStdString();
        // Set while no publisher thread runs: OpenSSL reads it when the connection starts.
        if (c.systemCaFile.isEmpty())
            ::unsetenv("SSL_CERT_FILE");
        else
            ::setenv("SSL_CERT_FILE", c.systemCaFile.constData(), 1);
        startPublisher(m);
        if (!c.says) {
            EXPECT_TRUE(waitUntil([&] { return publisher->connected(); })) << publisher->statusText().toStdString();
            TestSubscriber sub(broker.port(), "tls-check", kPrefix + "/status");
            EXPECT_TRUE(sub.waitFor(
                [](const std::vector<Message>& all) { return !all.empty() && all.back().payload == "online"; }, kWait));
        } else {
            EXPECT_TRUE(waitUntil([&] { return publisher->statusText().contains(QString::fromUtf8(c.says)); }))
                << publisher->statusText().toStdString();
            EXPECT_FALSE(publisher->connected());
        }
        publisher.reset();
    }
    ::unsetenv("SSL_CERT_FILE");
}

} // namespace
