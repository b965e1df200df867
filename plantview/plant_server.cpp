/*
 * Serves the plant page and its update stream from a worker that is made, used and ended on the
 * server thread. PlantServer::start runs that thread, builds a PlantServerWorker in it, binds
 * through listenGuarded and hands the bound port, or 0 on failure, to the thread. Each request
 * passes admitRequest, then becomes a plain PlantContent reply, an event stream or a method
 * refusal, and stream sockets are kept in streams_. The feed's listener runs on the subscriber's
 * thread and only sets pending_ and emits a queued signal. schedule and push then run here: they
 * take the feed's changes and write one event to each stream that keeps up.
 */
#include "plantview/plant_server.h"

#include "plantview/plant_content.h"
#include "plantview/plant_feed.h"
#include "support/clock.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace andon {

// Everything that lives on the server's thread, made and ended there.
class PlantServerWorker : public QObject {
    Q_OBJECT
public:
    PlantServerWorker(PlantFeed& feed, const ConnectionLimits& limits) : feed_(feed), limits_(limits), content_(feed)
    {
        // Emitted on the subscriber's thread, acted on here.
        connect(this, &PlantServerWorker::changeWaiting, this, &PlantServerWorker::schedule, Qt::QueuedConnection);
        // Single-shot, and schedule starts it only when it is not already running, so at most one
        // delayed push is ever waiting.
        pushTimer_.setSingleShot(true);
        QObject::connect(&pushTimer_, &QTimer::timeout, this, [this] { push(); });
    }
    ~PlantServerWorker() override
    {
        // Cleared first, so the subscriber's thread can no longer call a lambda that captures this
        // worker while it is being destroyed.
        feed_.setListener({});
        // Without this, a socket destroyed while http_ is torn down would run the lambda that
        // erases it from streams_ of a worker already half gone.
        for (QTcpSocket* socket : streams_)
            QObject::disconnect(socket, nullptr, this, nullptr);
        // Reset explicitly while the other members still exist; tcp_ belongs to http_ and dangles
        // after this.
        http_.reset();
    }

    quint16 listen(const QHostAddress& address, quint16 port, QString* error)
    {
        listenAddress_ = address;
        tcp_ = listenGuarded(
            http_, limits_, address, port,
            [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                answer(request, std::move(responder));
            },
            error);
        // error already says why; the 0 returned here reaches t.serve, and start treats port 0 as
        // a failure to listen.
        if (!tcp_)
            return 0;
        // The subscriber's thread says a board changed; the update goes out here.
        feed_.setListener([this] {
            // exchange lets only the first change of a burst emit; later ones find pending_
            // already true until push clears it.
            if (!pending_.exchange(true))
                emit changeWaiting(QPrivateSignal());
        });
        return tcp_->serverPort();
    }

signals:
    void changeWaiting(QPrivateSignal);

private:
    // Counts read from tcp_ for the page, with each refusal reason under its own key.
    PlantServerFigures figures() const
    {
        using Refusal = GuardedTcpServer::Refusal;
        PlantServerFigures f;
        f.openConnections = tcp_->openConnections();
        f.openStreams = static_cast<int>(streams_.size());
        f.eventsSent = sent_;
        f.refused = {{"too_many", tcp_->refusals(Refusal::TooMany)},
                     {"too_large", tcp_->refusals(Refusal::TooLarge)},
                     {"too_slow", tcp_->refusals(Refusal::TooSlow)},
                     {"not_reading", tcp_->refusals(Refusal::NotReading)},
                     {"too_many_streams", tcp_->refusals(Refusal::TooManyStreams)},
                     {"not_allowed", tcp_->refusals(Refusal::NotAllowed)},
                     {"too_many_from_address", tcp_->refusals(Refusal::TooManyFromAddress)},
                     {"over_budget", tcp_->refusals(Refusal::OverBudget)},
                     {"wrong_host", tcp_->refusals(Refusal::WrongHost)}};
        return f;
    }

    void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder)
    {
        // A refused request has already been dealt with by admitRequest, so nothing more is
        // written.
        if (!admitRequest(*tcp_, listenAddress_, request, responder))
            return;
        const QHttpServerRequest::Method method = request.method();
        const bool head = method == QHttpServerRequest::Method::Head;
        const bool read = head || method == QHttpServerRequest::Method::Get;
        const QString path = request.url().path();
        // Only GET or HEAD on the event path asks tcp_ to admit a stream; other methods never
        // count against the stream limit.
        const bool events = read && PlantContent::isEventStream(path);
        const WebResponse r = events ? content_.eventStream(tcp_->admitStream())
                              : read ? content_.get(path, figures())
                                     : content_.methodNotAllowed();
        writeWebResponse(responder, r, content_.securityPolicy(), head);
        // A HEAD on the event path gets the stream's response but is not adopted, so no update is
        // ever written to it.
        if (r.stream && !head)
            adopt(responder.socket());
    }

    void adopt(QTcpSocket* socket)
    {
        // Caps the kernel's send buffer for each stream at 64 KiB.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        tcp_->streamOpened(socket);
        streams_.push_back(socket);
        // The socket removes itself from streams_ when destroyed, so push never writes to a
        // deleted socket.
        connect(socket, &QObject::destroyed, this,
                [this, socket] { streams_.erase(std::remove(streams_.begin(), streams_.end(), socket), streams_.end()); });
    }

    // Updates at most every kUpdateSpacingMs; the first after a quiet spell at once.
    void schedule()
    {
        // With kUpdateSpacingMs at 100: 150 ms since the last push sends now; 30 ms since starts
        // the timer for the remaining 70 ms.
        const int64_t since = monotonicMs() - lastPushMs_;
        if (since >= PlantServer::kUpdateSpacingMs)
            push();
        else if (!pushTimer_.isActive())
            pushTimer_.start(static_cast<int>(PlantServer::kUpdateSpacingMs - since));
    }

    void push()
    {
        // Cleared before taking the changes, so a change applied while they are being taken emits
        // again instead of being lost.
        pending_.store(false); // a change from here on asks for another update
        lastPushMs_ = monotonicMs();
        const QJsonObject changes = feed_.takeChanges(plantNow());
        // An empty set of changes, or no open stream, sends nothing; lastPushMs_ has still moved,
        // so the spacing counts from here.
        if (changes.isEmpty() || streams_.empty())
            return;
        const QByteArray event = PlantContent::serverSentEvent(QJsonDocument(changes).toJson(QJsonDocument::Compact));
        std::vector<QTcpSocket*> kept;
        for (QTcpSocket* socket : streams_) {
            // A stream that does not keep up is written nothing and left out of kept, so it drops
            // out of streams_.
            if (!tcp_->streamKeepsUp(socket))
                continue;
            socket->write(event);
            // Counts writes, not updates: one update sent to three streams adds 3.
            ++sent_;
            kept.push_back(socket);
        }
        streams_ = std::move(kept);
    }

    PlantFeed& feed_;
    const ConnectionLimits limits_;
    PlantContent content_;
    std::unique_ptr<QHttpServer> http_;
    QHostAddress listenAddress_;
    GuardedTcpServer* tcp_ = nullptr; // owned by http_
    std::vector<QTcpSocket*> streams_;
    // Atomic because the listener sets it on the subscriber's thread and push clears it here.
    std::atomic<bool> pending_{false};
    QTimer pushTimer_;
    int64_t lastPushMs_ = 0; // the project clock's monotonic reading
    uint64_t sent_ = 0;
};

// The HTTP settings' unsent-byte cap, per-address cap and allow list override the same fields of
// the limits passed in.
PlantServer::PlantServer(PlantFeed& feed, HttpSettings settings, ConnectionLimits limits)
    : feed_(feed), settings_(std::move(settings)), limits_(limits)
{
    limits_.maxUnsentBytes = settings_.maxUnsentBytes;
    limits_.maxPerAddress = settings_.maxPerAddress;
    limits_.allow = settings_.allow;
}

PlantServer::~PlantServer() { stop(); }

bool PlantServer::start()
{
    // A second call does not restart anything; it only reports whether the first call bound a
    // port.
    if (started_)
        return thread_.port() != 0;
    started_ = true;
    if (!settings_.enabled) {
        // Disabled settings carry their own reason, which becomes the status.
        status_ = settings_.error;
        return false;
    }
    QString error;
    thread_.start(
        "andon-plant-web",
        [this](ServerThread& t) {
            // The worker lives on this lambda's stack on the server thread, so it is made and
            // destroyed there.
            PlantServerWorker worker(feed_, limits_);
            QString why;
            const quint16 bound =
                worker.listen(QHostAddress(settings_.address), static_cast<quint16>(settings_.port), &why);
            t.serve(bound, why);
        },
        &error);
    // A port of 0 means listening failed; error holds the reason thread_.start reported.
    if (thread_.port() == 0) {
        status_ = QStringLiteral("WWW: nie można nasłuchiwać na %1 (%2)")
                      .arg(hostAndPort(settings_.address, static_cast<quint16>(settings_.port)), error);
        return false;
    }
    // The status uses the port actually bound, not the configured one.
    status_ = QStringLiteral("WWW: http://") + hostAndPort(settings_.address, thread_.port());
    return true;
}

void PlantServer::stop() { thread_.stop(); }

} // namespace andon

#include "plant_server.moc"
