#pragma once
// The web wall: a read-only HTTP server on a thread of its own.
//   GET /                          the wall picture, new with each event (/events), and the stations
//   GET /wall.png                  the wall as the board draws it
//   GET /station/N.png             station N's detail page
//   GET /api/stations              the active stations (the MQTT state objects)
//   GET /api/stations/N/events     station N's newest events (?limit=1..1000, default 50)
//   GET /metrics                   Prometheus text format
//   GET /healthz                   200 while the engine and the board's own tick run
//   GET /events                    server-sent events: the number of each new picture and what changed
//   GET /history                   per station, the last shifts' OEE and the failure time per day (SVG)
//   GET /api/history/shifts        shift cards (?station=N&from=DATE&to=DATE)
//   GET /api/history/events        logged events, paged (?station&from&to&kind&limit&after=CURSOR)
//   GET /reports, /reports/NAME    the shift reports (PDF, CSV) and their list
// GET and HEAD only; nothing but the reports is read from the disk. The board hands over
// each tick's snapshot (publish); pictures are drawn and encoded on the
// server's thread, below the display's priority, at most once per tick (a
// detail page at most once a second), so neither the display nor the
// engine ever waits for a client. Each answer carries a policy that lets
// the page run only its own script and style and forbids framing it.
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "board/board.h"
#include "history/history_records.h"
#include "web/connection_guard.h"
#include "web/server_thread.h"
#include "plant/mqtt_health.h"
#include "plant/plant_settings.h"
#include "display/renderer.h"
#include "web/wall_feed.h"

namespace andon {

class Board;
class EventStreams;

class WebServer {
public:
    struct Options {
        // The budget for unsent answers, the connections per address and
        // the allowed networks come from the settings.
        ConnectionLimits limits;
        // The MQTT publisher's delivery for /metrics and /healthz, read on
        // the server's thread; none: MQTT shows as off.
        std::function<MqttHealth()> mqttHealth;
        // The history served under /history and /api/history, read on the
        // server's thread; none: the board keeps no history. It outlives
        // the server.
        const HistoryReader* history = nullptr;
        // Where the shift reports are (/reports); empty: `reports` in the
        // board's folder; a relative path lies in the board's folder.
        QString reportsFolder;
    };

    WebServer(Board& board, HttpSettings settings);
    WebServer(Board& board, HttpSettings settings, Options options);
    ~WebServer(); // stop()
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Starts the thread and listens. false when the settings turned the
    // server off or it cannot listen; statusText() says why. Once.
    bool start();
    // Closes every connection and ends the thread. Idempotent.
    void stop();

    // The board's thread, on each of its ticks (Board::ticked) and changes
    // (Board::changed): the snapshot the wall is drawn from. The event
    // streams hear of it at once.
    void publish(const BoardTick& tick);
    void publish(const std::shared_ptr<const BoardState>& state, const RenderContext& ctx, bool betweenTicks = false);

    // For the status bar: where the wall is served, why it is not, or empty
    // when it was not asked for.
    QString statusText() const { return status_; }
    bool listening() const { return thread_.port() != 0; }
    // The port it listens on (the one the system chose for port 0); 0 when not listening.
    quint16 port() const { return thread_.port(); }

private:
    class Worker;

    // The server's thread: listens, says how that went, runs the event loop
    // until stop(), closes everything.
    void run(ServerThread& thread);

    Board& board_;
    HttpSettings settings_;
    Options options_;
    const int64_t startedMs_;
    WallFeed feed_;
    QString status_; // owner's thread only
    bool started_ = false;

    std::mutex streamsMutex_;
    EventStreams* streams_ = nullptr; // under streamsMutex_: on the server's thread while it runs
    ServerThread thread_;             // last: it ends first, while the rest is there
};

} // namespace andon
