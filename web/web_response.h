#pragma once
// One answer of a read-only HTTP server, before the server writes it.
#include <QByteArray>

namespace andon {

struct WebResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QByteArray allow;          // 405: the methods that are allowed
    int retryAfterSeconds = 0; // 503: when to ask again; 0 for none
    bool stream = false;       // an event stream: no length, the connection stays and gets more
};

} // namespace andon
