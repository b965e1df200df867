#pragma once
// Follows the plant's broker from a thread of its own: subscribes to ROOT/#
// with QoS 1 and hands every message to the PlantFeed. A new clean session
// at each connection: the broker then sends every retained status and state
// again, which is the whole plant as it stands. Every few seconds it sends
// a probe on ROOT/_plant/CLIENT_ID/probe and counts its return, so /healthz
// can tell messages flow through the broker even while every board is
// quiet. Reconnects with the board publisher's pauses.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plant/plant_settings.h"
#include "plant/reconnect_pause.h"

struct mosquitto;
struct mosquitto_message;

namespace andon {

class PlantFeed;

class PlantSubscriber {
public:
    static constexpr int kProbeEveryMs = 5000;

    PlantSubscriber(PlantFeed& feed, MqttSettings settings, QString root);
    ~PlantSubscriber(); // stop()

    void start();
    void stop(); // idempotent
    QString statusText() const;

private:
    void run();
    bool connectBroker();
    void dropConnection(const QString& why);
    void setStatus(const QString& text);
    bool waitFor(int ms);

    static void onConnect(struct mosquitto*, void* self, int rc);
    static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message* m);

    PlantFeed& feed_;
    MqttSettings settings_;
    QString root_;
    std::string probeTopic_;

    std::thread thread_;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;

    // The subscriber's thread only.
    struct mosquitto* mosq_ = nullptr;
    bool accepted_ = false; // CONNACK accepted, not yet acted on
    QString refusal_;
    bool sessionUp_ = false;
    int64_t connectStartedMs_ = 0;
    int64_t nextAttemptMs_ = 0;
    int64_t nextProbeMs_ = 0;
    ReconnectPause pause_;

    mutable std::mutex statusMutex_;
    QString status_; // under statusMutex_
};

} // namespace andon
