#pragma once
// The answers of the web wall, one per path, from the newest frame the board
// handed over. Lives on the server thread: the pictures are drawn and
// encoded there, each at most once per frame however many clients ask, and
// the board's thread never waits for any of it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "display/artwork.h"
#include "display/renderer.h"
#include "web/history_content.h"
#include "web/web_answer.h"
#include "web/web_metrics.h"
#include "web/web_response.h"

namespace andon {

class WallFeed;

class WebContent {
public:
    // Loops that have not ticked for longer than this make /healthz fail.
    static constexpr int64_t kAliveMs = 2000;
    static constexpr int kDefaultEvents = 50;
    static constexpr int kMaxEvents = 1000;
    // A station's detail picture is drawn anew at most this often: it is
    // not announced by the event stream, and twelve of them asked for flat
    // out would take the server's core.
    static constexpr int64_t kDetailEveryMs = 1000;

    // engineLastPassMs: the engine's heartbeat (ProductionEngine::lastPassMs);
    // serverFigures adds the connection figures to /metrics; startedMs: the
    // monotonic reading at the board's start.
    WebContent(const WallFeed& feed, std::function<int64_t()> engineLastPassMs,
               std::function<void(WebFigures&)> serverFigures, int64_t startedMs);

    // The board's id in the events served (boardId()).
    void setBoardId(const QString& board) { boardId_ = board; }
    // The history served under /history, /api/history and /reports (none:
    // the board keeps none) and the folder of the shift reports.
    void setHistory(const HistoryReader* history, const QString& reportsFolder);

    // The paths served, as docs/openapi.yaml writes them ("{n}": a station's
    // number); the routing reads the same list.
    static QStringList paths();
    // Whether `path` is the event stream's (served by eventStream()).
    static bool isEventStream(const QString& path);

    // The answer to a GET (a HEAD gets the same without its body).
    WebResponse get(const QString& path, const QUrlQuery& query);
    // Any method but GET and HEAD.
    WebResponse methodNotAllowed();
    // The Content-Security-Policy of every answer: the page's own script and
    // style by their hashes, everything else from this server only, and no
    // framing by any site.
    const QByteArray& securityPolicy() const { return securityPolicy_; }
    // GET /events: the head of an event stream starting with `opening`, or
    // 503 when there is no `room` for another stream.
    WebResponse eventStream(bool room, const QByteArray& opening);

    enum Endpoint {
        Page,
        Wall,
        Station,
        Stations,
        Events,
        Metrics,
        Health,
        EventStream,
        HistoryPage,
        HistoryShifts,
        HistoryEvents,
        Reports,
        ReportFile,
        Other,
        kEndpoints
    };

private:
    // The endpoint of `path`, the station it names (0: none) and the report
    // file it names (empty: none).
    static Endpoint endpointOf(const QString& path, int& station, QString* report = nullptr);
    struct CachedPng {
        uint64_t tick = 0;     // the frame it was drawn from; 0: none
        int64_t encodedMs = 0; // monotonicMs() when it was drawn
        QByteArray png;
    };

    WebResponse route(const QString& path, const QUrlQuery& query, Endpoint& endpoint);
    WebResponse page(const WallFrame* frame) const;
    WebResponse wallPicture(const WallFrame& frame);
    WebResponse stationPicture(const WallFrame& frame, int station);
    WebResponse stations(const WallFrame& frame) const;
    WebResponse events(const WallFrame& frame, int station, const QUrlQuery& query) const;
    WebResponse metrics(const WallFrame* frame) const;
    WebResponse health() const;
    // The cached picture, drawn anew from frame `tick` when it is another
    // one and the cached one is at least `everyMs` old.
    QByteArray encoded(CachedPng& cache, uint64_t tick, int64_t everyMs, const std::function<QImage()>& draw);

    const WallFeed& feed_;
    std::function<int64_t()> engineLastPassMs_;
    std::function<void(WebFigures&)> serverFigures_;
    const int64_t startedMs_;
    QString boardId_;
    // The page's template, read once: up to the station list's items (with
    // the title and the notice to fill in), and what follows them.
    QString pageHead_;
    QByteArray pageTail_;
    QByteArray historyTemplate_;
    std::unique_ptr<HistoryContent> history_;
    QByteArray securityPolicy_;
    Artwork artwork_;
    Renderer renderer_;
    CachedPng wall_;
    PerStation<CachedPng> details_;
    uint64_t imagesEncoded_ = 0;
    std::array<uint64_t, kEndpoints> answered_{};
};

} // namespace andon
