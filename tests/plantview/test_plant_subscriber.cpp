// andon-plant's subscriber against a real mosquitto: it takes the plant's
// retained statuses and states when it connects, follows what comes after,
// sees its probe come back, and after the broker's restart has the plant
// again from the retained messages.
#include "plant/mqtt_test_broker.h"

#include "plantview/plant_feed.h"
#include "plantview/plant_subscriber.h"

#include <QElapsedTimer>
#include <QThread>

#include <mosquitto.h>

#include <gtest/gtest.h>

namespace {
using namespace andon;
using namespace andon::test;

constexpr int kDeadlineMs = 20000;

bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kDeadlineMs)
            return false;
        QThread::msleep(10); // the subscriber's thread and the broker: nothing here to wait on
    }
    return true;
}

// Publishes as a board would, one message at a time, waiting for each to go out.
class BoardStandIn {
public:
    explicit BoardStandIn(int port)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new("stand-in", true, nullptr);
        connected_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS;
    }
    ~BoardStandIn()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_destroy(mosq_);
    }
    bool connected() const { return connected_; }
    void publish(const char* topic, const QByteArray& payload)
    {
        int mid = 0;
        ASSERT_EQ(mosquitto_publish(mosq_, &mid, topic, static_cast<int>(payload.size()), payload.constData(), 1, true),
                  MOSQ_ERR_SUCCESS);
        // Until the broker has acknowledged it (QoS 1).
        for (int i = 0; i < 100 && mosquitto_want_write(mosq_); ++i)
            mosquitto_loop(mosq_, 10, 1);
        for (int i = 0; i < 20; ++i)
            mosquitto_loop(mosq_, 10, 1);
    }

private:
    struct mosquitto* mosq_ = nullptr;
    bool connected_ = false;
};

QByteArray state(int station, const char* status)
{
    return QStringLiteral(R"({"station":%1,"name":"S%1","short":"S%1","status":"%2","andon":"none"})")
        .arg(station)
        .arg(QLatin1String(status))
        .toUtf8();
}

TEST(PlantSubscriber, TakesTheRetainedPlantFollowsItAndComesBackAfterTheBroker)
{
    if (TestBroker::program().isEmpty())
        GTEST_SKIP() << "mosquitto is not installed (tools/board.sh test installs it)";
    TestBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    {
        BoardStandIn board(broker.port());
        ASSERT_TRUE(board.connected());
        board.publish("andon/h1/l1/status", "online");
        board.publish("andon/h1/l1/station/1/state", state(1, "work"));
        board.publish("elsewhere/l9/status", "online"); // not below the root
    }

    PlantFeed feed{PlantModel(QStringLiteral("andon"))};
    MqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.clientId = QStringLiteral("plant-test");
    PlantSubscriber subscriber(feed, settings, QStringLiteral("andon"));
    subscriber.start();
    const auto statusOf = [&](const char* board, int station) {
        return feed.read([&](const PlantModel& m) {
            const BoardView* b = m.board(QString::fromLatin1(board));
            if (!b || !b->stations.count(station))
                return QString();
            return b->stations.at(station).state.value(QStringLiteral("status")).toString();
        });
    };
    ASSERT_TRUE(waitUntil([&] { return statusOf("andon/h1/l1", 1) == u"work"; }));
    EXPECT_TRUE(feed.connected());
    EXPECT_EQ(feed.read([](const PlantModel& m) { return m.boards().size(); }), 1u);
    ASSERT_TRUE(waitUntil([&] { return feed.lastProbe() > 0; })); // messages flow

    // What comes after, live.
    {
        BoardStandIn board(broker.port());
        board.publish("andon/h1/l1/station/1/state", state(1, "failure"));
    }
    ASSERT_TRUE(waitUntil([&] { return statusOf("andon/h1/l1", 1) == u"failure"; }));

    // The broker away: the plant view says so; back, it has the plant again.
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !feed.connected(); }));
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(waitUntil([&] { return feed.connected(); }));
    EXPECT_EQ(statusOf("andon/h1/l1", 1), QStringLiteral("failure"));
    EXPECT_TRUE(subscriber.statusText().contains(QStringLiteral("połączono")));
    subscriber.stop();
    EXPECT_FALSE(feed.connected());
}

} // namespace
