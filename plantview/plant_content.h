#pragma once
// What andon-plant serves, read-only:
//   GET /             the plant overview: a row per board, its stations as tiles, live by /events
//   GET /calls        the same page showing the plant's open calls, longest first
//   GET /plant.css, /plant.js   the page's style and script
//   GET /api/plant    every board and station as JSON, and the open calls
//   GET /metrics      Prometheus text: every board's stations with a "board" label
//   GET /healthz      200 while the broker is connected and the plant's probe comes back
//   GET /events       server-sent events: the boards that changed, as in /api/plant
// Plain functions of the feed and the server's figures: the server calls
// them on its thread, tests call them directly.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

#include "web/web_response.h"

namespace andon {

class PlantFeed;

// The server's own figures for /metrics.
struct PlantServerFigures {
    int openConnections = 0;
    int openStreams = 0;
    uint64_t eventsSent = 0;
    std::vector<std::pair<const char*, uint64_t>> refused; // by reason
};

class PlantContent {
public:
    // The probe must have come back within this time for /healthz.
    static constexpr double kProbeFreshSeconds = 15.0;

    explicit PlantContent(const PlantFeed& feed);

    WebResponse get(const QString& path, const PlantServerFigures& figures) const;
    WebResponse methodNotAllowed() const;
    // The answer to GET /events: 503 without room, else the opening (every
    // board) with `stream` set.
    WebResponse eventStream(bool room) const;
    static bool isEventStream(const QString& path) { return path == QLatin1String("/events"); }
    static QStringList paths();
    // One server-sent event carrying `json`.
    static QByteArray serverSentEvent(const QByteArray& json);
    const QByteArray& securityPolicy() const { return securityPolicy_; }

    QByteArray metrics(const PlantServerFigures& figures) const;
    WebResponse health() const;

private:
    const PlantFeed& feed_;
    QByteArray page_, style_, script_;
    QByteArray securityPolicy_;
};

} // namespace andon
