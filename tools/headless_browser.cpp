/*
 * Drives a headless Chromium over its DevTools protocol. open starts the browser with its own
 * profile folder and a debugging port the browser picks, reads that port from the process output,
 * finds the page's WebSocket through the /json/list endpoint and connects to it. call sends one
 * request with a fresh id and runs the event loop until the answer with that id arrives; evaluate,
 * errors, screenshot and imagePixel are built on it. One message handler receives both answers and
 * events, keeping the latest answer and collecting error texts.
 */
#include "tools/headless_browser.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace andon {

namespace {
// Runs the event loop until `done` holds or `timeoutMs` passes; true when it holds.
template <class Done>
bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The wait runs in slices of at most 5 ms, so done is checked often while sockets and the
        // process still deliver their signals; with timeoutMs 30000 it gives up after 30 s even if
        // done never holds.
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return false;
        // A fresh nested loop each round, quit by a single-shot timer whose context is that loop,
        // so a timer from an ended round cannot quit a later one.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::min<qint64>(left, 5)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A plain GET on the browser's own HTTP endpoint; the body, empty on failure.
QByteArray httpGet(quint16 port, const QByteArray& path, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    // The browser names its sockets after the host asked for: the port too.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray all;
    // Connection: close makes the browser close after its response, so reading until nothing more
    // arrives within timeoutMs collects the whole reply; the last readAll takes what came with the
    // close.
    while (socket.waitForReadyRead(timeoutMs))
        all += socket.readAll();
    all += socket.readAll();
    const qsizetype body = all.indexOf("\r\n\r\n");
    // Everything up to the first blank line is header and is dropped.
    return body < 0 ? QByteArray() : all.mid(body + 4);
}
} // namespace

HeadlessBrowser::HeadlessBrowser() = default;

HeadlessBrowser::~HeadlessBrowser()
{
    // Closed from within, so that its helper processes are done with the
    // profile before the profile goes.
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) {
        // The browser is asked to close itself, and the process gets up to 10 s to exit before any
        // forced end.
        call(QStringLiteral("Browser.close"), {}, 5000);
        process_.waitForFinished(10000);
    }
    if (socket_)
        socket_->abort();
    // Still running after that, or never connected: terminate first, then kill after a further 5
    // s.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QString HeadlessBrowser::executable() { return QStandardPaths::findExecutable(QStringLiteral("chromium")); }

bool HeadlessBrowser::open(const QString& url, QSize size, QString* error)
{
    const QString program = executable();
    if (program.isEmpty()) {
        *error = QStringLiteral("Chromium is not installed");
        return false;
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // With --remote-debugging-port=0 Chromium picks a free port, which is why it has to be read
    // back from its output; the merged channels put that line into what readAll returns.
    process_.start(program, {
                                // clang-format off
        QStringLiteral("--headless=new"),
        // Root (as in CI) has no sandbox; the page is our own.
        QStringLiteral("--no-sandbox"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--hide-scrollbars"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--user-data-dir=") + profile_.path(),
        QStringLiteral("--window-size=%1,%2").arg(size.width()).arg(size.height()),
        QStringLiteral("--remote-debugging-port=0"),
        QStringLiteral("--remote-allow-origins=*"),
        url,
    });
    // clang-format on
    if (!process_.waitForStarted(10000)) {
        *error = QStringLiteral("Chromium did not start");
        return false;
    }
    // "DevTools listening on ws://127.0.0.1:PORT/devtools/browser/…"
    static const QRegularExpression listening(QStringLiteral("DevTools listening on ws://[^:]+:(\\d+)/"));
    QByteArray said;
    quint16 port = 0;
    runUntil(
        [&] {
            // Output is gathered across rounds because the announcement can come split over
            // several reads; the wait also ends when the process has exited, leaving port 0.
            said += process_.readAll();
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(said));
            port = m.hasMatch() ? static_cast<quint16>(m.captured(1).toUInt()) : 0;
            return port != 0 || process_.state() == QProcess::NotRunning;
        },
        30000);
    if (port == 0) {
        *error = QStringLiteral("Chromium gave no DevTools port: ") + QString::fromUtf8(said.right(2000));
        return false;
    }
    // The page's own connection.
    QString pageSocket;
    runUntil(
        [&] {
            // The list is fetched again each round until a target of type page appears; with
            // several pages the last one listed wins.
            const QJsonArray targets = QJsonDocument::fromJson(httpGet(port, "/json/list", 5000)).array();
            for (const QJsonValue& t : targets) {
                if (t[QStringLiteral("type")].toString() == QLatin1String("page"))
                    pageSocket = t[QStringLiteral("webSocketDebuggerUrl")].toString();
            }
            return !pageSocket.isEmpty();
        },
        30000);
    if (pageSocket.isEmpty()) {
        *error = QStringLiteral("Chromium shows no page");
        return false;
    }
    socket_ = std::make_unique<QWebSocket>();
    // Messages carrying an id are answers to call; any other message is an event, and of those
    // only error log entries and thrown exceptions are kept.
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString& message) {
        const QJsonObject o = QJsonDocument::fromJson(message.toUtf8()).object();
        if (o.contains(QStringLiteral("id"))) {
            // Only the latest answer is kept; call waits until it holds its own id.
            answer_ = o;
            return;
        }
        const QString method = o[QStringLiteral("method")].toString();
        const QJsonObject params = o[QStringLiteral("params")].toObject();
        if (method == QLatin1String("Log.entryAdded")) {
            const QJsonObject entry = params[QStringLiteral("entry")].toObject();
            if (entry[QStringLiteral("level")].toString() == QLatin1String("error"))
                errors_.append(entry[QStringLiteral("text")].toString() + QStringLiteral(" (") +
                               entry[QStringLiteral("url")].toString() + QLatin1Char(')'));
        } else if (method == QLatin1String("Runtime.exceptionThrown")) {
            const QJsonObject details = params[QStringLiteral("exceptionDetails")].toObject();
            errors_.append(details[QStringLiteral("exception")].toObject()[QStringLiteral("description")].toString());
        }
    });
    socket_->open(QUrl(pageSocket));
    if (!runUntil([&] { return socket_->state() == QAbstractSocket::ConnectedState; }, 10000)) {
        *error = QStringLiteral("no DevTools connection to the page %1: %2").arg(pageSocket, socket_->errorString());
        return false;
    }
    return true;
}

QJsonObject HeadlessBrowser::call(const QString& method, const QJsonObject& params, int timeoutMs)
{
    if (!socket_)
        return {};
    // Ids rise with every call, so a late answer to an earlier call that timed out cannot be taken
    // for this one.
    const int id = nextId_++;
    // Cleared first, so the wait below only sees answers that arrive after this request.
    answer_ = {};
    socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                         {QStringLiteral("method"), method},
                                                                         {QStringLiteral("params"), params}})
                                                   .toJson(QJsonDocument::Compact)));
    if (!runUntil([&] { return answer_[QStringLiteral("id")].toInt() == id; }, timeoutMs))
        return {};
    return answer_[QStringLiteral("result")].toObject();
}

QJsonValue HeadlessBrowser::evaluate(const QString& expression, int timeoutMs)
{
    // returnByValue returns the result as JSON rather than as a remote object handle, and
    // awaitPromise waits for a promise to settle, so asynchronous expressions yield their value.
    const QJsonObject result = call(QStringLiteral("Runtime.evaluate"),
                                    {{QStringLiteral("expression"), expression},
                                     {QStringLiteral("returnByValue"), true},
                                     {QStringLiteral("awaitPromise"), true}},
                                    timeoutMs);
    // Undefined stands for a timeout, a missing connection or an exception thrown by the
    // expression.
    if (result.isEmpty() || result.contains(QStringLiteral("exceptionDetails")))
        return QJsonValue(QJsonValue::Undefined);
    return result[QStringLiteral("result")].toObject()[QStringLiteral("value")];
}

QStringList HeadlessBrowser::errors(int timeoutMs)
{
    // The two domains are enabled only on the first call; from then on the handler set up in open
    // keeps collecting entries.
    if (!reporting_) {
        // Enabling the log sends the entries collected since the page began.
        call(QStringLiteral("Log.enable"), {}, timeoutMs);
        call(QStringLiteral("Runtime.enable"), {}, timeoutMs);
        reporting_ = true;
    }
    // Events come in order with the answers: after this round trip all that
    // the page reported before it is here.
    evaluate(QStringLiteral("0"), timeoutMs);
    // The list is never cleared, so each result holds every error since reporting began.
    return errors_;
}

QImage HeadlessBrowser::screenshot(int timeoutMs)
{
    const QJsonObject result =
        call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}}, timeoutMs);
    // The PNG comes base64-encoded in data; when the call fails, the empty data gives a null
    // image.
    return QImage::fromData(QByteArray::fromBase64(result[QStringLiteral("data")].toString().toLatin1()), "PNG");
}

// The image must be loaded and have a natural width, otherwise the script returns an empty array
// and the result is an invalid QColor; at is in the image's natural pixels, so (10, 5) copies
// source pixel (10, 5) into the canvas.
QColor HeadlessBrowser::imagePixel(const QString& id, QPoint at)
{
    // Drawn into a one-pixel canvas: the page's own picture, same origin.
    // clang-format off
    const QJsonArray rgb = evaluate(QStringLiteral("(function () {"
                                                   "  var img = document.getElementById('%1');"
                                                   "  if (!img || !img.complete || !img.naturalWidth) return [];"
                                                   "  var c = document.createElement('canvas'); c.width = 1; c.height = 1;"
                                                   "  var g = c.getContext('2d');"
                                                   "  g.drawImage(img, %2, %3, 1, 1, 0, 0, 1, 1);"
                                                   "  var d = g.getImageData(0, 0, 1, 1).data;"
                                                   "  return [d[0], d[1], d[2]];"
                                                   "})()")
                                        .arg(id)
                                        .arg(at.x())
                                        .arg(at.y()))
                               .toArray();
    // clang-format on
    return rgb.size() == 3 ? QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()) : QColor();
}

} // namespace andon
