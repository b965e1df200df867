#pragma once
// Publishes the board to an MQTT broker from a thread of its own:
//   PREFIX/status            retained, "online"; "offline" as the will and on a clean end
//   PREFIX/station/N/state   retained, on every change of status, call or lamps,
//                            and every 10 s while anything else changes
//   PREFIX/station/N/event   QoS 1, each entry of the event log as it is added
//   PREFIX/link              retained, the concentrator link
// The event log is the source of truth: the publisher keeps what the broker
// has acknowledged per station (mqtt_delivered.dat) and after a reconnect or
// a restart publishes every later entry, in order. Its books are a
// DeliveryLedger and a RetainedTopic per retained topic; this class drives
// the library around them. It reads the board only
// through snapshots, so neither the engine nor the display ever waits for
// the network.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plant/delivered_events.h"
#include "plant/delivery_ledger.h"
#include "plant/mqtt_health.h"
#include "plant/plant_settings.h"
#include "plant/reconnect_pause.h"

struct mosquitto;

namespace andon {

class Board;
struct BoardState;

class MqttPublisher {
public:
    struct Options {
        // Where the delivered stamps are kept; empty: beside the program.
        QString deliveredPath;
        // How often the board is looked at for news.
        int pollMs = 100;
        // A state that changes in nothing but its figures is republished this often.
        int stateRefreshSeconds = 10;
        // The reconnect pauses' jitter (uniform in [0, 1)); empty: random.
        ReconnectPause::UniformSource random;
    };

    MqttPublisher(Board& board, MqttSettings settings);
    MqttPublisher(Board& board, MqttSettings settings, Options options);
    ~MqttPublisher(); // stop()

    // Reads (or, the first time, starts) the delivered stamps. Call after the
    // counters are loaded and before anything is logged: on the very first
    // run the history already in the log is not published, only what follows.
    void prepare();
    // Starts the thread; does nothing when the settings turned MQTT off.
    void start();
    // Publishes what is still new, waits briefly for the broker's
    // acknowledgements, says "offline" and disconnects. Idempotent.
    void stop();

    bool enabled() const { return settings_.enabled; }
    // One line for the status bar: off, the settings error, connected, or why not.
    QString statusText() const;

    struct Counts {
        int64_t eventsPublished = 0; // handed to the broker (again after a reconnect)
        int64_t eventsAcknowledged = 0;
        int64_t statesPublished = 0;
        int64_t connects = 0;
        int64_t connectionsFailed = 0; // lost, refused, or never made
    };
    Counts counts() const;
    // The delivery's health for /metrics and /healthz; takes the publisher's
    // own lock for a copy, never the board's.
    MqttHealth health() const;
    bool connected() const { return connected_.load(); }
    // The stamps the broker has acknowledged so far.
    DeliveredStamps delivered() const;

private:
    void run();
    bool connectBroker();
    void dropConnection(const QString& why);
    void onConnected();
    void onSettled(); // the connection has held past the quick-drop window
    void pump(bool final);
    void publishStates(const BoardState& snap, bool final);
    bool publish(const std::string& topic, const QByteArray& payload, bool retain, int* mid = nullptr);
    void acknowledged(int mid);
    void saveStamps(bool force);
    // The backlog per station while no session runs (the pump counts it
    // while one does), at most once a second.
    void countBacklogWhileAway();
    void countBacklog(const BoardState& snap); // mutex_ held
    void setStatus(const QString& text);
    std::string topic(const QString& rest) const;
    bool waitFor(int ms); // false once stopping

    static void onConnectCallback(struct mosquitto*, void* self, int rc);
    static void onDisconnectCallback(struct mosquitto*, void* self, int rc);
    static void onPublishCallback(struct mosquitto*, void* self, int mid);
    static void onLogCallback(struct mosquitto*, void* self, int level, const char* text);
    QString reasonOf(int rc) const;

    Board& board_;
    MqttSettings settings_;
    Options options_;
    QString deliveredPath_;

    std::thread thread_;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    bool prepared_ = false;

    // Publisher thread only.
    struct mosquitto* mosq_ = nullptr;
    bool sessionUp_ = false; // CONNACK accepted
    QString refusal_;        // CONNACK refused, and why
    bool accepted_ = false;  // CONNACK accepted, not yet acted on
    bool failing_ = false;   // the last attempt failed; the status says why
    int64_t connectStartedMs_ = 0;
    int64_t nextAttemptMs_ = 0;
    ReconnectPause pause_;
    int64_t acceptedMs_ = 0; // when the broker accepted this connection
    bool settled_ = false;   // this connection has outlived the quick-drop window
    int quickDrops_ = 0;     // connections in a row lost soon after they were accepted
    QString libraryErrors_;  // what the library logged as errors during this connection
    PerStation<RetainedTopic> states_;
    RetainedTopic link_;
    int64_t stampsSavedMs_ = 0;
    int64_t backlogCountedMs_ = 0;
    QString lastSaveError_;

    // Guards what other threads read. The ledger changes on the publisher
    // thread only, in the pump and in the library's acknowledgement callback.
    mutable std::mutex mutex_;
    DeliveryLedger ledger_;
    QString status_;
    int64_t statesPublished_ = 0;
    int64_t connects_ = 0;
    int64_t connectionsFailed_ = 0;
    MqttState state_ = MqttState::Off;
    double lastAckTime_ = 0.0;
    PerStation<int32_t> backlog_ = MqttHealth::unknownBacklog();
    std::atomic<bool> connected_{false};
};

} // namespace andon
