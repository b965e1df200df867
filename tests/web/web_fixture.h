#pragma once
// A board with its web wall in this process, and a plain HTTP client over
// real sockets. The board runs in a temporary program folder with the twelve
// sample stations and a set clock; the test hands the server its frames as
// the display loop would.
#include "support/app_folder.h"
#include "board/board.h"
#include "support/clock.h"
#include "support/date_time.h"
#include "records/record_files.h"
#include "tools/sample_board.h"
#include "web/web_server.h"
#include "common/free_port.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace webtest {

using namespace andon;

// Generous: a sanitizer build on a busy machine. Met in milliseconds normally.
constexpr int kWaitMs = 20000;

struct HttpReply {
    int status = 0;                            // 0: no reply came
    std::map<std::string, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? QByteArray() : it->second;
    }
};

// One keep-alive connection, used blocking.
class HttpConnection {
public:
    // `receiveBuffer`: the socket's buffer in the kernel, in bytes (0: the
    // system's); `from`: the client's own address (another of 127/8 is
    // another client to the server).
    explicit HttpConnection(quint16 port, int receiveBuffer = 0, const QString& from = QString())
    {
        // Straight to the server: a socket bound first would ask the
        // system's proxy settings, on a thread of the proxy library.
        socket_.setProxy(QNetworkProxy::NoProxy);
        if (!from.isEmpty())
            socket_.bind(QHostAddress(from));
        if (receiveBuffer > 0)
            socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket_.waitForConnected(kWaitMs);
    }
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray& raw)
    {
        socket_.write(raw);
        socket_.waitForBytesWritten(kWaitMs);
    }
    void request(const QByteArray& method, const QByteArray& target)
    {
        send(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    // The next reply; a reply to HEAD carries no body whatever its length says.
    HttpReply read(bool head = false)
    {
        HttpReply r;
        QElapsedTimer t;
        t.start();
        qsizetype end = -1;
        while ((end = buffer_.indexOf("\r\n\r\n")) < 0) {
            if (!more(t))
                return r;
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        const QList<QByteArray> statusLine = lines.front().trimmed().split(' ');
        if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1."))
            return r;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers[lines[i].left(colon).trimmed().toLower().toStdString()] = lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = head ? 0 : r.header("content-length").toLongLong();
        while (buffer_.size() < end + 4 + length) {
            if (!more(t))
                return r;
        }
        r.body = buffer_.mid(end + 4, length);
        buffer_.remove(0, end + 4 + length);
        r.status = statusLine[1].toInt();
        return r;
    }

    // What comes up to and including `end` (empty when it does not come
    // within the wait): after read() of an answer without a length, such as
    // an event stream's head, the stream's next bytes.
    QByteArray readUntil(const QByteArray& end)
    {
        QElapsedTimer t;
        t.start();
        qsizetype at = -1;
        while ((at = buffer_.indexOf(end)) < 0) {
            if (!more(t))
                return {};
        }
        const QByteArray out = buffer_.left(at + end.size());
        buffer_.remove(0, at + end.size());
        return out;
    }

    // True once the server has closed the connection (within the wait).
    bool closedByServer()
    {
        QElapsedTimer t;
        t.start();
        while (more(t)) {
        }
        return socket_.state() != QAbstractSocket::ConnectedState;
    }
    // What arrived but was not read as a reply.
    const QByteArray& unread() const { return buffer_; }

private:
    bool more(const QElapsedTimer& t)
    {
        const qint64 left = kWaitMs - t.elapsed();
        if (socket_.bytesAvailable() == 0 && (left <= 0 || !socket_.waitForReadyRead(static_cast<int>(left))))
            return false;
        buffer_ += socket_.readAll();
        return true;
    }

    QTcpSocket socket_;
    QByteArray buffer_;
};

inline HttpReply fetch(quint16 port, const QByteArray& target, const QByteArray& method = "GET")
{
    HttpConnection c(port);
    c.request(method, target);
    return c.read(method == "HEAD");
}

using andon::freePort;

// A board program's folder: the twelve sample stations in vacfg.dat and
// `ini` as its andon.ini.
inline bool writeSampleFolder(const QString& folder, const QByteArray& ini)
{
    setAppFolder(folder);
    auto config = std::make_unique<BoardConfig>();
    fillSampleConfig(*config);
    const bool saved = saveConfig(*config);
    setAppFolder(QString());
    QFile file(folder + QStringLiteral("/andon.ini"));
    return saved && file.open(QIODevice::WriteOnly) && file.write(ini) == ini.size();
}

// Looks again every few milliseconds until cond holds or the wait is over.
template <class F>
bool eventually(F cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > kWaitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class WebWall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setAppFolder(dir.path());
        auto config = std::make_unique<BoardConfig>();
        fillSampleConfig(*config);
        ASSERT_TRUE(saveConfig(*config));
        board = std::make_unique<Board>(BoardOptions{.periodicSave = false, .confirmationTimer = false});
        board->loadConfiguration();
        startServer({});
    }

    void TearDown() override
    {
        server.reset();
        board->stop();
        board.reset();
        setAppFolder(QString());
    }

    // On 127.0.0.1, any free port.
    static HttpSettings localSettings()
    {
        HttpSettings settings;
        settings.enabled = true;
        settings.port = 0;
        settings.board = kBoardId;
        return settings;
    }
    void startServer(WebServer::Options options, const HttpSettings& settings = localSettings())
    {
        server.reset();
        server = std::make_unique<WebServer>(*board, settings, options);
        ASSERT_TRUE(server->start()) << server->statusText().toStdString();
        port = server->port();
    }

    // The sample board as one display tick would hand it over.
    std::shared_ptr<BoardState> publishSample()
    {
        auto state = std::make_shared<BoardState>();
        fillSampleBoard(*state, currentTime(), 12);
        publish(state);
        return state;
    }
    void publish(const std::shared_ptr<const BoardState>& state) { server->publish(state, context()); }
    static RenderContext context() { return RenderContext{currentTime(), false, false}; }

    static inline const QString kBoardId = QStringLiteral("hala-b/tablica-3");
    QTemporaryDir dir;
    ClockOverride clock{encodeDateTime(2024, 3, 4, 10, 0, 0)};
    std::unique_ptr<Board> board;
    std::unique_ptr<WebServer> server;
    quint16 port = 0;
};

} // namespace webtest
