#pragma once
// One answer of a read-only HTTP server, and what the board's web wall and
// the plant view do alike around it: the connection guard's checks before
// a request is answered, and the headers every answer carries.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QHostAddress;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

namespace andon {

class GuardedTcpServer;
struct ConnectionLimits;

struct WebResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QByteArray allow;          // 405: the methods that are allowed
    int retryAfterSeconds = 0; // 503: when to ask again; 0 for none
    bool stream = false;       // an event stream: no length, the connection stays and gets more
};

// A new HTTP server in `http` listening on `address`:`port` behind a
// GuardedTcpServer with `limits`; every request goes to `answer` (the paths
// are few and fixed, and one entry keeps the method check, HEAD and the
// limits in one place). The guard, owned by the HTTP server; null, with
// `error` in Polish and `http` reset, when it cannot listen.
GuardedTcpServer* listenGuarded(std::unique_ptr<QHttpServer>& http, const ConnectionLimits& limits,
                                const QHostAddress& address, quint16 port,
                                std::function<void(const QHttpServerRequest&, QHttpServerResponder&&)> answer,
                                QString* error);
// "127.0.0.1:8080", "[::1]:8080"
QString hostAndPort(const QString& address, quint16 port);

// Whether `request` is to be answered: the client has taken the previous
// answer and the budget holds (else the guard has dropped or refused it),
// and its Host names this server (else it is refused here, 400 or 421).
bool admitRequest(GuardedTcpServer& guard, const QHostAddress& listenAddress, const QHttpServerRequest& request,
                  QHttpServerResponder& responder);

// Writes `r` with the headers of every answer: no caching, no sniffing,
// `securityPolicy`, no framing. HEAD gets GET's headers and no body.
void writeWebResponse(QHttpServerResponder& responder, const WebResponse& r, const QByteArray& securityPolicy,
                      bool head);

} // namespace andon
