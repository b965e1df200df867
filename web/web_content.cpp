#include "web/web_content.h"

#include "support/clock.h"
#include "plant/payloads.h"
#include "engine/production_engine.h"
#include "web/png_encoder.h"
#include "web/wall_feed.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

// The page lives in this static library's resources, which a static library
// must register itself; Q_INIT_RESOURCE only works outside a namespace.
static void registerWebPageResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(web_page);
        return true;
    }();
    (void)registered;
}

namespace andon {

namespace {

const QByteArray kPng = QByteArrayLiteral("image/png");
const QByteArray kPrometheus = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
const QByteArray kEventStream = QByteArrayLiteral("text/event-stream; charset=utf-8");

WebResponse notYet()
{
    WebResponse r = webError(503, QStringLiteral("Tablica jeszcze się uruchamia"));
    r.retryAfterSeconds = 1;
    return r;
}

WebResponse noStation(int station)
{
    return webError(404, QStringLiteral("Nie ma aktywnego stanowiska %1").arg(station));
}

// The page (web/page/index.html): the live wall picture, swapped for the
// next one once that has loaded (no flicker, no broken picture while the
// board is busy) whenever the event stream names a new one, and once a
// second while it names none; beneath it the stations as a list with their
// links. %1 is the title, %2 the wall's notice, %3 the list's items;
// everything after %3 goes out as it stands.
QByteArray pageTemplate(const QString& name)
{
    registerWebPageResources();
    QFile file(QStringLiteral(":/web/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool activeStation(const BoardState& state, int station) { return isStation(station) && state.station(station).active; }

// "limit" of the events: absent, or one whole number 1..kMaxEvents; -1 when bad.
int eventLimit(const QUrlQuery& query)
{
    const QStringList values = query.allQueryItemValues(QStringLiteral("limit"), QUrl::FullyDecoded);
    if (values.isEmpty())
        return WebContent::kDefaultEvents;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (values.size() != 1 || !digits.match(values.front()).hasMatch())
        return -1;
    const int n = values.front().toInt();
    return n >= 1 && n <= WebContent::kMaxEvents ? n : -1;
}

// One event number (0 .. 2^32 - 1) in `key`, or none.
std::optional<uint32_t> eventNumber(const QUrlQuery& query, const QString& key)
{
    const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (values.size() != 1 || !digits.match(values.front()).hasMatch())
        return std::nullopt;
    const qulonglong n = values.front().toULongLong();
    return n <= 0xFFFFFFFFull ? std::optional<uint32_t>(static_cast<uint32_t>(n)) : std::nullopt;
}

// "'sha256-…'" of each inline <tag> block of the page, as CSP names them:
// computed from the page as built, so an edit of the script cannot leave a
// stale hash behind.
QByteArray inlineHashes(const QByteArray& page, const QByteArray& tag)
{
    QByteArray out;
    const QByteArray open = '<' + tag + '>';
    const QByteArray close = "</" + tag + '>';
    for (qsizetype at = page.indexOf(open); at >= 0; at = page.indexOf(open, at)) {
        const qsizetype begin = at + open.size();
        const qsizetype end = page.indexOf(close, begin);
        if (end < 0)
            break;
        const QByteArray digest = QCryptographicHash::hash(page.mid(begin, end - begin), QCryptographicHash::Sha256);
        out += (out.isEmpty() ? "" : " ") + ("'sha256-" + digest.toBase64() + '\'');
        at = end + close.size();
    }
    return out.isEmpty() ? QByteArrayLiteral("'none'") : out;
}

QByteArray stationItems(const BoardState& state)
{
    QString out;
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& c = state.station(s);
        if (!c.active)
            continue;
        const bool machine = c.mode == StationMode::Machine;
        out += QStringLiteral("<li><span class=\"name\">%1. %2</span>"
                              "<span class=\"status\" data-station=\"%1\" data-machine=\"%3\"></span>: ")
                   .arg(s)
                   .arg(c.name.get().toHtmlEscaped(), machine ? QStringLiteral("1") : QStringLiteral("0"));
        if (machine)
            out += QStringLiteral("<a href=\"/station/%1.png\">szczegóły</a>, ").arg(s);
        out += QStringLiteral("<a href=\"/api/stations/%1/events\">zdarzenia</a></li>\n").arg(s);
    }
    return out.toUtf8();
}

} // namespace

WebContent::WebContent(const WallFeed& feed, std::function<int64_t()> engineLastPassMs,
                       std::function<void(WebFigures&)> serverFigures, int64_t startedMs)
    : feed_(feed), engineLastPassMs_(std::move(engineLastPassMs)), serverFigures_(std::move(serverFigures)),
      startedMs_(startedMs),
      // The pictures drawn here use the symbols only: the station photos
      // beside the program are never read.
      artwork_(Artwork::symbolsOnly()), renderer_(artwork_)
{
    const QByteArray page = pageTemplate(QStringLiteral("index.html"));
    // The history's pages (web/page/history.html) share the one policy.
    historyTemplate_ = pageTemplate(QStringLiteral("history.html"));
    history_ = std::make_unique<HistoryContent>(nullptr, QString(), historyTemplate_);
    const qsizetype items = page.indexOf("%3");
    pageHead_ = QString::fromUtf8(items < 0 ? page : page.left(items));
    if (items >= 0)
        pageTail_ = page.mid(items + 2);
    // The blocks hashed come out of the template unchanged: the title, the
    // notice and the list are filled in outside them.
    const QByteArray pages = page + historyTemplate_;
    securityPolicy_ = "default-src 'self'; script-src " + inlineHashes(pages, "script") + "; style-src " +
                      inlineHashes(pages, "style") + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

void WebContent::setHistory(const HistoryReader* history, const QString& reportsFolder)
{
    history_ = std::make_unique<HistoryContent>(history, reportsFolder, historyTemplate_);
}

WebResponse WebContent::get(const QString& path, const QUrlQuery& query)
{
    Endpoint endpoint = Other;
    WebResponse r = route(path, query, endpoint);
    ++answered_[endpoint];
    return r;
}

WebResponse WebContent::methodNotAllowed()
{
    ++answered_[Other];
    WebResponse r = webError(405, QStringLiteral("Tylko odczyt: dozwolone są GET i HEAD"));
    r.allow = QByteArrayLiteral("GET, HEAD");
    return r;
}

WebResponse WebContent::eventStream(bool room, const QByteArray& opening)
{
    ++answered_[EventStream];
    if (!room) {
        WebResponse r = webError(503, QStringLiteral("Zbyt wiele otwartych strumieni zdarzeń, spróbuj za chwilę"));
        r.retryAfterSeconds = 5;
        return r;
    }
    WebResponse r = webReply(200, kEventStream, opening);
    r.stream = true;
    return r;
}

namespace {
struct Route {
    WebContent::Endpoint endpoint;
    const char* path; // "{n}" stands for a station's number
};
constexpr Route kRoutes[] = {
    {WebContent::Page, "/"},
    {WebContent::Wall, "/wall.png"},
    {WebContent::Station, "/station/{n}.png"},
    {WebContent::Stations, "/api/stations"},
    {WebContent::Events, "/api/stations/{n}/events"},
    {WebContent::Metrics, "/metrics"},
    {WebContent::Health, "/healthz"},
    {WebContent::EventStream, "/events"},
    {WebContent::HistoryPage, "/history"},
    {WebContent::HistoryShifts, "/api/history/shifts"},
    {WebContent::HistoryEvents, "/api/history/events"},
    {WebContent::Reports, "/reports"},
    {WebContent::ReportFile, "/reports/{name}"},
};
} // namespace

QStringList WebContent::paths()
{
    QStringList out;
    for (const Route& r : kRoutes)
        out.append(QString::fromLatin1(r.path));
    return out;
}

bool WebContent::isEventStream(const QString& path)
{
    int station = 0;
    return endpointOf(path, station) == EventStream;
}

WebContent::Endpoint WebContent::endpointOf(const QString& path, int& station, QString* report)
{
    // One or two digits, no leading zero: anything else is no station's path.
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]?$"));
    station = 0;
    // A report's name is one of the folder's names, nothing that could
    // lead out of it.
    static const QString reports = QStringLiteral("/reports/");
    if (path.startsWith(reports) && HistoryContent::isReportName(path.mid(reports.size()))) {
        if (report)
            *report = path.mid(reports.size());
        return ReportFile;
    }
    for (const Route& r : kRoutes) {
        const QString pattern = QString::fromLatin1(r.path);
        const qsizetype at = pattern.indexOf(QLatin1String("{n}"));
        if (at < 0) {
            if (path == pattern)
                return r.endpoint;
            continue;
        }
        const QStringView head = QStringView(pattern).left(at);
        const QStringView tail = QStringView(pattern).mid(at + 3);
        if (path.size() <= head.size() + tail.size() || !path.startsWith(head) || !path.endsWith(tail))
            continue;
        const QString middle = path.mid(head.size(), path.size() - head.size() - tail.size());
        if (number.match(middle).hasMatch()) {
            station = middle.toInt();
            return r.endpoint;
        }
    }
    return Other;
}

WebResponse WebContent::route(const QString& path, const QUrlQuery& query, Endpoint& endpoint)
{
    const std::shared_ptr<const WallFrame> frame = feed_.latest();
    int station = 0;
    QString report;
    endpoint = endpointOf(path, station, &report);
    // Station N of the path: unknown before the first frame, and only an
    // active one has a page.
    const auto withStation = [&](auto answer) {
        if (!frame)
            return notYet();
        return activeStation(*frame->state, station) ? answer() : noStation(station);
    };
    switch (endpoint) {
    case Page: return page(frame.get());
    case Wall: return frame ? wallPicture(*frame) : notYet();
    case Stations: return frame ? stations(*frame) : notYet();
    case Station: return withStation([&] { return stationPicture(*frame, station); });
    case Events: return withStation([&] { return events(*frame, station, query); });
    case Metrics: return metrics(frame.get());
    case Health: return health();
    case HistoryPage: return history_->historyPage();
    case HistoryShifts: return history_->shifts(query);
    case HistoryEvents: return history_->events(query);
    case Reports: return history_->reportList();
    case ReportFile: return history_->reportFile(report);
    case EventStream: // served by eventStream(); never routed here
    case Other:
    case kEndpoints: break;
    }
    endpoint = Other;
    return webError(404, QStringLiteral("Nie ma takiej strony: %1").arg(path));
}

WebResponse WebContent::page(const WallFrame* frame) const
{
    QString title = QStringLiteral("Tablica andon");
    const QString caption = frame ? frame->state->config.topCaption.get().trimmed() : QString();
    if (!caption.isEmpty())
        title += QStringLiteral(" – ") + caption;
    // What the wall says over its panels (no station, a silent concentrator)
    // stands above the list too.
    QString notice;
    if (frame) {
        QStringList lines = Renderer::wallNotice(*frame->state).lines();
        for (QString& line : lines)
            line = line.toHtmlEscaped();
        if (!lines.isEmpty())
            notice =
                QStringLiteral("<p id=\"notice\" class=\"notice\">%1</p>\n").arg(lines.join(QStringLiteral("<br>")));
    }
    QByteArray body = pageHead_.arg(title.toHtmlEscaped(), notice).toUtf8();
    body += frame ? stationItems(*frame->state) : QByteArrayLiteral("<li>Tablica jeszcze się uruchamia.</li>\n");
    body += pageTail_;
    return webReply(200, kHtmlType, std::move(body));
}

QByteArray WebContent::encoded(CachedPng& cache, uint64_t tick, int64_t everyMs, const std::function<QImage()>& draw)
{
    const int64_t now = monotonicMs();
    if (cache.tick != tick && (cache.tick == 0 || now - cache.encodedMs >= everyMs)) {
        cache.png = encodePng(draw());
        cache.tick = tick;
        cache.encodedMs = now;
        ++imagesEncoded_;
    }
    return cache.png;
}

WebResponse WebContent::wallPicture(const WallFrame& frame)
{
    return webReply(200, kPng,
                    encoded(wall_, frame.tick, 0, [&] { return renderer_.drawWall(*frame.state, frame.ctx); }));
}

WebResponse WebContent::stationPicture(const WallFrame& frame, int station)
{
    CachedPng& cache = details_[static_cast<size_t>(station)];
    return webReply(200, kPng, encoded(cache, frame.tick, kDetailEveryMs, [&] {
                        return renderer_.drawDetailPage(*frame.state, station, frame.ctx);
                    }));
}

WebResponse WebContent::stations(const WallFrame& frame) const
{
    QJsonArray list;
    for (int s = 1; s <= kStations; ++s) {
        if (frame.state->station(s).active)
            list.append(stationState(*frame.state, s));
    }
    return webJson(200, QJsonDocument(list));
}

WebResponse WebContent::events(const WallFrame& frame, int station, const QUrlQuery& query) const
{
    const int limit = eventLimit(query);
    if (limit < 0)
        return webError(400, QStringLiteral("Niewłaściwy limit: liczba od 1 do %1").arg(kMaxEvents));
    const StationCounters& c = frame.state->countersOf(station);
    const int used = usedEvents(c.events);
    // Only numbers safe on the disk leave the board: an event above them is
    // left out until the board has reserved more (within a tick or so).
    const EventNumbering numbering = eventNumbering(c);
    QJsonArray list;
    if (!query.hasQueryItem(QStringLiteral("after"))) {
        for (int i = 1; i <= used && list.size() < limit; ++i)
            if (frame.state->handOutSeq(station, numbering, i) != 0)
                list.append(eventObject(*frame.state, station, i, boardId_));
        return webJson(200, QJsonDocument(list));
    }
    // A consumer that was away catches up: the events numbered above
    // `after`, oldest first; those rolled out of the log are a gap it sees.
    const std::optional<uint32_t> after = eventNumber(query, QStringLiteral("after"));
    const uint32_t newest = c.nextEventSeq - 1;
    if (!after)
        return webError(400, QStringLiteral("Niewłaściwy after: numer zdarzenia od 0 do %1").arg(newest));
    if (*after > newest)
        return webError(
            400, QStringLiteral("Nieznany numer zdarzenia after=%1: najnowsze ma numer %2").arg(*after).arg(newest));
    for (int i = used; i >= 1 && list.size() < limit; --i) {
        const uint32_t seq = frame.state->handOutSeq(station, numbering, i);
        if (seq > *after)
            list.append(eventObject(*frame.state, station, i, boardId_));
    }
    return webJson(200, QJsonDocument(list));
}

WebResponse WebContent::metrics(const WallFrame* frame) const
{
    WebFigures f;
    const int64_t now = monotonicMs();
    f.uptimeSeconds = static_cast<double>(now - startedMs_) / 1000.0;
    const int64_t engine = engineLastPassMs_ ? engineLastPassMs_() : ProductionEngine::kNoReading;
    if (engine != ProductionEngine::kNoReading)
        f.engineAgeSeconds = static_cast<double>(now - engine) / 1000.0;
    if (frame)
        f.tickAgeSeconds = static_cast<double>(now - frame->publishedMs) / 1000.0;
    // clang-format off
    static const char* const names[kEndpoints] = {"page", "wall", "station", "stations", "events", "metrics", "healthz",
                                                  "event_stream", "history", "history_shifts", "history_events",
                                                  "reports", "report_file", "other"};
    // clang-format on
    for (int e = 0; e < kEndpoints; ++e)
        f.requests.emplace_back(names[e], answered_[static_cast<size_t>(e)]);
    f.imagesEncoded = imagesEncoded_;
    f.now = currentTime();
    if (serverFigures_)
        serverFigures_(f);
    return webReply(200, kPrometheus, metricsText(frame, f));
}

WebResponse WebContent::health() const
{
    const int64_t now = monotonicMs();
    const int64_t engine = engineLastPassMs_ ? engineLastPassMs_() : ProductionEngine::kNoReading;
    // Frames come from the board's own tick, window or none.
    const int64_t tick = feed_.lastPublishMs();
    const auto age = [now](int64_t at, int64_t never) {
        return at == never ? QJsonValue() : QJsonValue(qint64(now - at));
    };
    const auto alive = [now](int64_t at, int64_t never) { return at != never && now - at <= kAliveMs; };
    const bool ok = alive(engine, ProductionEngine::kNoReading) && alive(tick, WallFeed::kNever);
    // Said, never judged: the board works on without its broker.
    WebFigures figures;
    if (serverFigures_)
        serverFigures_(figures);
    const MqttState mqtt = figures.mqtt ? figures.mqtt->state : MqttState::Off;
    // The board runs on without its history: a history that cannot be
    // written or read makes it degraded, not stalled.
    const std::optional<HistoryHealth> history = history_->health();
    const bool historyUsable = !history || history->usable;
    QJsonObject o{
        {QStringLiteral("status"), !ok             ? QStringLiteral("stalled")
                                   : historyUsable ? QStringLiteral("ok")
                                                   : QStringLiteral("degraded")},
        {QStringLiteral("engine_age_ms"), age(engine, ProductionEngine::kNoReading)},
        {QStringLiteral("tick_age_ms"), age(tick, WallFeed::kNever)},
        {QStringLiteral("mqtt"), QString::fromLatin1(mqttStateName(mqtt))},
        {QStringLiteral("history"), !history        ? QStringLiteral("off")
                                    : historyUsable ? QStringLiteral("ok")
                                                    : QStringLiteral("unusable")},
    };
    if (!historyUsable)
        o.insert(QStringLiteral("history_problem"), history->problem);
    return webJson(ok ? 200 : 503, QJsonDocument(o));
}

} // namespace andon
