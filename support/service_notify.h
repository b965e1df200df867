#pragma once
// Tells a service manager how the board is doing, where one is listening:
// systemd's notification socket ($NOTIFY_SOCKET) on Linux. Elsewhere, or when
// the board was not started as a notifying service, every call does nothing.
#include <QString>

#include <cstdint>

namespace andon {

class ServiceNotifier {
public:
    // Reads the environment once: the socket and the watchdog period.
    ServiceNotifier();

    // Whether a service manager listens at all.
    bool active() const { return !socketPath_.isEmpty(); }
    // The watchdog period the manager expects pings within; 0 when it does
    // not watch.
    int64_t watchdogUsec() const { return watchdogUsec_; }

    void ready() { send(QStringLiteral("READY=1")); }
    void stopping() { send(QStringLiteral("STOPPING=1")); }
    void watchdog() { send(QStringLiteral("WATCHDOG=1")); }
    void status(const QString& text) { send(QStringLiteral("STATUS=") + text); }
    // One datagram of NAME=VALUE lines; false when it could not be sent.
    bool send(const QString& message);

private:
    QString socketPath_;
    int64_t watchdogUsec_ = 0;
};

} // namespace andon
