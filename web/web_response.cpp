#include "web/web_response.h"

#include "web/connection_guard.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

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
} // namespace

GuardedTcpServer* listenGuarded(std::unique_ptr<QHttpServer>& http, const ConnectionLimits& limits,
                                const QHostAddress& address, quint16 port,
                                std::function<void(const QHttpServerRequest&, QHttpServerResponder&&)> answer,
                                QString* error)
{
    http = std::make_unique<QHttpServer>();
    http->setMissingHandler(
        [answer = std::move(answer)](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            answer(request, std::move(responder));
        });
    auto* tcp = new GuardedTcpServer(limits);
    if (!tcp->listen(address, port)) {
        *error = listenFailure(tcp->serverError(), tcp->errorString());
        delete tcp;
        http.reset();
        return nullptr;
    }
    http->bind(tcp); // the HTTP server owns it, and it its connections
    return tcp;
}

QString hostAndPort(const QString& address, quint16 port)
{
    const QString host = address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address;
    return host + QLatin1Char(':') + QString::number(port);
}

bool admitRequest(GuardedTcpServer& guard, const QHostAddress& listenAddress, const QHttpServerRequest& request,
                  QHttpServerResponder& responder)
{
    if (!guard.requestComplete(responder.socket()))
        return false;
    // Only names this server answers to: a page elsewhere cannot reach it
    // through a name of its own that resolves here.
    const HostCheck host = checkHost(request.value(QByteArrayLiteral("Host")), listenAddress, guard.serverPort());
    if (host == HostCheck::Fine)
        return true;
    guard.refuseRequest(responder.socket(), host == HostCheck::Missing ? 400 : 421,
                        GuardedTcpServer::Refusal::WrongHost);
    return false;
}

void writeWebResponse(QHttpServerResponder& responder, const WebResponse& r, const QByteArray& securityPolicy,
                      bool head)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(r.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), r.contentType);
    // A stream has no length: it lasts as long as the connection.
    if (!r.stream)
        responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(r.body.size()));
    // Everything here is live: no cache may keep it.
    responder.writeHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    responder.writeHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    // The page runs only its own script and style, and no other site may frame it.
    responder.writeHeader(QByteArrayLiteral("Content-Security-Policy"), securityPolicy);
    responder.writeHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    if (!r.allow.isEmpty())
        responder.writeHeader(QByteArrayLiteral("Allow"), r.allow);
    if (r.retryAfterSeconds > 0)
        responder.writeHeader(QByteArrayLiteral("Retry-After"), QByteArray::number(r.retryAfterSeconds));
    responder.writeBody(head ? QByteArray() : r.body);
}

} // namespace andon
