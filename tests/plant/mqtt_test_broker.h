#pragma once
// A real mosquitto broker on a free localhost port, with persistence so that
// a subscriber's session and its queued messages outlive a broker restart,
// and a subscriber that records every message it gets.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace andon::test {

class TestBroker {
public:
    TestBroker();
    ~TestBroker();
    // The broker program; empty when it is not installed.
    static QString program();
    bool start(); // on the port chosen at construction (the same after a restart)
    void stop();  // SIGTERM: the broker saves its persistence file
    bool running() const;
    int port() const { return port_; }
    QString log() const;
    // Extra lines of mosquitto.conf (before start()).
    void addConfig(const QString& lines) { extra_ += lines + QLatin1Char('\n'); }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    int port_ = 0;
    QString extra_;
    long pid_ = -1;
};

// A TCP relay between a client and the broker on a free localhost port, on
// a thread of its own with plain sockets: a network between board and broker
// that can hold back everything the broker says (its acknowledgements among
// it) and break every connection.
class TestRelay {
public:
    explicit TestRelay(int brokerPort) : brokerPort_(brokerPort) {}
    ~TestRelay();
    // On a free port, or on `port` (the one it had, to start again after stop()).
    bool start(int port = 0);
    // The relay killed: its port closed and every connection with it, both
    // sides at once, whatever was on its way.
    void stop();
    int port() const { return port_; }
    // While held, what the broker sends stays unread in the relay's sockets;
    // released, it flows again on the connections still open.
    void holdReplies(bool hold);
    // Closes every open connection, dropping whatever was held on it; new
    // connections pass. Returns once they are closed.
    void cutConnections();
    int connectionsAccepted() const { return accepted_.load(); }

private:
    void run();
    void wake();

    int brokerPort_;
    int port_ = 0;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> holding_{false};
    std::atomic<int> cutsAsked_{0};
    std::atomic<int> cutsDone_{0};
    std::atomic<int> accepted_{0};
};

struct Message {
    std::string topic;
    QByteArray payload;
    bool retained = false;
};

class TestSubscriber {
public:
    // A persistent session (clean_session false) under `clientId`.
    TestSubscriber(int port, const std::string& clientId, const std::string& filter);
    ~TestSubscriber();
    // Connected and subscribed (the broker has acknowledged the subscription).
    bool connected() const;
    bool waitConnected(std::chrono::milliseconds limit);
    std::vector<Message> messages() const;
    std::vector<Message> on(const std::string& topic) const;
    // Waits until `done(messages)` holds or the limit passes; returns whether it held.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& done, std::chrono::milliseconds limit) const;
    // Publishes a marker on a topic of this subscriber's own and waits for
    // it to come back. The broker queues a client's messages in order, so
    // once it is back, everything the broker had for this subscriber before
    // has arrived (the retained messages of the subscription among it), and
    // the broker has had the subscriber's acknowledgements of them. A test
    // shows that something does not come by syncing after it.
    bool sync(std::chrono::milliseconds limit);
    void clear();

private:
    static void onConnect(struct mosquitto*, void* self, int rc);
    static void onDisconnect(struct mosquitto*, void* self, int rc);
    static void onSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message* m);

    struct mosquitto* mosq_ = nullptr;
    std::string filter_;
    std::string markerTopic_;
    mutable std::mutex m_;
    bool connected_ = false;
    std::vector<Message> messages_;
    int markersSent_ = 0; // the test's thread only
    int newestMarker_ = 0;
};

} // namespace andon::test
