// A local TCP port nobody listens on at the moment of asking: for a test's
// server, broker or relay. The caller's program links Qt Network.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace andon {

inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace andon
