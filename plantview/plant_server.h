#pragma once
// andon-plant's HTTP server (PlantContent's paths) on a thread of its own,
// with the board's connection limits (GuardedTcpServer). The page's updates
// go out as server-sent events: a change the subscriber applies wakes the
// server's thread, which sends the boards changed since its last update to
// every stream, at most every kUpdateSpacingMs, so a burst of messages
// becomes one update per board.
#include <QString>

#include "plant/plant_settings.h"
#include "web/connection_guard.h"
#include "web/server_thread.h"

namespace andon {

class PlantFeed;

class PlantServer {
public:
    static constexpr int kUpdateSpacingMs = 100;

    PlantServer(PlantFeed& feed, HttpSettings settings, ConnectionLimits limits = {});
    ~PlantServer(); // stop()
    PlantServer(const PlantServer&) = delete;
    PlantServer& operator=(const PlantServer&) = delete;

    // Starts the thread and listens; false (statusText() says why) when it cannot.
    bool start();
    void stop(); // idempotent
    QString statusText() const { return status_; }
    quint16 port() const { return thread_.port(); }

private:
    PlantFeed& feed_;
    HttpSettings settings_;
    ConnectionLimits limits_;
    QString status_;
    bool started_ = false;
    ServerThread thread_; // last: it ends first, while the rest is there
};

} // namespace andon
