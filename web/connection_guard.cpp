#include "web/connection_guard.h"

#include "support/clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <vector>

namespace andon {

namespace {

struct RefusalText {
    int status;
    const char* reason;
    const char* message;
};

RefusalText refusalText(int status)
{
    switch (status) {
    case 408: return {408, "Request Timeout", "Żądanie nie nadeszło w całości na czas"};
    case 414: return {414, "URI Too Long", "Wiersz żądania jest za długi"};
    case 431: return {431, "Request Header Fields Too Large", "Nagłówki żądania są za duże"};
    default: return {503, "Service Unavailable", "Zbyt wiele połączeń, spróbuj za chwilę"};
    }
}

// The whole answer of a refusal; the HTTP server never sees these requests.
QByteArray refusalAnswer(int status)
{
    const RefusalText t = refusalText(status);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(t.message)}})
                                .toJson(QJsonDocument::Compact);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(t.status) + ' ' + t.reason + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    if (status == 503)
        out += "Retry-After: 1\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

} // namespace

GuardedTcpServer::GuardedTcpServer(ConnectionLimits limits, QObject* parent)
    : QTcpServer(parent), limits_(limits)
{
    sweepTimer_.setInterval(limits_.sweepMs);
    connect(&sweepTimer_, &QTimer::timeout, this, &GuardedTcpServer::sweep);
    sweepTimer_.start();
}

GuardedTcpServer::~GuardedTcpServer()
{
    // The sockets are children and go with the server; their last signals
    // must not reach a half-destroyed guard.
    for (auto& [socket, c] : connections_)
        QObject::disconnect(socket, nullptr, this, nullptr);
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Room for one request past the limit, so the limit is seen before the
    // socket stops reading.
    socket->setReadBufferSize(2 * limits_.maxRequestBytes);
    const bool full = static_cast<int>(connections_.size()) - closingCount() >= limits_.maxConnections;
    connections_[socket].lastRequestMs = monotonicMs();
    connect(socket, &QObject::destroyed, this, [this, socket] { connections_.erase(socket); });
    if (full) {
        // Never handed to the HTTP server.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        refuse(socket, 503, Refusal::TooMany);
        return;
    }
    // Connected before the HTTP server's own reader, so each arrival is
    // measured before it is parsed.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { measure(socket); });
    addPendingConnection(socket);
}

void GuardedTcpServer::measure(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    Connection& c = it->second;
    // The HTTP server has read all that came before: what is available now
    // is what just arrived.
    const qint64 fresh = socket->bytesAvailable();
    if (!c.lineEnded && fresh > 0) {
        const qsizetype end = socket->peek(fresh).indexOf('\n');
        c.lineEnded = end >= 0;
        c.lineBytes += c.lineEnded ? end : fresh;
    }
    c.requestBytes += fresh;
    if (c.requestBytes > limits_.maxRequestBytes) {
        const bool longLine = !c.lineEnded || c.lineBytes > limits_.maxRequestBytes;
        refuse(socket, longLine ? 414 : 431, Refusal::TooLarge);
    }
}

bool GuardedTcpServer::requestComplete(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return false;
    if (socket->bytesToWrite() > limits_.maxUnsentBytes) {
        cutOff(socket);
        return false;
    }
    it->second.requestBytes = 0;
    it->second.lineBytes = 0;
    it->second.lineEnded = false;
    it->second.lastRequestMs = monotonicMs();
    return true;
}

void GuardedTcpServer::cutOff(QTcpSocket* socket)
{
    ++refused_[static_cast<size_t>(Refusal::NotReading)];
    socket->abort();
    socket->deleteLater();
}

bool GuardedTcpServer::admitStream()
{
    if (openStreams() < limits_.maxStreams)
        return true;
    ++refused_[static_cast<size_t>(Refusal::TooManyStreams)];
    return false;
}

void GuardedTcpServer::streamOpened(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it != connections_.end())
        it->second.stream = true;
}

bool GuardedTcpServer::streamKeepsUp(QTcpSocket* socket)
{
    if (socket->bytesToWrite() <= limits_.maxStreamBacklogBytes)
        return true;
    cutOff(socket);
    return false;
}

int GuardedTcpServer::openStreams() const
{
    int n = 0;
    for (const auto& [socket, c] : connections_)
        n += c.stream && c.closingUntilMs == kNotClosing;
    return n;
}

void GuardedTcpServer::refuse(QTcpSocket* socket, int status, Refusal why)
{
    Connection& c = connections_[socket];
    if (c.closingUntilMs != kNotClosing)
        return;
    ++refused_[static_cast<size_t>(why)];
    // From here on the HTTP server sees nothing more of this connection.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    if (closingCount() >= kMaxClosing) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->readAll();
    socket->write(refusalAnswer(status));
    // Whatever else the client sends is read and dropped until it goes or
    // the time is up: closing with unread data would reset the connection
    // before the client has read why.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    c.closingUntilMs = monotonicMs() + limits_.lingerMs;
}

void GuardedTcpServer::closeWithin(QTcpSocket* socket, Connection& c, int64_t now)
{
    c.closingUntilMs = now + limits_.lingerMs;
    socket->disconnectFromHost();
}

int GuardedTcpServer::closingCount() const
{
    int n = 0;
    for (const auto& [socket, c] : connections_)
        n += c.closingUntilMs != kNotClosing;
    return n;
}

void GuardedTcpServer::sweep()
{
    const int64_t now = monotonicMs();
    std::vector<QTcpSocket*> overdue, idle, slow;
    for (const auto& [socket, c] : connections_) {
        if (c.closingUntilMs != kNotClosing) {
            if (now >= c.closingUntilMs)
                overdue.push_back(socket);
        } else if (!c.stream && now - c.lastRequestMs > limits_.idleMs) {
            (c.requestBytes > 0 ? slow : idle).push_back(socket);
        }
    }
    for (QTcpSocket* socket : overdue) {
        socket->abort();
        socket->deleteLater();
    }
    for (QTcpSocket* socket : slow)
        refuse(socket, 408, Refusal::TooSlow);
    for (QTcpSocket* socket : idle)
        closeWithin(socket, connections_[socket], now);
}

} // namespace andon
