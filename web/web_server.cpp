/*
 * Runs the web wall's HTTP server on a thread of its own. start() launches the ServerThread, whose
 * run() builds a Worker there; the Worker listens behind a GuardedTcpServer, then makes the
 * EventStreams and WebContent, and sends every request through one answer(). On the board's
 * thread, publish() packs each snapshot with the link and save facts into a WallFrame for the
 * WallFeed, and the feed's listener wakes the event streams. streams_ is shared between the two
 * threads under streamsMutex_: the Worker sets it after listening and clears it first thing in its
 * destructor.
 */
#include "web/web_server.h"

#include "board/board.h"
#include "support/app_folder.h"
#include "support/clock.h"
#include "web/event_streams.h"
#include "web/web_content.h"

#include <QDir>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

#include <cstdio>

namespace andon {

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
        // Clearing the shared pointer first stops the board's thread from notifying streams that
        // are about to be destroyed.
        if (streams_)
            announceStreams_(nullptr);
        // Members die in reverse order, so without this reset streams_ and content_ would be
        // destroyed while http_ still holds live connections.
        http_.reset();
    }

    // The board's id in the events it serves; before listen().
    void setBoardId(const QString& board) { boardId_ = board; }

    // On the thread. The bound port, or 0 with *error set.
    quint16 listen(const QHostAddress& address, quint16 port, QString* error)
    {
        // Kept for the Host check that admitRequest makes on every request.
        listenAddress_ = address;
        tcp_ = listenGuarded(
            http_, limits_, address, port,
            [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                answer(request, std::move(responder));
            },
            error);
        if (!tcp_)
            return 0;
        // Built only once listening has succeeded, because the streams need the guard; only then
        // are they announced to the publish listener.
        streams_ = std::make_unique<EventStreams>(feed_, *tcp_);
        announceStreams_(streams_.get());
        // The engine-age lambda captures this reference, not `this`.
        Board& board = board_;
        content_ = std::make_unique<WebContent>(
            feed_, [&board] { return board.engineRunner().lastPassMs(); },
            [this](WebFigures& f) {
                using Refusal = GuardedTcpServer::Refusal;
                // Fills the server's side of WebFigures, with each refusal reason under the label
                // /metrics shows.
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
                // Without a health source, f.mqtt stays empty and /metrics shows no andon_mqtt_*
                // family.
                if (mqttHealth_)
                    f.mqtt = mqttHealth_();
            },
            startedMs_);
        content_->setBoardId(boardId_);
        content_->setHistory(history_, reportsFolder_);
        // The port actually bound, so a configured port 0 comes back as the one the system chose.
        return tcp_->serverPort();
    }

private:
    void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder)
    {
        // A dropped or refused request has already been dealt with by the guard or admitRequest;
        // nothing more is written.
        if (!admitRequest(*tcp_, listenAddress_, request, responder))
            return;
        const QHttpServerRequest::Method method = request.method();
        const bool head = method == QHttpServerRequest::Method::Head;
        const bool read = head || method == QHttpServerRequest::Method::Get;
        const QString path = request.url().path();
        // Only GET and HEAD can open a stream; any other method on /events gets 405 like every
        // other path.
        const bool events = read && WebContent::isEventStream(path);
        const WebResponse r = events ? content_->eventStream(tcp_->admitStream(), streams_->opening())
                              : read ? content_->get(path, request.query())
                                     : content_->methodNotAllowed();
        writeWebResponse(responder, r, content_->securityPolicy(), head);
        // A HEAD answer carries only headers, so its socket is not handed to the streams for later
        // events.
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
    // The settings override any values the caller put in Options for these three limits.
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
        // Runs on the board's thread while the server thread may be setting or clearing streams_.
        std::lock_guard lk(streamsMutex_);
        if (streams_)
            streams_->notify();
    });
}

WebServer::~WebServer() { stop(); }

bool WebServer::start()
{
    // A second call starts nothing and only reports whether the server is listening.
    if (started_)
        return listening();
    started_ = true;
    // A disabled server prints its reason only when the settings gave one; otherwise statusText()
    // stays empty.
    if (!settings_.enabled) {
        status_ = settings_.error;
        if (!status_.isEmpty())
            std::fprintf(stderr, "andon-board: %s\n", status_.toLocal8Bit().constData());
        return false;
    }
    QString error;
    thread_.start(
        "andon-web", [this](ServerThread& t) { run(t); }, &error);
    // The port the worker passed to serve(); 0 means listening failed, and error holds the reason.
    if (thread_.port() == 0) {
        status_ = QStringLiteral("WWW: nie można nasłuchiwać na %1 (%2), serwer WWW wyłączony")
                      .arg(hostAndPort(settings_.address, static_cast<quint16>(settings_.port)), error);
    } else {
        status_ = QStringLiteral("WWW: http://") + hostAndPort(settings_.address, thread_.port());
    }
    std::fprintf(stderr, "andon-board: %s\n", status_.toLocal8Bit().constData());
    return listening();
}

void WebServer::run(ServerThread& thread)
{
    // The Worker lives on this thread's stack, so it is made and destroyed on the server's thread.
    Worker worker(feed_, board_, options_, startedMs_, [this](EventStreams* streams) {
        std::lock_guard lk(streamsMutex_);
        streams_ = streams;
    });
    worker.setBoardId(settings_.board);
    QString error;
    const quint16 bound = worker.listen(QHostAddress(settings_.address), static_cast<quint16>(settings_.port), &error);
    // The worker stays alive until serve() returns after stop().
    thread.serve(bound, error);
}

// Ending the thread ends run(), whose Worker destructor clears streams_ before the connections
// close.
void WebServer::stop() { thread_.stop(); }

void WebServer::publish(const BoardTick& tick)
{
    RenderContext ctx;
    ctx.now = tick.now;
    ctx.blinkOn = tick.blinkOn;
    publish(tick.state, ctx, tick.betweenTicks);
}

void WebServer::publish(const std::shared_ptr<const BoardState>& state, const RenderContext& ctx, bool betweenTicks)
{
    // Without a listening server or a snapshot there is no one to draw for, so the frame is
    // dropped.
    if (!listening() || !state)
        return;
    WallFrame frame;
    frame.state = state;
    frame.ctx = ctx;
    frame.betweenTicks = betweenTicks;
    BoardFacts& f = frame.facts;
    // Read here on the board's thread, so the frame carries these facts along with the snapshot.
    f.port = board_.portSettings();
    const LinkState& link = board_.link().state();
    f.linkLost = link.lost();
    f.goodFrames = link.goodFrames();
    f.badFrames = link.badFrames();
    f.secondsSinceFrame = link.secondsSinceFrame();
    f.lastSaveOk = board_.lastSaveOk();
    f.saveFailures = board_.saveFailures();
    f.lastSaveTime = board_.lastSaveTime();
    // Publishing calls the listener set in the constructor, which wakes the event streams.
    feed_.publish(std::move(frame));
}

} // namespace andon
