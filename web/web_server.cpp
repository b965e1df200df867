#include "web/web_server.h"

#include "board/board.h"
#include "support/app_folder.h"
#include "support/clock.h"
#include "support/thread_timing.h"
#include "web/event_streams.h"
#include "web/web_content.h"

#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

#include <cstdio>

namespace andon {

namespace {
QString listenFailure(QAbstractSocket::SocketError error, const QString& fallback)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError: return QStringLiteral("adres zajęty przez inny program");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("brak uprawnień do tego portu");
    case QAbstractSocket::SocketAddressNotAvailableError: return QStringLiteral("tego adresu nie ma na tym komputerze");
    default: return fallback;
    }
}

// "127.0.0.1:8080", "[::1]:8080"
QString hostAndPort(const QString& address, quint16 port)
{
    const QString host = address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address;
    return host + QLatin1Char(':') + QString::number(port);
}
} // namespace

// Everything that lives on the server's thread, made and ended there: Qt's
// HTTP server, its guarded listening socket and the answers.
class WebServer::Worker {
public:
    // `announceStreams` hands the event streams to whoever tells them of new
    // frames (null: they are going).
    Worker(const WallFeed& feed, Board& board, const Options& options, int64_t startedMs,
           std::function<void(EventStreams*)> announceStreams)
        : feed_(feed), board_(board), limits_(options.limits), mqttHealth_(options.mqttHealth),
          history_(options.history), reportsFolder_(options.reportsFolder), startedMs_(startedMs),
          announceStreams_(std::move(announceStreams))
    {
    }
    // The connections go first, while the answers are still there.
    ~Worker()
    {
        if (streams_)
            announceStreams_(nullptr);
        http_.reset();
    }

    // The board's id in the events it serves; before listen().
    void setBoardId(const QString& board) { boardId_ = board; }

    // On the thread. The bound port, or 0 with *error set.
    quint16 listen(const QHostAddress& address, quint16 port, QString* error)
    {
        listenAddress_ = address;
        http_ = std::make_unique<QHttpServer>();
        // Every request comes here: the paths are few and fixed, and one
        // entry keeps the method check, HEAD and the limits in one place.
        http_->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            answer(request, std::move(responder));
        });
        tcp_ = new GuardedTcpServer(limits_);
        if (!tcp_->listen(address, port)) {
            *error = listenFailure(tcp_->serverError(), tcp_->errorString());
            delete tcp_;
            tcp_ = nullptr;
            http_.reset();
            return 0;
        }
        http_->bind(tcp_); // the HTTP server owns it, and it its connections
        streams_ = std::make_unique<EventStreams>(feed_, *tcp_);
        announceStreams_(streams_.get());
        Board& board = board_;
        content_ = std::make_unique<WebContent>(
            feed_, [&board] { return board.engineRunner().lastPassMs(); },
            [this](WebFigures& f) {
                using Refusal = GuardedTcpServer::Refusal;
                f.openConnections = tcp_->openConnections();
                f.refused = {{"too_many", tcp_->refusals(Refusal::TooMany)},
                             {"too_large", tcp_->refusals(Refusal::TooLarge)},
                             {"too_slow", tcp_->refusals(Refusal::TooSlow)},
                             {"not_reading", tcp_->refusals(Refusal::NotReading)},
                             {"too_many_streams", tcp_->refusals(Refusal::TooManyStreams)},
                             {"not_allowed", tcp_->refusals(Refusal::NotAllowed)},
                             {"too_many_from_address", tcp_->refusals(Refusal::TooManyFromAddress)},
                             {"over_budget", tcp_->refusals(Refusal::OverBudget)},
                             {"wrong_host", tcp_->refusals(Refusal::WrongHost)}};
                f.openEventStreams = streams_->count();
                f.eventsSent = streams_->eventsSent();
                if (mqttHealth_)
                    f.mqtt = mqttHealth_();
            },
            startedMs_);
        content_->setBoardId(boardId_);
        content_->setHistory(history_, reportsFolder_);
        return tcp_->serverPort();
    }

private:
    void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder)
    {
        if (!tcp_->requestComplete(responder.socket()))
            return;
        // Only names this server answers to: a page elsewhere cannot reach
        // the board through a name of its own that resolves here.
        if (const HostCheck host =
                checkHost(request.value(QByteArrayLiteral("Host")), listenAddress_, tcp_->serverPort());
            host != HostCheck::Fine) {
            tcp_->refuseRequest(responder.socket(), host == HostCheck::Missing ? 400 : 421,
                                GuardedTcpServer::Refusal::WrongHost);
            return;
        }
        const QHttpServerRequest::Method method = request.method();
        const bool head = method == QHttpServerRequest::Method::Head;
        const bool read = head || method == QHttpServerRequest::Method::Get;
        const QString path = request.url().path();
        const bool events = read && WebContent::isEventStream(path);
        const WebResponse r = events ? content_->eventStream(tcp_->admitStream(), streams_->opening())
                              : read ? content_->get(path, request.query())
                                     : content_->methodNotAllowed();
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(r.status));
        responder.writeHeader(QByteArrayLiteral("Content-Type"), r.contentType);
        // A stream has no length: it lasts as long as the connection.
        if (!r.stream)
            responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(r.body.size()));
        // Everything here is live: no cache may keep it.
        responder.writeHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
        responder.writeHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
        // The page runs only its own script and style, and no other site may
        // frame it.
        responder.writeHeader(QByteArrayLiteral("Content-Security-Policy"), content_->securityPolicy());
        responder.writeHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
        if (!r.allow.isEmpty())
            responder.writeHeader(QByteArrayLiteral("Allow"), r.allow);
        if (r.retryAfterSeconds > 0)
            responder.writeHeader(QByteArrayLiteral("Retry-After"), QByteArray::number(r.retryAfterSeconds));
        // HEAD: the same headers, the length of the body it would get, no body.
        responder.writeBody(head ? QByteArray() : r.body);
        if (r.stream && !head)
            streams_->adopt(responder.socket());
    }

    const WallFeed& feed_;
    Board& board_;
    const ConnectionLimits limits_;
    const std::function<MqttHealth()> mqttHealth_;
    const HistoryReader* const history_;
    const QString reportsFolder_;
    const int64_t startedMs_;
    std::unique_ptr<QHttpServer> http_;
    QHostAddress listenAddress_;
    std::function<void(EventStreams*)> announceStreams_;
    GuardedTcpServer* tcp_ = nullptr; // owned by http_
    std::unique_ptr<WebContent> content_;
    QString boardId_;
    std::unique_ptr<EventStreams> streams_;
};

WebServer::WebServer(Board& board, HttpSettings settings) : WebServer(board, std::move(settings), Options{}) {}

WebServer::WebServer(Board& board, HttpSettings settings, Options options)
    : board_(board), settings_(std::move(settings)), options_(std::move(options)), startedMs_(monotonicMs())
{
    options_.limits.maxUnsentBytes = settings_.maxUnsentBytes;
    options_.limits.maxPerAddress = settings_.maxPerAddress;
    options_.limits.allow = settings_.allow;
    // Read here, on the owner's thread: the folder is process-wide.
    options_.reportsFolder = options_.reportsFolder.isEmpty()
                                 ? appSubFolder(QStringLiteral("reports"))
                                 : QDir(appFolder()).absoluteFilePath(options_.reportsFolder);
    // On the board's thread after each frame: the event streams push it on
    // their own thread.
    feed_.setPublishListener([this] {
        std::lock_guard lk(streamsMutex_);
        if (streams_)
            streams_->notify();
    });
}

WebServer::~WebServer() { stop(); }

bool WebServer::start()
{
    if (started_)
        return listening();
    started_ = true;
    if (!settings_.enabled) {
        status_ = settings_.error;
        if (!status_.isEmpty())
            std::fprintf(stderr, "andon-board: %s\n", status_.toLocal8Bit().constData());
        return false;
    }
    thread_ = std::thread([this] { run(); });
    QString error;
    {
        std::unique_lock lk(runMutex_);
        listened_.wait(lk, [this] { return listenDone_; });
        error = listenError_;
    }
    if (port_.load() == 0) {
        thread_.join();
        status_ = QStringLiteral("WWW: nie można nasłuchiwać na %1 (%2), serwer WWW wyłączony")
                      .arg(hostAndPort(settings_.address, static_cast<quint16>(settings_.port)), error);
    } else {
        status_ = QStringLiteral("WWW: http://") + hostAndPort(settings_.address, port_.load());
    }
    std::fprintf(stderr, "andon-board: %s\n", status_.toLocal8Bit().constData());
    return listening();
}

void WebServer::run()
{
    // The display and the engine come first: a client can wait.
    nameThisThread("andon-web");
    lowerThreadPriority();
    QEventLoop loop;
    Worker worker(feed_, board_, options_, startedMs_, [this](EventStreams* streams) {
        std::lock_guard lk(streamsMutex_);
        streams_ = streams;
    });
    worker.setBoardId(settings_.board);
    QString error;
    const quint16 bound = worker.listen(QHostAddress(settings_.address), static_cast<quint16>(settings_.port), &error);
    port_.store(bound);
    {
        std::lock_guard lk(runMutex_);
        listenDone_ = true;
        listenError_ = error;
        loop_ = bound ? &loop : nullptr;
    }
    listened_.notify_all();
    if (bound == 0)
        return;
    loop.exec();
    std::lock_guard lk(runMutex_);
    loop_ = nullptr;
}

void WebServer::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lk(runMutex_);
        if (loop_)
            QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
    }
    thread_.join();
    port_.store(0);
}

void WebServer::publish(const BoardTick& tick)
{
    RenderContext ctx;
    ctx.now = tick.now;
    ctx.blinkOn = tick.blinkOn;
    publish(tick.state, ctx, tick.betweenTicks);
}

void WebServer::publish(const std::shared_ptr<const BoardState>& state, const RenderContext& ctx, bool betweenTicks)
{
    if (!listening() || !state)
        return;
    WallFrame frame;
    frame.state = state;
    frame.ctx = ctx;
    frame.betweenTicks = betweenTicks;
    BoardFacts& f = frame.facts;
    f.port = board_.portSettings();
    const LinkState& link = board_.link().state();
    f.linkLost = link.lost();
    f.goodFrames = link.goodFrames();
    f.badFrames = link.badFrames();
    f.secondsSinceFrame = link.secondsSinceFrame();
    f.lastSaveOk = board_.lastSaveOk();
    f.saveFailures = board_.saveFailures();
    f.lastSaveTime = board_.lastSaveTime();
    feed_.publish(std::move(frame));
}

} // namespace andon
