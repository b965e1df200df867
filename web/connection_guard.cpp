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
    case 400: return {400, "Bad Request", "Brak nagłówka Host"};
    case 403: return {403, "Forbidden", "Dostęp z tego adresu jest niedozwolony"};
    case 421: return {421, "Misdirected Request", "Nieznany adres serwera w nagłówku Host"};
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
    out += "X-Content-Type-Options: nosniff\r\n";
    if (status == 503)
        out += "Retry-After: 1\r\n";
    out += "Connection: close\r\n\r\n";
    return out + body;
}

} // namespace

HostCheck checkHost(const QByteArray& host, const QHostAddress& listen, quint16 port)
{
    if (listen == QHostAddress::AnyIPv4 || listen == QHostAddress::AnyIPv6 || listen == QHostAddress::Any)
        return HostCheck::Fine;
    const QByteArray value = host.trimmed();
    if (value.isEmpty())
        return HostCheck::Missing;
    // "name", "name:port", "[v6]", "[v6]:port"
    QByteArray name = value;
    QByteArray portText;
    bool hasPort = false;
    if (value.startsWith('[')) {
        const qsizetype close = value.indexOf(']');
        if (close < 0)
            return HostCheck::Wrong;
        name = value.mid(1, close - 1);
        const QByteArray rest = value.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return HostCheck::Wrong;
            hasPort = true;
            portText = rest.mid(1);
        }
    } else if (const qsizetype colon = value.indexOf(':'); colon >= 0) {
        if (value.indexOf(':', colon + 1) >= 0)
            return HostCheck::Wrong; // an IPv6 address without brackets
        name = value.left(colon);
        hasPort = true;
        portText = value.mid(colon + 1);
    }
    if (hasPort) {
        bool ok = false;
        const uint p = portText.toUInt(&ok);
        if (!ok || portText.size() > 5 || portText.startsWith('+') || p != port)
            return HostCheck::Wrong;
    }
    if (name.compare("localhost", Qt::CaseInsensitive) == 0)
        return listen.isLoopback() ? HostCheck::Fine : HostCheck::Wrong;
    // Only the address's own text: a name that merely resolves to it is
    // what a rebinding attack would send.
    QHostAddress named;
    if (!named.setAddress(QString::fromLatin1(name)) || !named.scopeId().isEmpty())
        return HostCheck::Wrong;
    const bool dotted = named.protocol() != QAbstractSocket::IPv4Protocol || name.count('.') == 3;
    return dotted && named == listen ? HostCheck::Fine : HostCheck::Wrong;
}

GuardedTcpServer::GuardedTcpServer(ConnectionLimits limits, QObject* parent) : QTcpServer(parent), limits_(limits)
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
    if (limits_.sendBufferBytes > 0)
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, limits_.sendBufferBytes);
    // A client reaching an IPv6 socket by IPv4 is known by its IPv4 address.
    QHostAddress peer = socket->peerAddress();
    bool v4 = false;
    if (const quint32 ip = peer.toIPv4Address(&v4); v4)
        peer = QHostAddress(ip);
    const bool full = static_cast<int>(connections_.size()) - closingCount() >= limits_.maxConnections;
    const bool crowded = openFrom(peer) >= limits_.maxPerAddress;
    Connection& c = connections_[socket];
    c.peer = peer;
    c.lastRequestMs = monotonicMs();
    connect(socket, &QObject::destroyed, this, [this, socket] { connections_.erase(socket); });
    if (!allowed(peer) || full || crowded) {
        // Never handed to the HTTP server.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!allowed(peer))
            refuse(socket, 403, Refusal::NotAllowed);
        else
            refuse(socket, 503, full ? Refusal::TooMany : Refusal::TooManyFromAddress);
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
    // Sent ahead of the previous answer's end: that client is not reading,
    // or pipelines, which is answered by closing (it asks again).
    if (socket->bytesToWrite() > 0) {
        cutOff(socket);
        return false;
    }
    if (unsentBytes() >= limits_.maxUnsentBytes) {
        refuse(socket, 503, Refusal::OverBudget);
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

qint64 GuardedTcpServer::unsentBytes() const
{
    qint64 n = 0;
    for (const auto& [socket, c] : connections_)
        n += socket->bytesToWrite();
    return n;
}

bool GuardedTcpServer::allowed(const QHostAddress& peer) const
{
    if (limits_.allow.isEmpty())
        return true;
    for (const auto& subnet : limits_.allow) {
        if (peer.isInSubnet(subnet))
            return true;
    }
    return false;
}

int GuardedTcpServer::openFrom(const QHostAddress& peer) const
{
    int n = 0;
    for (const auto& [socket, c] : connections_)
        n += c.closingUntilMs == kNotClosing && c.peer == peer;
    return n;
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
