/*
 * Builds every answer andon-plant serves from the shared feed: the page, its style and its script,
 * read once from the library's resources, JSON snapshots of the model, the health check, the
 * Prometheus text and the opening of an event stream. Each method that needs the model reads the
 * clock and the broker flag first. It then builds its output inside one feed_.read() call, so the
 * feed's lock covers only the building and every figure in an answer comes from one state of the
 * model. Nothing here writes to the feed; the server's own counts arrive as PlantServerFigures.
 */
#include "plantview/plant_content.h"

#include "plantview/plant_feed.h"
#include "support/version.h"
#include "web/prometheus_exposition.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The page lives in this static library's resources, which a static library
// must register itself; Q_INIT_RESOURCE only works outside a namespace.
static void registerPlantPageResources()
{
    // The function-local static runs its initializer once, even when first calls come at the same
    // time, so the resources are registered at most once however many PlantContent objects read
    // them.
    static const bool registered = [] {
        Q_INIT_RESOURCE(plant_page);
        return true;
    }();
    (void)registered;
}

namespace andon {

namespace {
// Content types for each kind of answer; browsers accept an event stream only when it is served as
// text/event-stream.
const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");
const QByteArray kCss = QByteArrayLiteral("text/css; charset=utf-8");
const QByteArray kJs = QByteArrayLiteral("text/javascript; charset=utf-8");
const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kPrometheus = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
const QByteArray kEventStream = QByteArrayLiteral("text/event-stream; charset=utf-8");
// Sent as the stream's retry field: the delay in milliseconds a browser's EventSource waits before
// it reconnects after the stream drops.
constexpr int kRetryMs = 2000;

WebResponse reply(int status, const QByteArray& contentType, QByteArray body)
{
    WebResponse r;
    r.status = status;
    r.contentType = contentType;
    r.body = std::move(body);
    return r;
}

WebResponse json(int status, const QJsonObject& o)
{
    return reply(status, kJson, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Every error body is {"error": message} in compact JSON.
WebResponse error(int status, const QString& message) { return json(status, {{QStringLiteral("error"), message}}); }

// A resource that cannot be opened yields an empty array, not a failure; the constructor calls
// this once per file and keeps the bytes for every answer.
QByteArray resource(const char* name)
{
    registerPlantPageResources();
    QFile f(QStringLiteral(":/plantview/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The label values written for every station: each station gets one sample per entry, so a status
// or call outside these lists shows as 0 on every sample.
const char* const kStatuses[] = {"planned_stop", "failure", "setup", "work"};
const char* const kCalls[] = {"none", "help", "technical_help"};
const char* const kFactors[] = {"availability", "performance", "quality", "oee"};
} // namespace

PlantContent::PlantContent(const PlantFeed& feed)
    : feed_(feed), page_(resource("index.html")), style_(resource("plant.css")), script_(resource("plant.js"))
{
    // Its own script and style only, its own stream and API; no framing.
    securityPolicy_ = "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
                      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

QStringList PlantContent::paths()
{
    return {QStringLiteral("/"),         QStringLiteral("/calls"),   QStringLiteral("/plant.css"),
            QStringLiteral("/plant.js"), QStringLiteral("/api/plant"), QStringLiteral("/metrics"),
            QStringLiteral("/healthz"),  QStringLiteral("/events")};
}

// An event is its data line followed by a blank line; the JSON must hold no newline, which is why
// callers pass compact JSON.
QByteArray PlantContent::serverSentEvent(const QByteArray& json) { return "data: " + json + "\n\n"; }

WebResponse PlantContent::get(const QString& path, const PlantServerFigures& figures) const
{
    // / and /calls get the same HTML; /events is not routed here and would fall to 404, because
    // eventStream() answers it.
    if (path == u"/" || path == u"/calls")
        return reply(200, kHtml, page_);
    if (path == u"/plant.css")
        return reply(200, kCss, style_);
    if (path == u"/plant.js")
        return reply(200, kJs, script_);
    if (path == u"/api/plant") {
        // The clock and the atomic broker flag are read before the lock, so the lock covers only
        // the building of the JSON.
        const double now = plantNow();
        const bool connected = feed_.connected();
        return json(200, feed_.read([&](const PlantModel& m) { return m.plantJson(now, connected); }));
    }
    if (path == u"/metrics")
        return reply(200, kPrometheus, metrics(figures));
    if (path == u"/healthz")
        return health();
    return error(404, QStringLiteral("Nie ma takiej strony: %1").arg(path));
}

WebResponse PlantContent::methodNotAllowed() const
{
    WebResponse r = error(405, QStringLiteral("Tylko odczyt: GET albo HEAD"));
    // A 405 carries an Allow header naming the methods this content answers.
    r.allow = QByteArrayLiteral("GET, HEAD");
    return r;
}

WebResponse PlantContent::eventStream(bool room) const
{
    // Without room the client gets a 503 with Retry-After 5 and is not held open.
    if (!room) {
        WebResponse r = error(503, QStringLiteral("Zbyt wiele otwartych strumieni zdarzeń, spróbuj za chwilę"));
        r.retryAfterSeconds = 5;
        return r;
    }
    const double now = plantNow();
    const bool connected = feed_.connected();
    // The opening sends every board, while later events from takeChanges() carry only the boards
    // that changed, and full:true marks this event as the complete set; calls is dropped because
    // each station already carries call_open_s.
    QJsonObject all = feed_.read([&](const PlantModel& m) { return m.plantJson(now, connected); });
    all.remove(QStringLiteral("calls")); // the page finds them in the boards
    all.insert(QStringLiteral("full"), true);
    // The retry line comes before the first event, so it applies from the start of the stream.
    WebResponse r = reply(200, kEventStream,
                          "retry: " + QByteArray::number(kRetryMs) + "\n" +
                              serverSentEvent(QJsonDocument(all).toJson(QJsonDocument::Compact)));
    r.stream = true;
    return r;
}

WebResponse PlantContent::health() const
{
    const double now = plantNow();
    const double probe = feed_.lastProbe();
    const bool connected = feed_.connected();
    // A probe of 0 means none has come back yet and counts as not flowing. Example: connected with
    // a probe 20 s old gives 503 and status fail, since 20 exceeds kProbeFreshSeconds (15).
    const bool flowing = probe > 0 && now - probe <= kProbeFreshSeconds;
    QJsonObject o = feed_.read([&](const PlantModel& m) {
        int online = 0;
        for (const auto& [p, b] : m.boards())
            online += b.online ? 1 : 0;
        return QJsonObject{
            {QStringLiteral("boards"), static_cast<int>(m.boards().size())},
            {QStringLiteral("online"), online},
            {QStringLiteral("messages"), static_cast<qint64>(m.messages())},
            {QStringLiteral("last_message_age_s"),
             m.lastMessage() > 0 ? QJsonValue(std::round((now - m.lastMessage()) * 10) / 10) : QJsonValue()},
        };
    });
    const bool ok = connected && flowing;
    o.insert(QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("fail"));
    o.insert(QStringLiteral("broker"), connected ? QStringLiteral("connected") : QStringLiteral("disconnected"));
    // Ages are rounded to tenths, so 12.34 s gives 12.3, and they are null when nothing has
    // arrived yet; last_message_age_s above follows the same rule.
    o.insert(QStringLiteral("probe_age_s"), probe > 0 ? QJsonValue(std::round((now - probe) * 10) / 10) : QJsonValue());
    // A failing check shows in the HTTP status as 503 with Retry-After 5, not only as fail in the
    // body.
    WebResponse r = json(ok ? 200 : 503, o);
    if (!ok)
        r.retryAfterSeconds = 5;
    return r;
}

QByteArray PlantContent::metrics(const PlantServerFigures& figures) const
{
    const double now = plantNow();
    const bool connected = feed_.connected();
    // The whole exposition is built inside one read, so board and station figures agree with each
    // other; keep added families cheap, because the subscriber's apply() waits on this lock.
    return feed_.read([&](const PlantModel& m) {
        Exposition x;
        x.family("andon_plant_info", "gauge", "The plant view's version.");
        x.sample("andon_plant_info", {{"version", QString::fromLatin1(kVersion)}, {"root", m.root()}}, 1);
        x.family("andon_plant_broker_connected", "gauge", "1 while the plant view has a session with the broker.");
        x.sample("andon_plant_broker_connected", {}, connected ? 1 : 0);
        x.family("andon_plant_messages_total", "counter", "Messages taken from the broker below the root.");
        x.sample("andon_plant_messages_total", {}, static_cast<double>(m.messages()));
        x.family("andon_plant_messages_rejected_total", "counter", "Messages whose payload was not understood.");
        x.sample("andon_plant_messages_rejected_total", {}, static_cast<double>(m.rejected()));
        x.family("andon_plant_open_connections", "gauge", "HTTP connections open now.");
        x.sample("andon_plant_open_connections", {}, figures.openConnections);
        x.family("andon_plant_event_streams", "gauge", "Event streams open now.");
        x.sample("andon_plant_event_streams", {}, figures.openStreams);
        x.family("andon_plant_stream_events_total", "counter", "Updates sent on the event streams.");
        x.sample("andon_plant_stream_events_total", {}, static_cast<double>(figures.eventsSent));
        // The refused family is left out entirely when the server reports no reasons.
        if (!figures.refused.empty()) {
            x.family("andon_plant_refused_connections_total", "counter", "Connections refused by the limits.");
            for (const auto& [why, n] : figures.refused)
                x.sample("andon_plant_refused_connections_total", {{"reason", QString::fromLatin1(why)}},
                         static_cast<double>(n));
        }

        const auto& boards = m.boards();
        x.family("andon_board_online", "gauge", "1 while the board says it is online (its retained status).");
        for (const auto& [p, b] : boards)
            x.sample("andon_board_online", {{"board", p}}, b.online ? 1 : 0);
        // Boards with no station state get no age sample, not an age counted from zero; a clock
        // behind the state time gives 0.
        x.family("andon_board_state_age_seconds", "gauge", "Seconds since the board's newest station state.");
        for (const auto& [p, b] : boards)
            if (const double t = b.newestState(); t > 0)
                x.sample("andon_board_state_age_seconds", {{"board", p}}, std::max(0.0, now - t));
        x.family("andon_board_events_total", "counter", "Events of the board's stations seen since the start.");
        for (const auto& [p, b] : boards)
            x.sample("andon_board_events_total", {{"board", p}}, static_cast<double>(b.events));

        // Declares a family once, then calls f for every station of every board, with the board
        // prefix and the station number as label text.
        const auto each = [&](const char* name, const char* type, const char* help, const auto& f) {
            x.family(name, type, help);
            for (const auto& [p, b] : boards)
                for (const auto& [n, s] : b.stations)
                    f(p, QString::number(n), s);
        };
        each("andon_station_info", "gauge", "The stations of every board, 1 each, with their names.",
             [&](const QString& p, const QString& n, const StationView& s) {
                 x.sample("andon_station_info",
                          {{"board", p},
                           {"station", n},
                           {"name", s.state.value(QStringLiteral("name")).toString()},
                           {"short", s.state.value(QStringLiteral("short")).toString()}},
                          1);
             });
        each("andon_station_status", "gauge", "1 for the status the station is in, 0 for the others.",
             [&](const QString& p, const QString& n, const StationView& s) {
                 // Example: status setup gives setup 1 and planned_stop, failure and work 0.
                 const QString status = s.state.value(QStringLiteral("status")).toString();
                 for (const char* st : kStatuses)
                     x.sample("andon_station_status", {{"board", p}, {"station", n}, {"status", QLatin1String(st)}},
                              status == QLatin1String(st) ? 1 : 0);
             });
        each("andon_station_andon", "gauge", "1 for the andon call in force, 0 for the others.",
             [&](const QString& p, const QString& n, const StationView& s) {
                 const QString call = s.state.value(QStringLiteral("andon")).toString();
                 for (const char* c : kCalls)
                     x.sample("andon_station_andon", {{"board", p}, {"station", n}, {"call", QLatin1String(c)}},
                              call == QLatin1String(c) ? 1 : 0);
             });
        each("andon_station_call_open_seconds", "gauge", "How long the open andon call has waited, now.",
             [&](const QString& p, const QString& n, const StationView& s) {
                 // Only stations with an open call get a sample, labelled with that call.
                 if (const std::optional<double> open = PlantModel::callOpenSeconds(s, now))
                     x.sample("andon_station_call_open_seconds",
                              {{"board", p}, {"station", n}, {"call", s.state.value(QStringLiteral("andon")).toString()}},
                              *open);
             });
        each("andon_station_oee", "gauge", "The current shift's OEE and its factors, as fractions (1 is 100 %).",
             [&](const QString& p, const QString& n, const StationView& s) {
                 const QJsonObject oee = s.state.value(QStringLiteral("oee")).toObject();
                 // Factors that are missing or not numbers are skipped, not written as 0.
                 for (const char* f : kFactors)
                     if (const QJsonValue v = oee.value(QLatin1String(f)); v.isDouble())
                         x.sample("andon_station_oee", {{"board", p}, {"station", n}, {"factor", QLatin1String(f)}},
                                  v.toDouble());
             });
        each("andon_station_shift_parts", "gauge", "Parts counted in the current shift.",
             [&](const QString& p, const QString& n, const StationView& s) {
                 const QJsonValue v = s.state.value(QStringLiteral("shift")).toObject().value(QStringLiteral("parts"));
                 // A shift without a numeric parts count writes no sample.
                 if (v.isDouble())
                     x.sample("andon_station_shift_parts", {{"board", p}, {"station", n}}, v.toDouble());
             });
        return x.take();
    });
}

} // namespace andon
