/*
 * Sends systemd notification datagrams. The constructor reads the socket path and the watchdog
 * period from the environment once. Each send opens a fresh Unix datagram socket, addresses it to
 * that path, sends the UTF-8 message and closes the socket; on other platforms send only returns
 * false.
 */
#include "support/service_notify.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace andon {

namespace {
qint64 currentPid()
{
#if defined(Q_OS_UNIX)
    return static_cast<qint64>(::getpid());
#else
    return -1;
#endif
}
} // namespace

ServiceNotifier::ServiceNotifier()
{
    socketPath_ = qEnvironmentVariable("NOTIFY_SOCKET");
    // The watchdog is ours only when no PID is named or it names us.
    bool ok = false;
    // A missing or non-numeric value leaves ok false, so the watchdog period stays 0.
    const qint64 usec = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&ok);
    const QString pid = qEnvironmentVariable("WATCHDOG_PID");
    if (ok && usec > 0 && (pid.isEmpty() || pid.toLongLong() == currentPid()))
        watchdogUsec_ = usec;
}

bool ServiceNotifier::send(const QString& message)
{
#if defined(Q_OS_LINUX)
    if (socketPath_.isEmpty())
        return false;
    const QByteArray path = socketPath_.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path shorter than two bytes, or one leaving no room in sun_path, is refused.
    if (path.size() < 2 || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // A leading '@' names a socket in the abstract namespace.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    // The length counts the path bytes and no terminating zero; an abstract name is matched on
    // exactly these bytes.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const QByteArray data = message.toUtf8();
    const ssize_t sent = ::sendto(fd, data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    // A short send counts as a failure.
    return sent == data.size();
#else
    Q_UNUSED(message);
    return false;
#endif
}

} // namespace andon
