#include "plant/mqtt_publisher.h"

#include "support/app_folder.h"
#include "board/board.h"
#include "support/clock.h"
#include "plant/mqtt_client_setup.h"
#include "plant/payloads.h"

#include <mosquitto.h>

#include <QFile>

#include <QtGlobal>
#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace andon {

namespace {
constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
constexpr int kConnectTimeoutMs = 10000;
// A connection lost this soon after the broker accepted it, several times
// in a row, is most likely thrown off by another client with the same id.
constexpr int kQuickDropWindowMs = 5000;
constexpr int kQuickDropsReported = 3;
// Acknowledged stamps are written at most this often during a burst; a
// single event is written as soon as it is acknowledged.
constexpr int kStampSaveSpacingMs = 100;
constexpr int kFinalAckWaitMs = 2000;

std::once_flag libraryInit;

} // namespace

// The library's own words (OpenSSL's among them) follow the code's meaning:
// "błąd TLS" alone does not say which certificate failed.
QString MqttPublisher::reasonOf(int rc) const
{
    QString why;
    switch (rc) {
    case MOSQ_ERR_EAI: why = QStringLiteral("nieznany host"); break;
    case MOSQ_ERR_ERRNO: why = QString::fromLocal8Bit(std::strerror(errno)); break;
    case MOSQ_ERR_CONN_LOST: why = QStringLiteral("połączenie przerwane"); break;
    case MOSQ_ERR_TLS: why = QStringLiteral("błąd TLS"); break;
    default: why = QString::fromUtf8(mosquitto_strerror(rc)); break;
    }
    if (!libraryErrors_.isEmpty() && !sessionUp_)
        why += QStringLiteral(": ") + libraryErrors_;
    return why;
}

const char* mqttStateName(MqttState s)
{
    switch (s) {
    case MqttState::Off: return "off";
    case MqttState::Misconfigured: return "misconfigured";
    case MqttState::Connecting: return "connecting";
    case MqttState::Connected: return "connected";
    case MqttState::Disconnected: return "disconnected";
    }
    return "off";
}

MqttPublisher::MqttPublisher(Board& board, MqttSettings settings) : MqttPublisher(board, std::move(settings), Options{})
{
}

MqttPublisher::MqttPublisher(Board& board, MqttSettings settings, Options options)
    : board_(board), settings_(std::move(settings)), options_(std::move(options)), pause_(options_.random)
{
    deliveredPath_ = options_.deliveredPath.isEmpty() ? appFolder() + kDeliveredEventsFile : options_.deliveredPath;
    if (!settings_.error.isEmpty()) {
        setStatus(QStringLiteral("MQTT: ") + settings_.error);
        state_ = MqttState::Misconfigured;
    } else if (!settings_.enabled) {
        status_.clear();
    } else {
        status_ = QStringLiteral("MQTT: łączenie z %1:%2").arg(settings_.host).arg(settings_.port);
        state_ = MqttState::Connecting;
    }
}

MqttPublisher::~MqttPublisher() { stop(); }

void MqttPublisher::prepare()
{
    if (!settings_.enabled || prepared_)
        return;
    prepared_ = true;
    DeliveredStamps stamps{};
    if (!loadDeliveredStamps(deliveredPath_, stamps)) {
        // The first run with a broker: what the log holds already is history
        // the plant never asked for; publish from here on.
        const std::unique_ptr<BoardState> snap = board_.snapshot();
        for (int s = 1; s <= kStations; ++s)
            stamps[static_cast<size_t>(s)] = newestStamp(snap->countersOf(s).events);
        QString error;
        if (!saveDeliveredStamps(deliveredPath_, stamps, &error))
            std::fprintf(stderr, "andon-board: MQTT: %s\n", error.toLocal8Bit().constData());
    }
    std::lock_guard<std::mutex> lk(mutex_);
    ledger_ = DeliveryLedger(stamps);
}

void MqttPublisher::start()
{
    if (!settings_.enabled || started_)
        return;
    prepare();
    started_ = true;
    for (const QString& w : settings_.warnings)
        std::fprintf(stderr, "andon-board: andon.ini [mqtt]: %s\n", w.toLocal8Bit().constData());
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
    thread_ = std::thread([this] { run(); });
}

void MqttPublisher::stop()
{
    if (!started_)
        return;
    {
        std::lock_guard<std::mutex> lk(waitMutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    started_ = false;
}

QString MqttPublisher::statusText() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return status_;
}

MqttPublisher::Counts MqttPublisher::counts() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return {ledger_.eventsPublished(), ledger_.eventsAcknowledged(), statesPublished_, connects_, connectionsFailed_};
}

MqttHealth MqttPublisher::health() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    MqttHealth h;
    h.state = state_;
    h.eventsPublished = ledger_.eventsPublished();
    h.eventsAcknowledged = ledger_.eventsAcknowledged();
    h.reconnects = std::max<int64_t>(connects_ - 1, 0);
    h.lastAckTime = lastAckTime_;
    h.backlog = backlog_;
    return h;
}

DeliveredStamps MqttPublisher::delivered() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return ledger_.delivered();
}

void MqttPublisher::setStatus(const QString& text)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (status_ == text)
            return;
        status_ = text;
    }
    std::fprintf(stderr, "andon-board: %s\n", text.toLocal8Bit().constData());
}

std::string MqttPublisher::topic(const QString& rest) const
{
    return (settings_.prefix + QLatin1Char('/') + rest).toStdString();
}

bool MqttPublisher::waitFor(int ms)
{
    std::unique_lock<std::mutex> lk(waitMutex_);
    wake_.wait_for(lk, std::chrono::milliseconds(std::max(ms, 1)), [this] { return stopping_.load(); });
    return !stopping_.load();
}

// ---- the publisher's thread --------------------------------------------------------

void MqttPublisher::run()
{
#if defined(Q_OS_LINUX)
    // A background job: when the cores are busy the wall and the engine go first.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
    while (!stopping_.load()) {
        if (!sessionUp_)
            countBacklogWhileAway();
        if (!mosq_) {
            const int64_t now = monotonicMs();
            if (now < nextAttemptMs_) {
                waitFor(static_cast<int>(std::min<int64_t>(nextAttemptMs_ - now, 1000)));
                continue;
            }
            if (!connectBroker())
                continue;
        }
        const int rc = mosquitto_loop(mosq_, options_.pollMs, 1);
        if (!refusal_.isEmpty()) { // the broker's own reason says more than the library's
            dropConnection(refusal_);
            refusal_.clear();
            continue;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            dropConnection(reasonOf(rc));
            continue;
        }
        if (accepted_) {
            accepted_ = false;
            onConnected();
        }
        if (!sessionUp_) {
            if (monotonicMs() - connectStartedMs_ > kConnectTimeoutMs)
                dropConnection(QStringLiteral("broker nie odpowiada"));
            continue;
        }
        if (!settled_ && monotonicMs() - acceptedMs_ >= kQuickDropWindowMs)
            onSettled();
        pump(false);
        saveStamps(false);
    }

    // A clean end: what is new still goes out, the broker gets a moment to
    // acknowledge it, and the board says it is offline (the will is only for
    // an unclean end).
    if (mosq_ && sessionUp_) {
        pump(true);
        const int64_t deadline = monotonicMs() + kFinalAckWaitMs;
        auto anyInFlight = [this] {
            std::lock_guard<std::mutex> lk(mutex_);
            return ledger_.anyInFlight();
        };
        while (mosq_ && anyInFlight() && monotonicMs() < deadline) {
            if (mosquitto_loop(mosq_, 50, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
        int mid = 0;
        if (mosq_ && publish(topic(QStringLiteral("status")), QByteArrayLiteral("offline"), true, &mid)) {
            while (mosquitto_want_write(mosq_) && monotonicMs() < deadline + 500) {
                if (mosquitto_loop(mosq_, 50, 1) != MOSQ_ERR_SUCCESS)
                    break;
            }
            mosquitto_disconnect(mosq_);
            mosquitto_loop(mosq_, 50, 1);
        }
    }
    saveStamps(true);
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    connected_.store(false);
}

bool MqttPublisher::connectBroker()
{
    // While it fails, the status keeps saying why, so that a broker away for
    // hours says so once rather than at every attempt.
    if (!failing_)
        setStatus(QStringLiteral("MQTT: łączenie z %1:%2").arg(settings_.host).arg(settings_.port));
    // A new client for each connection: nothing of an old session is resent
    // behind the publisher's back; what was not acknowledged is published
    // again from the log.
    mosq_ = mosquitto_new(settings_.clientId.toUtf8().constData(), true, this);
    if (!mosq_) {
        dropConnection(QStringLiteral("brak pamięci"));
        return false;
    }
    mosquitto_max_inflight_messages_set(mosq_, 100);
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::onConnectCallback);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::onDisconnectCallback);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::onPublishCallback);
    mosquitto_log_callback_set(mosq_, &MqttPublisher::onLogCallback);
    libraryErrors_.clear();
    const std::string statusTopic = topic(QStringLiteral("status"));
    mosquitto_will_set(mosq_, statusTopic.c_str(), 7, "offline", kQos, true);
    if (const int rc = setUpMqttClient(mosq_, settings_); rc != MOSQ_ERR_SUCCESS) {
        dropConnection(QStringLiteral("TLS: ") + reasonOf(rc));
        return false;
    }
    connectStartedMs_ = monotonicMs();
    const int rc =
        mosquitto_connect_async(mosq_, settings_.host.toUtf8().constData(), settings_.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        dropConnection(reasonOf(rc));
        return false;
    }
    return true;
}

void MqttPublisher::dropConnection(const QString& reason)
{
    // Accepted, and lost before it settled (the acceptance may have come in
    // the very read that found the connection gone).
    const bool accepted = sessionUp_ || accepted_;
    if (accepted && !settled_)
        ++quickDrops_;
    QString why = reason;
    if (quickDrops_ >= kQuickDropsReported)
        why = QStringLiteral("połączenie z brokerem zrywane zaraz po przyjęciu: client_id %1 w użyciu?")
                  .arg(settings_.clientId);
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    sessionUp_ = false;
    accepted_ = false;
    connected_.store(false);
    {
        std::lock_guard<std::mutex> lk(mutex_);
        ledger_.connectionLost();
        ++connectionsFailed_;
        state_ = MqttState::Disconnected;
    }
    settled_ = false;
    nextAttemptMs_ = monotonicMs() + pause_.nextMs();
    failing_ = true;
    setStatus(QStringLiteral("MQTT: brak połączenia z %1:%2 (%3), ponawiam")
                  .arg(settings_.host)
                  .arg(settings_.port)
                  .arg(why));
}

void MqttPublisher::onConnectCallback(struct mosquitto*, void* self, int rc)
{
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        // Refused (bad login, not authorised): try again later, as the
        // broker's settings may change.
        // Dropped once mosquitto_loop() has returned, never inside it.
        p->refusal_ = QStringLiteral("broker odmówił: ") + QString::fromUtf8(mosquitto_connack_string(rc));
        return;
    }
    // Published once mosquitto_loop() has returned: publishing from inside
    // its callback takes the library's locks in another order.
    p->accepted_ = true;
}

void MqttPublisher::onDisconnectCallback(struct mosquitto*, void*, int)
{
    // mosquitto_loop() then reports the lost connection; it is dropped there.
}

void MqttPublisher::onPublishCallback(struct mosquitto*, void* self, int mid)
{
    static_cast<MqttPublisher*>(self)->acknowledged(mid);
}

void MqttPublisher::onLogCallback(struct mosquitto*, void* self, int level, const char* text)
{
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) || !text)
        return;
    QString& errors = static_cast<MqttPublisher*>(self)->libraryErrors_;
    QString line = QString::fromUtf8(text).trimmed();
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    static const QString openSsl = QStringLiteral("OpenSSL Error[");
    if (line.startsWith(openSsl)) {
        const qsizetype colon = line.indexOf(QStringLiteral("]: "));
        if (colon > 0)
            line = QStringLiteral("OpenSSL: ") + line.mid(colon + 3);
    }
    if (errors.size() < 400 && !errors.contains(line))
        errors += (errors.isEmpty() ? QString() : QStringLiteral("; ")) + line;
}

void MqttPublisher::onConnected()
{
    sessionUp_ = true;
    acceptedMs_ = monotonicMs();
    connected_.store(true);
    {
        std::lock_guard<std::mutex> lk(mutex_);
        ++connects_;
        state_ = MqttState::Connected;
    }
    publish(topic(QStringLiteral("status")), QByteArrayLiteral("online"), true);
    // The birth's details beside it: `status` itself stays the plain word
    // consumers already match on.
    publish(topic(QStringLiteral("board")), compactJson(boardInfo()), true);
    for (RetainedTopic& t : states_)
        t.forget();
    link_.forget();
    // While connections keep being thrown off, the status keeps saying why
    // until one holds.
    if (quickDrops_ < kQuickDropsReported) {
        failing_ = false;
        setStatus(QStringLiteral("MQTT: połączono z %1:%2").arg(settings_.host).arg(settings_.port));
    }
}

void MqttPublisher::onSettled()
{
    settled_ = true;
    pause_.reset();
    if (quickDrops_ >= kQuickDropsReported) {
        failing_ = false;
        setStatus(QStringLiteral("MQTT: połączono z %1:%2").arg(settings_.host).arg(settings_.port));
    }
    quickDrops_ = 0;
}

bool MqttPublisher::publish(const std::string& t, const QByteArray& payload, bool retain, int* mid)
{
    if (!mosq_)
        return false;
    const int rc = mosquitto_publish(mosq_, mid, t.c_str(), static_cast<int>(payload.size()),
                                     payload.isEmpty() ? nullptr : payload.constData(), kQos, retain);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::pump(bool final)
{
    const std::unique_ptr<BoardState> snap = board_.snapshot();
    for (int s = 1; s <= kStations && mosq_; ++s) {
        const EventList& log = snap->countersOf(s).events;
        if (!snap->station(s).active) {
            std::lock_guard<std::mutex> lk(mutex_);
            ledger_.skipInactive(s, log);
            continue;
        }
        std::vector<PendingEvent> due;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            due = ledger_.due(s, log);
        }
        const std::string eventTopic = topic(QStringLiteral("station/%1/event").arg(s));
        const EventNumbering numbering = eventNumbering(snap->countersOf(s));
        for (const PendingEvent& p : due) {
            if (snap->handOutSeq(s, numbering, p.position) == 0) {
                // Its number is not yet safe on the disk: it and those after
                // it wait for the board's next reservation, in order.
                if (numbering.seqAt(p.position) != 0)
                    break;
                continue; // an old entry left without a number: nothing could tell a repeat of it
            }
            int mid = 0;
            if (!publish(eventTopic, compactJson(eventObject(*snap, s, p.position, settings_.prefix)), false, &mid))
                break; // the connection is going; the loop drops it and the log keeps the rest
            std::lock_guard<std::mutex> lk(mutex_);
            ledger_.published(s, p.stamp, mid);
        }
    }
    {
        std::lock_guard<std::mutex> lk(mutex_);
        countBacklog(*snap);
    }
    publishStates(*snap, final);
}

void MqttPublisher::publishStates(const BoardState& snap, bool final)
{
    const int64_t now = monotonicMs();
    const int64_t refreshMs = static_cast<int64_t>(options_.stateRefreshSeconds) * 1000;
    int published = 0;
    for (int s = 1; s <= kStations && mosq_; ++s) {
        RetainedTopic& state = states_[static_cast<size_t>(s)];
        const std::string stateTopic = topic(QStringLiteral("station/%1/state").arg(s));
        if (!snap.station(s).active) {
            if (state.removalDue() && publish(stateTopic, QByteArray(), true))
                state.removed();
            continue;
        }
        // Status, call and lamps: a change in them goes out at once.
        const StationLive& live = snap.liveOf(s);
        const char keyChars[] = {static_cast<char>('0' + index(live.status)),
                                 static_cast<char>('0' + static_cast<int>(live.andon)), live.redLamp ? 'R' : '-',
                                 live.yellowLamp ? 'Y' : '-', live.greenLamp ? 'G' : '-'};
        const QByteArray key(keyChars, sizeof keyChars);
        const std::optional<QByteArray> payload = state.next(
            key, [&] { return compactJson(stationState(snap, s)); }, now, refreshMs, final);
        if (payload && publish(stateTopic, *payload, true)) {
            state.published(key, *payload, now);
            ++published;
        }
    }
    const QJsonObject link = linkObject(board_.portSettings(), board_.link().state());
    const QByteArray linkKey = link.value(QStringLiteral("mode")).toString().toUtf8() +
                               (link.value(QStringLiteral("ok")).toBool() ? "+" : "-");
    if (mosq_) {
        const std::optional<QByteArray> payload = link_.next(
            linkKey, [&] { return compactJson(link); }, now, refreshMs, final);
        if (payload && publish(topic(QStringLiteral("link")), *payload, true))
            link_.published(linkKey, *payload, now);
    }
    if (published) {
        std::lock_guard<std::mutex> lk(mutex_);
        statesPublished_ += published;
    }
}

void MqttPublisher::acknowledged(int mid)
{
    // Any acknowledgement (an event, a state, the link) shows the broker takes
    // what the board sends.
    const double now = currentTime();
    std::lock_guard<std::mutex> lk(mutex_);
    ledger_.acknowledged(mid);
    lastAckTime_ = now;
}

void MqttPublisher::countBacklogWhileAway()
{
    const int64_t now = monotonicMs();
    if (backlogCountedMs_ != 0 && now - backlogCountedMs_ < 1000)
        return;
    backlogCountedMs_ = now;
    const std::unique_ptr<BoardState> snap = board_.snapshot();
    std::lock_guard<std::mutex> lk(mutex_);
    countBacklog(*snap);
}

void MqttPublisher::countBacklog(const BoardState& snap)
{
    for (int s = 1; s <= kStations; ++s)
        backlog_[static_cast<size_t>(s)] = snap.station(s).active ? ledger_.backlog(s, snap.countersOf(s).events) : -1;
}

void MqttPublisher::saveStamps(bool force)
{
    const int64_t now = monotonicMs();
    DeliveredStamps stamps;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (!ledger_.unsaved())
            return;
        if (!force && now - stampsSavedMs_ < kStampSaveSpacingMs)
            return;
        stamps = ledger_.delivered();
    }
    QString error;
    if (saveDeliveredStamps(deliveredPath_, stamps, &error)) {
        {
            // Only this thread changes the stamps, and it is here: what was
            // written is what the ledger holds.
            std::lock_guard<std::mutex> lk(mutex_);
            ledger_.markSaved();
        }
        lastSaveError_.clear();
    } else if (error != lastSaveError_) {
        lastSaveError_ = error;
        std::fprintf(stderr, "andon-board: MQTT: %s\n", error.toLocal8Bit().constData());
    }
    stampsSavedMs_ = now;
}

} // namespace andon
