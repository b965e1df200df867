/*
 * Runs a libmosquitto client on a thread of its own, driving it with mosquitto_loop inside a loop
 * that also connects, reconnects after ReconnectPause delays, subscribes and sends probes. The
 * callbacks run inside mosquitto_loop on that same thread. They only set accepted_ or refusal_, or
 * pass messages on to the feed, and run acts on those flags once the loop call returns. stop sets
 * stopping_ under waitMutex_, wakes waitFor and joins the thread. The status text is shared under
 * statusMutex_ and printed to stderr only when it changes.
 */
#include "plantview/plant_subscriber.h"

#include "plant/mqtt_client_setup.h"
#include "plantview/plant_feed.h"
#include "support/clock.h"
#include "support/thread_timing.h"

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>

namespace andon {

namespace {
// The keep-alive passed to mosquitto_connect_async.
constexpr int kKeepAliveSeconds = 30;
// A session whose CONNACK has not been accepted this long after connecting is dropped and retried.
constexpr int kConnectTimeoutMs = 10000;
// Each mosquitto_loop waits at most this long, so stopping_, the connect timeout and probes are
// checked at least this often.
constexpr int kLoopMs = 100;
// Library initialisation happens once per process, however many subscribers start.
std::once_flag libraryInit;
} // namespace

PlantSubscriber::PlantSubscriber(PlantFeed& feed, MqttSettings settings, QString root)
    : feed_(feed), settings_(std::move(settings)), root_(std::move(root))
{
    // E.g. root "andon" and client id "p1" give "andon/_plant/p1/probe"; it lies under ROOT/#, so
    // the subscription brings it back.
    probeTopic_ = (root_ + QLatin1Char('/') + kPlantOwnLevel + QLatin1Char('/') + settings_.clientId +
                   QStringLiteral("/probe"))
                      .toStdString();
}

PlantSubscriber::~PlantSubscriber() { stop(); }

void PlantSubscriber::start()
{
    // A second start, or a start with disabled settings, does nothing.
    if (started_ || !settings_.enabled)
        return;
    started_ = true;
    for (const QString& w : settings_.warnings)
        std::fprintf(stderr, "andon-plant: [mqtt]: %s\n", w.toLocal8Bit().constData());
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
    thread_ = std::thread([this] { run(); });
}

void PlantSubscriber::stop()
{
    if (!started_)
        return;
    {
        // Set under waitMutex_ so a waitFor between checking its predicate and sleeping cannot
        // miss the notify.
        std::lock_guard lk(waitMutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    started_ = false;
}

QString PlantSubscriber::statusText() const
{
    std::lock_guard lk(statusMutex_);
    return status_;
}

void PlantSubscriber::setStatus(const QString& text)
{
    {
        std::lock_guard lk(statusMutex_);
        if (status_ == text)
            return;
        status_ = text;
    }
    std::fprintf(stderr, "andon-plant: %s\n", text.toLocal8Bit().constData());
}

bool PlantSubscriber::waitFor(int ms)
{
    std::unique_lock lk(waitMutex_);
    // At least 1 ms, so a zero or negative wait still sleeps; returns false once stopping.
    wake_.wait_for(lk, std::chrono::milliseconds(std::max(ms, 1)), [this] { return stopping_.load(); });
    return !stopping_.load();
}

void PlantSubscriber::run()
{
    nameThisThread("andon-plant-mqtt");
    while (!stopping_.load()) {
        if (!mosq_) {
            const int64_t now = monotonicMs();
            if (now < nextAttemptMs_) {
                // Sleeps until the next attempt, at most 1 s per pass, then goes round the loop
                // again.
                waitFor(static_cast<int>(std::min<int64_t>(nextAttemptMs_ - now, 1000)));
                continue;
            }
            // A failed connect has already scheduled the next attempt through dropConnection.
            if (!connectBroker())
                continue;
        }
        const int rc = mosquitto_loop(mosq_, kLoopMs, 1);
        // Checked before rc: onConnect set it during this loop call, and a refusal replaces the
        // generic error.
        if (!refusal_.isEmpty()) {
            const QString why = refusal_;
            refusal_.clear();
            dropConnection(why);
            continue;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            dropConnection(rc == MOSQ_ERR_CONN_LOST ? QStringLiteral("połączenie przerwane")
                                                    : QString::fromUtf8(mosquitto_strerror(rc)));
            continue;
        }
        // The subscription is made here rather than in onConnect, after mosquitto_loop has
        // returned.
        if (accepted_) {
            accepted_ = false;
            sessionUp_ = true;
            pause_.reset();
            // Subscribed once the broker has accepted: everything retained
            // under the root comes first.
            const std::string filter = (root_ + QStringLiteral("/#")).toStdString();
            mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1);
            // 0 makes the first probe go out on this same pass.
            nextProbeMs_ = 0;
            feed_.setConnected(true);
            setStatus(QStringLiteral("MQTT: połączono z %1:%2, czytam %3/#")
                          .arg(settings_.host)
                          .arg(settings_.port)
                          .arg(root_));
        }
        // Until a CONNACK is accepted, no probe is sent; the wait is limited by kConnectTimeoutMs
        // from connectStartedMs_.
        if (!sessionUp_) {
            if (monotonicMs() - connectStartedMs_ > kConnectTimeoutMs)
                dropConnection(QStringLiteral("broker nie odpowiada"));
            continue;
        }
        if (monotonicMs() >= nextProbeMs_) {
            nextProbeMs_ = monotonicMs() + kProbeEveryMs;
            // Empty payload, QoS 0, not retained, so the probe leaves nothing behind on the
            // broker.
            mosquitto_publish(mosq_, nullptr, probeTopic_.c_str(), 0, nullptr, 0, false);
        }
    }
    if (mosq_) {
        // One short loop after disconnect gives the DISCONNECT a chance to go out before the
        // client is destroyed.
        mosquitto_disconnect(mosq_);
        mosquitto_loop(mosq_, 50, 1);
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    feed_.setConnected(false);
}

bool PlantSubscriber::connectBroker()
{
    setStatus(QStringLiteral("MQTT: łączenie z %1:%2").arg(settings_.host).arg(settings_.port));
    // A clean session each time, with this as the userdata the static callbacks cast back.
    mosq_ = mosquitto_new(settings_.clientId.toUtf8().constData(), true, this);
    if (!mosq_) {
        dropConnection(QStringLiteral("brak pamięci"));
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &PlantSubscriber::onConnect);
    mosquitto_message_callback_set(mosq_, &PlantSubscriber::onMessage);
    if (const int rc = setUpMqttClient(mosq_, settings_); rc != MOSQ_ERR_SUCCESS) {
        dropConnection(QStringLiteral("TLS: ") + QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    // The connect timeout counts from here.
    connectStartedMs_ = monotonicMs();
    const int rc =
        mosquitto_connect_async(mosq_, settings_.host.toUtf8().constData(), settings_.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        dropConnection(rc == MOSQ_ERR_EAI ? QStringLiteral("nieznany host") : QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    return true;
}

void PlantSubscriber::dropConnection(const QString& why)
{
    // Destroyed without a disconnect; the session is abandoned and a new client is made on the
    // next attempt.
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    sessionUp_ = false;
    accepted_ = false;
    feed_.setConnected(false);
    // pause_ supplies the delay before the next attempt; it is reset only after a session has been
    // accepted.
    nextAttemptMs_ = monotonicMs() + pause_.nextMs();
    setStatus(
        QStringLiteral("MQTT: brak połączenia z %1:%2 (%3), ponawiam").arg(settings_.host).arg(settings_.port).arg(why));
}

void PlantSubscriber::onConnect(struct mosquitto*, void* self, int rc)
{
    auto* p = static_cast<PlantSubscriber*>(self);
    // A non-zero rc is the broker's CONNACK refusal; run drops the connection with this text.
    if (rc != 0) {
        p->refusal_ = QStringLiteral("broker odmówił: ") + QString::fromUtf8(mosquitto_connack_string(rc));
        return;
    }
    p->accepted_ = true; // acted on once mosquitto_loop() has returned
}

void PlantSubscriber::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* m)
{
    auto* p = static_cast<PlantSubscriber*>(self);
    if (!m || !m->topic)
        return;
    // The probe is matched by its exact topic and only counted, never applied to the model.
    if (p->probeTopic_ == m->topic) {
        p->feed_.probeReturned();
        return;
    }
    p->feed_.apply(QByteArray(m->topic),
                   QByteArray(static_cast<const char*>(m->payload), m->payloadlen > 0 ? m->payloadlen : 0));
}

} // namespace andon
