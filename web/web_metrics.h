#pragma once
// The board in the Prometheus text format (version 0.0.4) for /metrics.
#include <QByteArray>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "plant/mqtt_health.h"

namespace andon {

struct WallFrame;

// The server's own side of /metrics.
struct WebFigures {
    double uptimeSeconds = 0.0;
    double engineAgeSeconds = -1.0;                         // since the engine's last pass; below 0: none yet
    double tickAgeSeconds = -1.0;                           // since the board's last tick; below 0: none yet
    std::vector<std::pair<const char*, uint64_t>> requests; // answered, by endpoint
    uint64_t imagesEncoded = 0;
    int openConnections = 0;
    int openEventStreams = 0;
    uint64_t eventsSent = 0;
    std::vector<std::pair<const char*, uint64_t>> refused; // connections, by reason
    // The MQTT publisher's delivery; none (or MqttState::Off): no andon_mqtt_* family.
    std::optional<MqttHealth> mqtt;
    double now = 0.0; // the project's clock, for the ages of statuses and calls
};

// Everything /metrics shows: the stations and the link from `frame` (null
// before the first display tick: then only the board's and the server's own
// figures), the rest from `figures`.
QByteArray metricsText(const WallFrame* frame, const WebFigures& figures);

} // namespace andon
