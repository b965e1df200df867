// The web wall's event stream (/events): each new picture's number with what
// changed, at once for a change, once a second for the clocks, never for a
// blink alone; and its limits: few streams at once, counted among the
// connections, open without requests, cut off when their client stops reading.
#include "prometheus_text.h"
#include "web_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace webtest {
namespace {

// One event's JSON, from "data: {...}\n\n".
QJsonObject eventData(const QByteArray& event)
{
    const qsizetype at = event.indexOf("data: ");
    if (at < 0)
        return {};
    return QJsonDocument::fromJson(event.mid(at + 6).trimmed()).object();
}

// Opens a stream: its head, then its opening.
struct EventStream {
    explicit EventStream(quint16 port, int receiveBuffer = 0) : connection(port, receiveBuffer)
    {
        connection.request("GET", "/events");
        head = connection.read();
        if (head.status == 200)
            opening = connection.readUntil("\n\n");
    }
    QJsonObject next() { return eventData(connection.readUntil("\n\n")); }

    HttpConnection connection;
    HttpReply head;
    QByteArray opening;
};

class EventStreamTest : public WebWall {
protected:
    // A frame `seconds` after the test's clock, in blink phase `blink`.
    void publishAt(const std::shared_ptr<const BoardState>& state, double seconds, bool blink, bool between = false)
    {
        RenderContext ctx = context();
        ctx.now += seconds / 86400.0;
        ctx.blinkOn = blink;
        server->publish(state, ctx, between);
    }
    std::shared_ptr<BoardState> copy(const BoardState& from)
    {
        auto to = std::make_shared<BoardState>();
        std::memcpy(&to->config, &from.config, sizeof from.config);
        std::memcpy(&to->counters, &from.counters, sizeof from.counters);
        to->live = from.live;
        return to;
    }
    MetricsPage metrics()
    {
        MetricsPage m;
        EXPECT_EQ(PrometheusReader().read(fetch(port, "/metrics").body, m), "");
        return m;
    }
};

TEST_F(EventStreamTest, EachNewPictureWithWhatChangedAtOnceAndTheClocksOnceASecond)
{
    auto state = publishSample(); // picture 1
    EventStream stream(port);
    ASSERT_EQ(stream.head.status, 200);
    EXPECT_EQ(stream.head.header("content-type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ(stream.head.header("cache-control"), "no-store");
    EXPECT_TRUE(stream.head.header("content-length").isEmpty()); // it lasts as long as the connection
    EXPECT_TRUE(stream.opening.startsWith("retry: 2000\n")) << stream.opening.toStdString();
    EXPECT_EQ(eventData(stream.opening), QJsonObject({{"picture", 1}, {"changed", QJsonArray()}}));

    // A confirmed status, a call and a counted cycle, announced between ticks.
    auto next = copy(*state);
    next->liveOf(3).status = StationStatus::Failure;
    next->liveOf(5).andon = AndonCall::Help;
    ++next->countersOf(5).set(CounterSet::Total).cycles;
    next->countersOf(5).events[1].time += 1.0;
    publishAt(next, 0, false, true); // picture 2
    const QJsonArray changed{QJsonObject{{"station", 3}, {"what", QJsonArray{"status"}}},
                             QJsonObject{{"station", 5}, {"what", QJsonArray{"andon", "cycle", "event"}}}};
    EXPECT_EQ(stream.next(), QJsonObject({{"picture", 2}, {"changed", changed}}));

    // The blink phase alone is no news (a round trip to the server after it,
    // so that it is pushed on its own); the next second is, with nothing changed.
    publishAt(next, 0.5, true); // picture 3
    EXPECT_EQ(metrics().value("andon_web_events_sent_total"), 1);
    publishAt(next, 1.0, false); // picture 4
    EXPECT_EQ(stream.next(), QJsonObject({{"picture", 4}, {"changed", QJsonArray()}}));

    // A station switched off is a change too; compared with the last picture
    // announced, not with the last one published.
    auto off = copy(*next);
    off->station(7).active = false;
    publishAt(off, 1.2, true); // picture 5
    EXPECT_EQ(stream.next(),
              QJsonObject({{"picture", 5},
                           {"changed", QJsonArray{QJsonObject{{"station", 7}, {"what", QJsonArray{"status"}}}}}}));

    const MetricsPage m = metrics();
    EXPECT_EQ(m.value("andon_web_event_streams"), 1);
    EXPECT_EQ(m.value("andon_web_events_sent_total"), 3);
    EXPECT_EQ(m.value("andon_web_requests_total", {{"endpoint", "event_stream"}}), 1);
}

TEST_F(EventStreamTest, FewStreamsCountedAmongTheConnectionsOpenWithoutRequests)
{
    WebServer::Options options;
    options.limits.maxConnections = 4;
    options.limits.maxStreams = 2;
    options.limits.idleMs = 300;
    options.limits.sweepMs = 10;
    startServer(options);
    auto state = publishSample();
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 2; ++i) {
        streams.push_back(std::make_unique<EventStream>(port));
        ASSERT_EQ(streams.back()->head.status, 200) << i;
    }
    // A third stream is answered 503 on a connection that stays usable.
    EventStream third(port);
    EXPECT_EQ(third.head.status, 503);
    EXPECT_EQ(third.head.header("retry-after"), "5");
    third.connection.request("GET", "/healthz");
    EXPECT_NE(third.connection.read().status, 0);
    // The streams count among the connections: two streams, this one and
    // one more fill the four; the fifth is turned away.
    HttpConnection fourth(port);
    fourth.request("GET", "/api/stations");
    EXPECT_EQ(fourth.read().status, 200);
    HttpConnection fifth(port);
    EXPECT_EQ(fifth.read().status, 503);

    // Idle connections are closed; the streams, idle as they are, stay and
    // carry the next picture.
    clock.advanceSeconds(1.0);
    EXPECT_TRUE(fourth.closedByServer());
    publishAt(state, 1.0, true);
    for (auto& s : streams)
        EXPECT_EQ(s->next().value("picture").toInt(), 2);
    const MetricsPage m = metrics();
    EXPECT_EQ(m.value("andon_web_event_streams"), 2);
    EXPECT_EQ(m.value("andon_web_refused_connections_total", {{"reason", "too_many_streams"}}), 1);

    // A stream that goes makes room for another.
    streams.pop_back();
    EXPECT_TRUE(eventually([&] { return EventStream(port).head.status == 200; }));
}

TEST_F(EventStreamTest, StreamWhoseClientStopsReadingIsCutOff)
{
    WebServer::Options options;
    options.limits.maxStreamBacklogBytes = 4096;
    startServer(options);
    auto state = publishSample();
    // Every station changes in every picture: long events.
    auto other = copy(*state);
    for (int s = 1; s <= kStations; ++s) {
        other->liveOf(s).status = StationStatus::Setup;
        other->liveOf(s).andon = AndonCall::TechnicalHelp;
    }
    EventStream lazy(port, 4096); // reads its head, then nothing more
    ASSERT_EQ(lazy.head.status, 200);
    int published = 0;
    const auto cutOff = [&] {
        return metrics().value("andon_web_refused_connections_total", {{"reason", "not_reading"}}) == 1;
    };
    EXPECT_TRUE(eventually([&] {
        // An odd number: the newest picture differs from the one before
        // the batch, so every event carries twelve stations' news (0.5 kB).
        for (int i = 0; i < 49; ++i, ++published)
            publishAt(published % 2 ? other : state, published, false);
        return cutOff();
    }));
    const MetricsPage m = metrics();
    EXPECT_EQ(m.value("andon_web_event_streams"), 0);
    // Well before the system's buffers would have filled (megabytes): the
    // events written, not the pictures published, since the server's
    // thread, below the publisher's priority, sends only the newest of
    // those that came while it waited.
    EXPECT_LT(m.value("andon_web_events_sent_total"), 1000) << published << " pictures published";
    EXPECT_EQ(EventStream(port).head.status, 200);
}

} // namespace
} // namespace webtest
