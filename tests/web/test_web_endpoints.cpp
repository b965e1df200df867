// The web wall's endpoints over real sockets: status codes, content types
// and payloads against the board's own renderer and JSON, HEAD, the errors,
// the answers before the first display tick, one encoding per tick, the
// health check and the settings.
#include "prometheus_text.h"
#include "web_fixture.h"

#include "common/shift_example.h"

#include "display/artwork.h"
#include "plant/payloads.h"
#include "plant/plant_settings.h"
#include "display/renderer.h"
#include "support/version.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace webtest {
namespace {

// Parses the reply body as JSON. A body that is not JSON gives a null document, so a later array()
// or object() comes back empty and the test fails on a size or value check instead of crashing.
QJsonDocument jsonOf(const HttpReply& r) { return QJsonDocument::fromJson(r.body); }

// Decodes the body as PNG and converts it to RGB32. The renderer's drawings are converted the same
// way, so comparisons look at pixels and not at storage formats. A body that does not decode
// yields a null image, which then differs from any drawing.
QImage pictureOf(const HttpReply& r)
{
    QImage image;
    image.loadFromData(r.body, "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

// Fetches /metrics over its own connection and parses it with the strict exposition reader. An
// empty fault string means the text parsed. A fault is reported as a non-fatal failure, and the
// page is returned either way so the caller's checks still run.
MetricsPage metricsOf(quint16 port)
{
    const HttpReply r = fetch(port, "/metrics");
    MetricsPage page;
    const std::string fault = PrometheusReader().read(r.body, page);
    EXPECT_EQ(fault, "");
    return page;
}

// Each test gets its own sample board built at the current fixture time, so it can change stations
// before publishing without touching another test.
std::shared_ptr<BoardState> sampleState()
{
    auto state = std::make_shared<BoardState>();
    fillSampleBoard(*state, currentTime(), 12);
    return state;
}

// Blocks until the engine runner has recorded a pass, that is until lastPassMs leaves the
// kNoReading sentinel. Health and engine metrics depend on that first pass. A failed ASSERT here
// ends only this helper, so the calling test carries on.
void startEngineAndWaitForAPass(Board& board)
{
    board.startEngine();
    ASSERT_TRUE(eventually([&] { return board.engineRunner().lastPassMs() != EngineRunner::kNoReading; }));
}

// The engine is started first so that every listed endpoint, /healthz included, has what it needs
// to answer 200.
TEST_F(WebWall, EveryEndpointAnswersWithItsTypeAndNeverToBeStored)
{
    publishSample();
    startEngineAndWaitForAPass(*board);
    // Each case is a request target, its expected status and its exact content type. The 404 for
    // an unknown path is still expected as JSON.
    const struct {
        const char* target;
        int status;
        const char* type;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/wall.png", 200, "image/png"},
        {"/wall.png?t=1712345678", 200, "image/png"},
        {"/station/2.png", 200, "image/png"},
        {"/api/stations", 200, "application/json"},
        {"/api/stations/2/events", 200, "application/json"},
        {"/api/stations/2/events?limit=3", 200, "application/json"},
        {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"/healthz", 200, "application/json"},
        {"/favicon.ico", 404, "application/json"},
    };
    // Besides status and type, every reply, the error included, must carry the same headers
    // against caching, sniffing and framing, plus a non-empty body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply r = fetch(port, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-type"), QByteArray(c.type));
        EXPECT_EQ(r.header("cache-control"), "no-store");
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(r.header("x-frame-options"), "DENY");
        EXPECT_TRUE(r.header("content-security-policy").contains("frame-ancestors 'none'"));
        // The declared length is compared with the bytes actually read, so any disagreement
        // between header and payload shows here.
        EXPECT_EQ(r.header("content-length").toLongLong(), r.body.size());
        EXPECT_FALSE(r.body.isEmpty());
    }
}

// The policy lets in the pages' own script and style, as served, and
// nothing else inline: the wall's page and the history's pages.
TEST_F(WebWall, ThePagesPolicyNamesItsScriptAndStyleByTheirHashes)
{
    // Both pages are fetched because one shared policy has to cover the inline styles of each.
    publishSample();
    const HttpReply r = fetch(port, "/");
    const HttpReply reports = fetch(port, "/reports");
    const QByteArray policy = r.header("content-security-policy");
    // The reports page must send the identical header, so a single policy string lists every
    // page's hashes.
    EXPECT_EQ(reports.header("content-security-policy"), policy);
    // Finds the first opening tag, skips it (the tag's length plus its two angle brackets, e.g. 6
    // + 2 = 8 for "script"), and hashes the bytes up to the matching closing tag with SHA-256. The
    // result is formatted as a policy source 'sha256-<base64>'. The end-past-begin check catches a
    // missing closing tag.
    const auto hashOf = [&](const HttpReply& page, const QByteArray& tag) {
        const qsizetype begin = page.body.indexOf("<" + tag + ">") + tag.size() + 2;
        const qsizetype end = page.body.indexOf("</" + tag + ">", begin);
        EXPECT_GT(end, begin) << tag.constData();
        return "'sha256-" +
               QCryptographicHash::hash(page.body.mid(begin, end - begin), QCryptographicHash::Sha256).toBase64() + "'";
    };
    // Splits the header at semicolons. directive() returns the trimmed directive whose name is
    // followed by a space, or an empty array when the policy lacks it, so a missing directive
    // fails the comparison instead of matching.
    const QList<QByteArray> directives = policy.split(';');
    const auto directive = [&](const QByteArray& name) {
        for (const QByteArray& d : directives) {
            if (d.trimmed().startsWith(name + ' '))
                return d.trimmed();
        }
        return QByteArray();
    };
    EXPECT_EQ(directive("default-src"), "default-src 'self'");
    // Only the wall page's script hash is expected: the reports page adds a style hash but no
    // script one.
    EXPECT_EQ(directive("script-src"), "script-src " + hashOf(r, "script"));
    // The style hashes come in a fixed order, the wall page's first and then the reports page's.
    EXPECT_EQ(directive("style-src"), "style-src " + hashOf(r, "style") + " " + hashOf(reports, "style"));
    EXPECT_EQ(directive("frame-ancestors"), "frame-ancestors 'none'");
}

TEST_F(WebWall, PageShowsTheLiveWallAndListsTheActiveStationsWithTheirLinks)
{
    auto state = sampleState();
    // Station 9 is switched off so that the page must leave out its links.
    state->station(9).active = false;
    // A name with angle brackets, an ampersand and quotes checks that names are escaped into
    // entities.
    state->station(3).name.set(QStringLiteral("Spawalnia <robot> & \"spółka\""));
    publish(state);
    const QString page = QString::fromUtf8(fetch(port, "/").body);

    EXPECT_TRUE(page.contains(QStringLiteral("<html lang=\"pl\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Tablica andon – Hala produkcyjna B</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<img id=\"wall\" src=\"/wall.png\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("alt=\"Tablica stanowisk")));
    // Pushed by the event stream, polled while it is silent.
    EXPECT_TRUE(page.contains(QStringLiteral("new EventSource(\"/events\")")));
    EXPECT_TRUE(page.contains(QStringLiteral("setInterval(")));
    // Names are text, never markup.
    EXPECT_TRUE(page.contains(QStringLiteral("Spawalnia &lt;robot&gt; &amp; &quot;spółka&quot;")));
    EXPECT_FALSE(page.contains(QStringLiteral("<robot>")));
    // For every station, the events link appears exactly when the station is active. The picture
    // link appears only for active stations in Machine mode. Station 3's name is checked in
    // escaped form above, so it is skipped in the plain-name check.
    for (int s = 1; s <= kStations; ++s) {
        SCOPED_TRACE(s);
        const bool active = s != 9;
        const bool machine = state->station(s).mode == StationMode::Machine;
        EXPECT_EQ(page.contains(QStringLiteral("href=\"/api/stations/%1/events\"").arg(s)), active);
        EXPECT_EQ(page.contains(QStringLiteral("href=\"/station/%1.png\"").arg(s)), active && machine);
        if (active && s != 3) {
            EXPECT_TRUE(page.contains(state->station(s).name.get()));
        }
    }
}

// A board on its first start, and one whose concentrator has not answered:
// the page says what the wall's picture says, and only then.
TEST_F(WebWall, PageAndPictureSayWhatTheWallSaysOverItsPanels)
{
    // A cleared state with default configuration stands for a board on its first start, with
    // nothing set up.
    auto empty = std::make_shared<BoardState>();
    empty->clear();
    setConfigDefaults(empty->config);
    auto silent = std::make_shared<BoardState>();
    fillSampleBoard(*silent, currentTime(), 12);
    // Naming the silent concentrator's device is what makes the notice report it.
    silent->live.silentConcentrator = QStringLiteral("/dev/ttyUSB0");
    auto sample = std::make_shared<BoardState>();
    fillSampleBoard(*sample, currentTime(), 12);
    // Each row pairs a state with the notice lines both page and picture must show. An empty list
    // means no notice at all.
    const struct {
        std::shared_ptr<BoardState> state;
        QStringList lines;
    } rows[] = {
        {empty,
         {QStringLiteral("Brak aktywnych stanowisk"),
          QStringLiteral("CONFIG na pasku stanu (lub F6): konfiguracja stanowisk")}},
        {silent, {QStringLiteral("Brak odpowiedzi koncentratora na /dev/ttyUSB0")}},
        {sample, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lines.join(u' ').toStdString());
        publish(r.state);
        const QString page = QString::fromUtf8(fetch(port, "/").body);
        // The notice element is present exactly when there are lines to show.
        EXPECT_EQ(page.contains(QStringLiteral("id=\"notice\"")), !r.lines.isEmpty());
        for (const QString& line : r.lines)
            EXPECT_TRUE(page.contains(line));
        // The picture has the notice's box over its panels, or none.
        const QImage wall = pictureOf(fetch(port, "/wall.png"));
        // The renderer's own notice for the same state must hold the lines the page shows, so page
        // and picture cannot drift apart.
        const WallNotice notice = Renderer::wallNotice(*r.state);
        EXPECT_EQ(notice.lines(), r.lines);
        if (!r.lines.isEmpty()) {
            // The served picture, cropped to the notice's box, must equal the notice drawn alone
            // and converted to the picture's format. This proves the box sits over the panels
            // pixel for pixel.
            const QRect box = Renderer::wallNoticeRect(notice);
            EXPECT_EQ(wall.copy(box), Renderer::drawWallNotice(notice).convertToFormat(wall.format()));
        }
    }
}

TEST_F(WebWall, PicturesAreTheBoardsOwnDrawings)
{
    const auto state = publishSample();
    // The served pictures must match, pixel for pixel, what a symbols-only renderer draws from the
    // same state and the fixture's context.
    const Artwork artwork = Artwork::symbolsOnly();
    const Renderer renderer(artwork);

    const QImage wall = pictureOf(fetch(port, "/wall.png"));
    // The wall is served at the renderer's base size, not scaled.
    EXPECT_EQ(wall.size(), QSize(Renderer::kBaseWidth, Renderer::kBaseHeight));
    EXPECT_EQ(wall, renderer.drawWall(*state, context()).convertToFormat(QImage::Format_RGB32));

    // Station 3's detail page is served at the detail size and drawn from the same published
    // state.
    const QImage detail = pictureOf(fetch(port, "/station/3.png"));
    EXPECT_EQ(detail.size(), QSize(Renderer::kDetailWidth, Renderer::kDetailHeight));
    EXPECT_EQ(detail, renderer.drawDetailPage(*state, 3, context()).convertToFormat(QImage::Format_RGB32));
}

TEST_F(WebWall, StationsAreTheActiveOnesInTheirMqttForm)
{
    // Station 9 is switched off, so the expected list skips it.
    auto state = sampleState();
    state->station(9).active = false;
    publish(state);
    // The expected list holds each active station's MQTT-form object in station order. JSON array
    // equality then demands both the same order and the same content.
    QJsonArray expected;
    for (int s = 1; s <= kStations; ++s) {
        if (s != 9)
            expected.append(stationState(*state, s));
    }
    EXPECT_EQ(jsonOf(fetch(port, "/api/stations")).array(), expected);
}

TEST_F(WebWall, EventsAreTheNewestOfTheLogOrThoseAfterANumber)
{
    auto state = sampleState();
    // Station 1: a full log of 1000 entries numbered 501..1500 (the first
    // 500 rolled out); station 2: the sample's 30, numbered 1..30.
    for (int i = 1; i <= kEvents; ++i) {
        // Slot i holds the i-th newest entry, i seconds older than now (i / 86400 of a day). The
        // slot maps to sequence number nextEventSeq − i.
        EventEntry& e = state->countersOf(1).events[i];
        e = EventEntry{};
        e.time = currentTime() - i / 86400.0;
        // Kinds alternate and values cycle through 0..2, so neighbouring entries differ and a
        // shifted answer would not compare equal.
        e.kind = i % 2 ? EventKind::Andon : EventKind::StatusChange;
        e.value = static_cast<uint8_t>(i % 3);
    }
    // With the next number at 1501, the full log runs from 1500 in slot 1 down to 501 in the last
    // slot.
    state->countersOf(1).nextEventSeq = 1501;
    publish(state);
    // Each case gives the answer's length, the number of its first object and the direction the
    // numbers run in.
    const struct {
        const char* target;
        int station;
        int count;
        int firstSeq; // of the first object in the answer
        int step;     // -1: newest first, +1: oldest first
    } cases[] = {
        {"/api/stations/1/events", 1, 50, 1500, -1},
        {"/api/stations/1/events?limit=7", 1, 7, 1500, -1},
        {"/api/stations/1/events?limit=1", 1, 1, 1500, -1},
        {"/api/stations/1/events?limit=1000", 1, 1000, 1500, -1},
        {"/api/stations/2/events", 2, 30, 30, -1},
        {"/api/stations/2/events?limit=1000", 2, 30, 30, -1},
        // Catching up: oldest first from the one after the number given.
        {"/api/stations/1/events?after=1200", 1, 50, 1201, 1},
        {"/api/stations/1/events?after=1495&limit=1000", 1, 5, 1496, 1},
        {"/api/stations/1/events?limit=3&after=1499", 1, 1, 1500, 1},
        {"/api/stations/1/events?after=1500", 1, 0, 0, 1},
        // Numbers rolled out of the log: from the oldest still there (the gap shows).
        {"/api/stations/1/events?after=0&limit=3", 1, 3, 501, 1},
        {"/api/stations/1/events?after=200&limit=1000", 1, 1000, 501, 1},
        {"/api/stations/2/events?after=28", 2, 2, 29, 1},
        {"/api/stations/2/events?after=0&limit=1000", 2, 30, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const QJsonArray got = jsonOf(fetch(port, c.target)).array();
        // ASSERT rather than EXPECT, so the loop below never indexes past a short answer.
        ASSERT_EQ(got.size(), c.count);
        const StationCounters& counters = state->countersOf(c.station);
        for (int k = 0; k < c.count; ++k) {
            // The k-th expected number, e.g. with first 1201 and step +1 the third object is 1203.
            const int seq = c.firstSeq + k * c.step;
            // Maps a number back to its slot: seq 1500 with next 1501 is slot 1, the newest, and
            // seq 501 is slot 1000.
            const int position = static_cast<int>(counters.nextEventSeq) - seq;
            ASSERT_EQ(got[k].toObject().value(QStringLiteral("seq")).toInt(), seq) << k;
            // Only the first and last objects are compared in full against eventObject. The
            // numbers in between are checked one by one above.
            if (k == 0 || k == c.count - 1) {
                EXPECT_EQ(got[k].toObject(), eventObject(*state, c.station, position, kBoardId)) << k;
            }
        }
    }
    // Station 2's objects also carry the board's id.
    EXPECT_EQ(
        jsonOf(fetch(port, "/api/stations/2/events?limit=1")).array()[0].toObject().value(QStringLiteral("board")),
        kBoardId);
}

TEST_F(WebWall, WrongRequestsGetTheirErrorsAndTheConnectionStaysUsable)
{
    auto state = sampleState();
    // Station 9 is switched off, so its events and picture must answer 404.
    state->station(9).active = false;
    // The record has slots beyond station 12 and loading cleans only 1..12:
    // a damaged vacfg.dat may leave slot 13 switched on. It is no station.
    state->station(13).active = true;
    state->station(13).name.set(QStringLiteral("Trzynaste"));
    publish(state);
    // Each case is a method, a target and the status it must get. Limit must be 1..1000 and given
    // once. After must be given once and must not exceed the newest number.
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/api/stations/13/events", 404},
        {"GET", "/api/stations/0/events", 404},
        {"GET", "/api/stations/9/events", 404}, // inactive
        {"GET", "/api/stations/x/events", 404},
        {"GET", "/station/9.png", 404},
        {"GET", "/station/13.png", 404},
        {"GET", "/station/01.png", 404},
        {"GET", "/api/stations/", 404},
        {"GET", "/api/stations/1/events?limit=0", 400},
        {"GET", "/api/stations/1/events?limit=1001", 400},
        {"GET", "/api/stations/1/events?limit=-5", 400},
        {"GET", "/api/stations/1/events?limit=abc", 400},
        {"GET", "/api/stations/1/events?limit=1e3", 400},
        {"GET", "/api/stations/1/events?limit=", 400},
        {"GET", "/api/stations/1/events?limit=5&limit=6", 400},
        {"GET", "/api/stations/1/events?after=31", 400}, // the sample's 30 events: no 31 yet
        {"GET", "/api/stations/1/events?after=4294967295", 400},
        {"GET", "/api/stations/1/events?after=4294967296", 400},
        {"GET", "/api/stations/1/events?after=-1", 400},
        {"GET", "/api/stations/1/events?after=abc", 400},
        {"GET", "/api/stations/1/events?after=", 400},
        {"GET", "/api/stations/1/events?after=1&after=2", 400},
        {"GET", "/api/stations/1/events?after=1&limit=0", 400},
        {"POST", "/", 405},
        {"PUT", "/api/stations", 405},
        {"DELETE", "/wall.png", 405},
        {"PATCH", "/metrics", 405},
        {"OPTIONS", "/", 405},
    };
    // All cases share one keep-alive connection, so each error must leave the stream in step for
    // the next request.
    HttpConnection connection(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        connection.request(c.method, c.target);
        const HttpReply r = connection.read();
        EXPECT_EQ(r.status, c.status);
        // Every error is JSON with a non-empty "error" message.
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_FALSE(jsonOf(r).object().value(QStringLiteral("error")).toString().isEmpty());
        // An Allow header naming GET and HEAD appears on 405 replies and on nothing else.
        EXPECT_EQ(r.header("allow"), c.status == 405 ? QByteArray("GET, HEAD") : QByteArray());
    }
    // A body sent with a refused method is read past, not taken for the next request.
    connection.send("POST /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 11\r\n\r\nGET / HTTP/");
    EXPECT_EQ(connection.read().status, 405);
    connection.request("GET", "/api/stations");
    const HttpReply list = connection.read();
    EXPECT_EQ(list.status, 200);
    // Stations 9 and 13 are missing from the list.
    EXPECT_EQ(jsonOf(list).array().size(), kStations - 1); // neither 9 nor 13
}

TEST_F(WebWall, HeadGivesTheHeadersOfGetWithoutTheBody)
{
    publishSample();
    // HEAD requests share one persistent connection, while each GET goes through its own fetch for
    // comparison.
    HttpConnection connection(port);
    // The list includes /nowhere, so an error's HEAD is checked too.
    for (const char* target : {"/", "/wall.png", "/api/stations", "/metrics", "/station/12.png", "/nowhere"}) {
        SCOPED_TRACE(target);
        const HttpReply get = fetch(port, target);
        connection.request("HEAD", target);
        const HttpReply head = connection.read(true);
        EXPECT_EQ(head.status, get.status);
        EXPECT_EQ(head.header("content-type"), get.header("content-type"));
        EXPECT_EQ(head.header("cache-control"), "no-store");
        // The HEAD's content-length is the length the GET body actually had, even though no body
        // follows.
        EXPECT_EQ(head.header("content-length").toLongLong(), get.body.size());
    }
    // Had any body followed, this reply would not parse.
    connection.request("GET", "/api/stations");
    const HttpReply next = connection.read();
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(jsonOf(next).array().size(), kStations);
    // Nothing is left buffered after the last reply, so no HEAD reply slipped a body into the
    // stream.
    EXPECT_TRUE(connection.unread().isEmpty());
}

TEST_F(WebWall, BeforeTheFirstDisplayTickTheDataIsNotThereYet)
{
    // Nothing has been published yet. Every data endpoint must answer 503 and ask to be retried
    // after one second.
    for (const char* target : {"/wall.png", "/station/1.png", "/api/stations", "/api/stations/1/events"}) {
        SCOPED_TRACE(target);
        const HttpReply r = fetch(port, target);
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.header("retry-after"), "1");
    }
    // The page itself is still served, with a starting-up text, so a browser has something to show
    // and poll from.
    const HttpReply page = fetch(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(QString::fromUtf8(page.body).contains(QStringLiteral("uruchamia")));
    // Health reports unavailable until the first tick.
    EXPECT_EQ(fetch(port, "/healthz").status, 503);
    const MetricsPage metrics = metricsOf(port);
    // The board-wide gauges are already there, while station families have no samples, which
    // value() gives as NaN.
    EXPECT_GE(metrics.value("andon_board_uptime_seconds"), 0.0);
    EXPECT_TRUE(std::isnan(metrics.value("andon_station_status")));
}

TEST_F(WebWall, EachPictureIsEncodedOncePerDisplayTickHoweverManyAsk)
{
    auto state = sampleState();
    publish(state);
    // The encode counter before this test's requests. Only differences from it are checked.
    const double before = metricsOf(port).value("andon_web_images_encoded_total");
    // The first request after the publish does the one encoding of the wall for this tick.
    const QByteArray first = fetch(port, "/wall.png").body;
    // Six clients ask at once. Each thread writes only its own slot in got, so their answers can
    // be compared afterwards.
    std::vector<std::thread> clients;
    std::vector<QByteArray> got(6);
    for (auto& g : got)
        clients.emplace_back([&] { g = fetch(port, "/wall.png").body; });
    for (auto& c : clients)
        c.join();
    for (const QByteArray& g : got)
        EXPECT_EQ(g, first);
    // Two requests for station 4's detail get identical bytes.
    EXPECT_EQ(fetch(port, "/station/4.png").body, fetch(port, "/station/4.png").body);
    // Eight wall requests and two detail requests cost two encodings: one wall and one station-4
    // picture.
    EXPECT_EQ(metricsOf(port).value("andon_web_images_encoded_total"), before + 2);

    // The next tick: station 1 has failed.
    auto next = std::make_shared<BoardState>(*state);
    next->liveOf(1).status = StationStatus::Failure;
    publish(next);
    const QImage after = pictureOf(fetch(port, "/wall.png"));
    // A point inside panel 1 of a 12-panel layout, where the status colour is drawn.
    const QPoint inPanel1 = Renderer::panelRect(1, 12).topLeft() + QPoint(440, 5);
    EXPECT_EQ(after.pixelColor(inPanel1), Renderer::statusColour(StationStatus::Failure));
    // The new frame costs exactly one more wall encoding.
    EXPECT_EQ(metricsOf(port).value("andon_web_images_encoded_total"), before + 3);
}

#if defined(__linux__)
// The nice value of this process's thread named `name` (the 19th field of
// its stat); nullopt when there is none.
std::optional<int> niceOfThread(const QByteArray& name)
{
    // Walks this process's threads and reads each one's name from its comm file, trimmed of the
    // trailing newline.
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        // "pid (comm) state ppid …": the fields after the name, from the 3rd.
        const QByteArray all = stat.readAll();
        // Starts after the last ')' and the following space, because the name in parentheses may
        // itself hold spaces or parentheses. The split then begins at the state field, the 3rd, so
        // the 19th field, the nice value, is index 16.
        const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
        // A stat line with too few fields gives nullopt rather than a wrong number.
        return fields.size() > 16 ? std::optional<int>(fields[16].toInt()) : std::nullopt;
    }
    return std::nullopt;
}

TEST_F(WebWall, TheServersThreadYieldsToTheDisplay)
{
    // The server's thread must exist under the name andon-web, or the test stops here.
    const std::optional<int> serverNice = niceOfThread("andon-web");
    ASSERT_TRUE(serverNice.has_value());
    // errno is cleared first because getpriority can legitimately return -1. Only errno tells a
    // failure apart.
    errno = 0;
    // On Linux the priority is per thread, so the test thread's own value is read through its
    // thread id.
    const int mine = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    // A higher nice value means a lower priority, so the server gives way to the test's thread.
    EXPECT_GT(*serverNice, mine);
}
#endif

// A detail picture is not pushed to pages; drawn anew at most once a second
// however often the board ticks and clients ask.
TEST_F(WebWall, ADetailPictureIsDrawnAtMostOnceASecond)
{
    auto state = sampleState();
    publish(state);
    const double before = metricsOf(port).value("andon_web_images_encoded_total");
    // The first request encodes station 1's picture and starts its second.
    const QByteArray first = fetch(port, "/station/1.png").body;
    auto failed = std::make_shared<BoardState>(*state);
    failed->liveOf(1).status = StationStatus::Failure;
    // A failure is published, yet within the same second the old picture must still be served.
    publish(failed);
    clock.advanceMs(900);
    EXPECT_EQ(fetch(port, "/station/1.png").body, first);
    // Station 2 has its own second, so its first request encodes at once.
    EXPECT_EQ(fetch(port, "/station/2.png").status, 200); // another station's own second
    // Two encodings so far: one for station 1 and one for station 2.
    EXPECT_EQ(metricsOf(port).value("andon_web_images_encoded_total"), before + 2);
    // At 900 + 100 = 1000 ms the second has passed, so the next request redraws and shows the
    // failure.
    clock.advanceMs(100);
    EXPECT_NE(fetch(port, "/station/1.png").body, first);
    EXPECT_EQ(metricsOf(port).value("andon_web_images_encoded_total"), before + 3);
    // Within its second again, and no new frame: the same picture.
    clock.advanceMs(5000);
    EXPECT_EQ(fetch(port, "/station/1.png").body, fetch(port, "/station/1.png").body);
    EXPECT_EQ(metricsOf(port).value("andon_web_images_encoded_total"), before + 3);
}

TEST_F(WebWall, MetricsReadStrictlyAndTellTheBoard)
{
    auto state = sampleState();
    // A name with a quote, a backslash and a newline checks label-value escaping in the exposition
    // text.
    state->station(12).name.set(QStringLiteral("Linia \"A\\2\"\nzmiana"));
    publish(state);
    startEngineAndWaitForAPass(*board);
    const MetricsPage m = metricsOf(port);

    // Every family with a TYPE line also has HELP. Names ending in _total must be counters, and
    // all others gauges.
    for (const auto& [family, type] : m.types) {
        SCOPED_TRACE(family);
        EXPECT_TRUE(m.help.count(family));
        // The suffix check needs the name to be longer than "_total" itself.
        EXPECT_EQ(type, family.size() > 6 && family.compare(family.size() - 6, 6, "_total") == 0 ? "counter" : "gauge");
    }
    EXPECT_EQ(m.value("andon_station_info", {{"station", "1"}, {"name", "Prasa krawędziowa 1"}, {"mode", "machine"}}),
              1);
    EXPECT_EQ(m.value("andon_station_info", {{"station", "12"}, {"name", "Linia \"A\\2\"\nzmiana"}}), 1);
    EXPECT_EQ(m.value("andon_station_info", {{"station", "7"}, {"mode", "events_only"}}), 1);
    // The status family is one-hot per station: 1 on the current status and 0 on the others.
    EXPECT_EQ(m.value("andon_station_status", {{"station", "2"}, {"status", "failure"}}), 1);
    EXPECT_EQ(m.value("andon_station_status", {{"station", "2"}, {"status", "work"}}), 0);
    EXPECT_EQ(m.value("andon_station_status", {{"station", "5"}, {"status", "planned_stop"}}), 1);
    EXPECT_EQ(m.value("andon_station_andon", {{"station", "3"}, {"call", "technical_help"}}), 1);
    EXPECT_EQ(m.value("andon_station_andon", {{"station", "3"}, {"call", "none"}}), 0);

    // The shift's figures are gauges (a shift change starts them again), the
    // lifetime ones counters; the set is in the name, not in a label.
    const StationCounters& c4 = state->countersOf(4);
    const CounterSetRecord& shift = c4.set(CounterSet::Shift);
    const CounterSetRecord& total = c4.set(CounterSet::Total);
    // If the shift and lifetime figures were equal, the checks below could not tell which set a
    // family reports.
    ASSERT_NE(shift.cycles, total.cycles) << "the sample must tell the sets apart";
    EXPECT_EQ(m.value("andon_station_shift_cycles", {{"station", "4"}}), shift.cycles);
    EXPECT_EQ(m.value("andon_station_cycles_total", {{"station", "4"}}), total.cycles);
    EXPECT_EQ(m.value("andon_station_shift_parts", {{"station", "4"}}), partsOf(shift));
    EXPECT_EQ(m.value("andon_station_parts_total", {{"station", "4"}}), partsOf(total));
    EXPECT_EQ(m.value("andon_station_shift_rejects", {{"station", "4"}}), shift.rejects);
    EXPECT_EQ(m.value("andon_station_rejects_total", {{"station", "4"}}), total.rejects);
    EXPECT_EQ(m.value("andon_station_status_seconds_total", {{"station", "4"}, {"category", "micro_stop"}}),
              total.secondsIn[index(TimeCategory::MicroStop)]);
    EXPECT_EQ(m.value("andon_station_shift_status_seconds", {{"station", "4"}, {"category", "failure"}}),
              shift.secondsIn[index(TimeCategory::Failure)]);
    // None of these families carries a "set" label.
    for (const char* family :
         {"andon_station_cycles_total", "andon_station_shift_cycles", "andon_station_status_seconds_total"})
        for (const MetricSample& sample : m.samples)
            EXPECT_TRUE(sample.name != family || !sample.labels.count("set")) << family;
    // Float comparison, because the average is stored with less precision than the double it is
    // read back as.
    EXPECT_FLOAT_EQ(m.value("andon_station_cycle_time_seconds", {{"station", "4"}}), c4.averageCycleSeconds);
    // The hourly rate is exposed only per second, divided by 3600, and no per-hour family exists.
    EXPECT_DOUBLE_EQ(m.value("andon_station_rate_per_second", {{"station", "4"}}), c4.ratePerHour / 3600.0);
    EXPECT_TRUE(std::isnan(m.value("andon_station_rate_per_hour")));
    // How long the status and the call have stood, on the board's clock.
    EXPECT_EQ(m.value("andon_station_status_age_seconds", {{"station", "2"}}), 30 * 60 + 17);
    EXPECT_EQ(m.value("andon_station_andon_age_seconds", {{"station", "3"}}), 5 * 60 + 5);

    EXPECT_EQ(m.value("andon_link_up", {{"mode", "simulator"}}), 1);
    EXPECT_EQ(m.value("andon_link_good_frames_total"), 0);
    EXPECT_EQ(m.value("andon_link_bad_frames_total"), 0);
    EXPECT_GE(m.value("andon_board_uptime_seconds"), 0);
    EXPECT_EQ(m.value("andon_board_last_save_ok"), 1);
    EXPECT_GE(m.value("andon_engine_last_pass_age_seconds"), 0);
    EXPECT_EQ(m.value("andon_board_last_tick_age_seconds"), 0); // the set clock stands still
    EXPECT_EQ(m.value("andon_build_info", {{"qt", qVersion()}, {"version", kVersion}}), 1);
    // No publisher here: MQTT is off and says nothing.
    for (const MetricSample& sample : m.samples)
        EXPECT_NE(sample.name.rfind("andon_mqtt_", 0), 0u) << sample.name;
    EXPECT_GE(m.value("andon_web_requests_total", {{"endpoint", "metrics"}}), 0);
}

TEST_F(WebWall, MetricsCarryTheShiftsOeeTargetsAndCallsAndLeaveOutWhatIsUnknown)
{
    // Station 1 the README's worked example at 10:00; station 7 is
    // event-only, with no ideal cycle time: no performance, OEE or target.
    auto state = sampleState();
    // Station 1 gets the shift example on top of the sample board, while station 7 keeps the
    // sample's event-only setup.
    fillShiftExample(*state, 1);
    publish(state);
    const MetricsPage m = metricsOf(port);
    // Prometheus has no null: an unknown figure is no sample at all, not NaN.
    const auto present = [&m](const std::string& name, const std::map<std::string, std::string>& labels) {
        for (const MetricSample& sample : m.samples) {
            bool all = sample.name == name;
            for (const auto& [k, v] : labels)
                all = all && sample.labels.count(k) && sample.labels.at(k) == v;
            if (all)
                return true;
        }
        return false;
    };
    const struct {
        const char* name;
        const char* label;
        const char* value;
        double want; // NaN: no sample
    } cases[] = {
        {"andon_station_oee", "factor", "availability", 0.8},
        {"andon_station_oee", "factor", "performance", 2.0 * 4000 / 9600},
        {"andon_station_oee", "factor", "quality", 0.95},
        {"andon_station_oee", "factor", "oee", 0.8 * (2.0 * 4000 / 9600) * 0.95},
        {"andon_station_target_parts", "kind", "so_far", 12000},
        {"andon_station_target_parts", "kind", "shift", 27000},
        {"andon_station_target_parts", "kind", "forecast", 15200},
        {"andon_station_calls", "call", "help", 3},
        {"andon_station_calls", "call", "technical_help", 1},
        {"andon_station_call_open_seconds", "call", "help", 300},
        {"andon_station_call_open_seconds", "call", "technical_help", std::nan("")},
    };
    // A NaN in want means the sample must be absent. Otherwise the value must match within a
    // relative tolerance of 1e-9.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const std::map<std::string, std::string> labels{{"station", "1"}, {c.label, c.value}};
        if (std::isnan(c.want))
            EXPECT_FALSE(present(c.name, labels));
        else
            EXPECT_NEAR(m.value(c.name, labels), c.want, 1e-9 * c.want);
    }
    // With no ideal cycle time, station 7 gets no performance or OEE factor and no target, but
    // availability is still known.
    EXPECT_FALSE(present("andon_station_oee", {{"station", "7"}, {"factor", "performance"}}));
    EXPECT_FALSE(present("andon_station_oee", {{"station", "7"}, {"factor", "oee"}}));
    EXPECT_FALSE(present("andon_station_target_parts", {{"station", "7"}, {"kind", "so_far"}}));
    EXPECT_TRUE(present("andon_station_oee", {{"station", "7"}, {"factor", "availability"}}));
    // Each of these families is typed gauge. A missing family gives an empty type and fails.
    for (const char* family :
         {"andon_station_oee", "andon_station_target_parts", "andon_station_calls", "andon_station_call_open_seconds"})
        EXPECT_EQ(m.types.count(family) ? m.types.at(family) : "", "gauge") << family;
}

// The board's own shift change on its set clock: the ended shift's figures
// stay in the state as previous_shift, and its summary event reports them.
TEST_F(WebWall, AShiftChangeKeepsTheEndedShiftsFiguresAndItsSummaryReportsThem)
{
    {
        // The file gives the board a stored shift to start from before loadShiftState reads it.
        QFile shiftFile(dir.filePath(QStringLiteral("data_pkzr.dat")));
        ASSERT_TRUE(shiftFile.open(QIODevice::WriteOnly));
        shiftFile.write("[ZR]\r\noldzm=1\r\noldmc=3\r\n"); // the morning shift of March
    }
    // The clock stands one second before 14:00, still inside the stored shift.
    clock.set(shiftExampleAt(13, 59, 59));
    board->loadShiftState();
    board->advanceShift(); // still the morning shift: nothing ends
    {
        // The state is edited directly under the records lock. The braces release the lock before
        // the next publish.
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        fillShiftExample(st, 1);
        st.station(1).shiftSummary = true;
        // No ended shift has been kept yet.
        ASSERT_FALSE(st.live.previousShift[1].has_value());
    }
    // Each call publishes a fresh snapshot as a tick and reads the list back, so the answer
    // reflects the latest change.
    auto stations = [&] {
        publish(board->snapshot());
        return jsonOf(fetch(port, "/api/stations")).array();
    };
    EXPECT_TRUE(stations()[0].toObject().value(QStringLiteral("previous_shift")).isNull());

    // Half a second past 14:00, on a clock that counts in days, so the change to the next shift
    // happens here.
    clock.set(shiftExampleAt(14, 0, 0) + 0.5 / 86400.0);
    board->advanceShift();
    const QJsonObject s1 = stations()[0].toObject();
    ASSERT_EQ(s1.value(QStringLiteral("station")).toInt(), 1);
    // The example's counters taken at 14:00, the end of the shift: no time
    // left, so the forecast is what was made and no pace is needed. The help
    // call open since 9:55 counts up to the change: 4 h 5 min.
    // clang-format off
    EXPECT_EQ(compactJson(s1.value(QStringLiteral("previous_shift")).toObject()),
              QByteArray("{\"calls\":{\"help\":{\"count\":3,\"longest_s\":14700,\"open_s\":14700,\"total_s\":15480},"
                         "\"technical_help\":{\"count\":1,\"longest_s\":120,\"open_s\":null,\"total_s\":120}},"
                         "\"date\":\"2024-03-04\",\"mtbf_s\":4800,\"mttr_s\":600,\"number\":1,"
                         "\"oee\":{\"availability\":0.8,\"oee\":0.6333,\"performance\":0.8333,"
                         "\"performance_capped\":false,\"quality\":0.95},"
                         "\"target\":{\"forecast\":8000,\"pace_needed_per_h\":null,\"shift\":27000,\"so_far\":12000}}"));
    // clang-format on
    // The new shift has counted nothing yet: every factor unknown.
    EXPECT_EQ(compactJson(s1.value(QStringLiteral("oee")).toObject()),
              QByteArray("{\"availability\":null,\"oee\":null,\"performance\":null,\"performance_capped\":false,"
                         "\"quality\":null}"));
    EXPECT_EQ(s1.value(QStringLiteral("shift")).toObject().value(QStringLiteral("number")).toInt(), 2);

    // The newest event of station 1 after the change is the shift summary.
    const QJsonObject summary = jsonOf(fetch(port, "/api/stations/1/events?limit=1")).array()[0].toObject();
    EXPECT_EQ(summary.value(QStringLiteral("kind")).toString(), QStringLiteral("shift_summary"));
    EXPECT_EQ(compactJson(summary.value(QStringLiteral("value")).toObject()),
              QByteArray("{\"oee\":{\"availability\":0.8,\"oee\":0.6333,\"performance\":0.8333,"
                         "\"performance_capped\":false,\"quality\":0.95},\"parts\":8000,\"rejects\":400,"
                         "\"shift\":1,\"work_s\":9000}"));

    // Kept until the next change, the summary's figures with its number.
    clock.set(shiftExampleAt(15, 0, 0));
    board->advanceShift();
    EXPECT_EQ(stations()[0].toObject().value(QStringLiteral("previous_shift")),
              s1.value(QStringLiteral("previous_shift")));
    EXPECT_EQ(jsonOf(fetch(port, "/api/stations/1/events?limit=1")).array()[0].toObject(), summary);
}

// The publisher's delivery as /metrics and /healthz tell it, for each state
// it can be in. A broker that is away never makes the board unhealthy.
TEST_F(WebWall, MqttDeliveryShowsInMetricsAndHealthWithoutFailingIt)
{
    // Each case names the delivery state that /healthz must report, whether the MQTT families
    // appear, and the connected gauge.
    struct Case {
        const char* name;
        MqttHealth health;
        bool families; // the andon_mqtt_* families are there
        double connected;
    };
    // A broker that is away, with counts, an acknowledgement time and backlogs to report.
    MqttHealth away;
    away.state = MqttState::Disconnected;
    away.eventsPublished = 40;
    away.eventsAcknowledged = 31;
    away.reconnects = 2;
    away.lastAckTime = encodeDateTime(2024, 3, 4, 9, 58, 30, 0);
    away.backlog[1] = 9;
    away.backlog[2] = 0;
    away.backlog[6] = 4; // counted before the station was switched off in this frame
    // The same figures, now connected, so only the connected gauge differs.
    MqttHealth connected = away;
    connected.state = MqttState::Connected;
    MqttHealth misconfigured;
    misconfigured.state = MqttState::Misconfigured;
    const Case cases[] = {
        {"off", MqttHealth{}, false, 0},
        {"misconfigured", misconfigured, true, 0},
        {"connecting", MqttHealth{MqttState::Connecting}, true, 0},
        {"disconnected", away, true, 0},
        {"connected", connected, true, 1},
    };
    // The engine runs so /healthz can answer 200 and the check can show that MQTT never turns it
    // to 503.
    startEngineAndWaitForAPass(*board);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the server with a health callback that returns this case's figures.
        WebServer::Options o;
        o.mqttHealth = [&c] { return c.health; };
        startServer(o);
        auto state = sampleState();
        // Station 6 is switched off, so its backlog of 4 must not be reported.
        state->station(6).active = false;
        publish(state);
        const MetricsPage m = metricsOf(port);
        EXPECT_EQ(m.types.count("andon_mqtt_connected"), c.families ? 1u : 0u);
        const HttpReply health = fetch(port, "/healthz");
        // Health is 200 in every delivery state, the broken ones included.
        EXPECT_EQ(health.status, 200);
        EXPECT_EQ(jsonOf(health).object().value(QStringLiteral("mqtt")).toString(), QString::fromLatin1(c.name));
        if (!c.families)
            continue;
        EXPECT_EQ(m.value("andon_mqtt_connected"), c.connected);
        EXPECT_EQ(m.value("andon_mqtt_published_total"), c.health.eventsPublished);
        EXPECT_EQ(m.value("andon_mqtt_acknowledged_total"), c.health.eventsAcknowledged);
        EXPECT_EQ(m.value("andon_mqtt_reconnects_total"), c.health.reconnects);
        std::map<std::string, double> backlog;
        // Collects the backlog gauge by station label, to compare as a whole map.
        for (const MetricSample& sample : m.samples)
            if (sample.name == "andon_mqtt_backlog_events")
                backlog[sample.labels.at("station")] = sample.value;
        // Only cases with an acknowledgement time expose its timestamp and the backlogs.
        if (c.health.lastAckTime > 0) {
            // The encoded acknowledgement time is read as local time and exposed as seconds since
            // the epoch.
            const QDateTime ackedAt(QDate(2024, 3, 4), QTime(9, 58, 30), Qt::LocalTime);
            EXPECT_EQ(m.value("andon_mqtt_last_ack_timestamp_seconds"),
                      static_cast<double>(ackedAt.toSecsSinceEpoch()));
            EXPECT_EQ(backlog, (std::map<std::string, double>{{"1", 9}, {"2", 0}}));
        } else {
            EXPECT_EQ(m.types.count("andon_mqtt_last_ack_timestamp_seconds"), 0u) << "no acknowledgement yet";
            EXPECT_TRUE(backlog.empty());
        }
    }
}

TEST_F(WebWall, MetricsShowWhenTheCountersWereLastSaved)
{
    // The save is queued and then flushed, so the metrics below see it completed.
    board->saveCounters();
    ASSERT_TRUE(board->flushSaves());
    publishSample();
    const MetricsPage m = metricsOf(port);
    // The stamp is the fixture clock's local 10:00 on its day, in seconds since the epoch.
    const QDateTime savedAt(QDate(2024, 3, 4), QTime(10, 0), Qt::LocalTime);
    EXPECT_EQ(m.value("andon_board_last_save_timestamp_seconds"), static_cast<double>(savedAt.toSecsSinceEpoch()));
    EXPECT_EQ(m.value("andon_board_last_save_ok"), 1);
    EXPECT_EQ(m.value("andon_board_save_failures_total"), 0);
}

TEST_F(WebWall, HealthFollowsTheEngineAndTheDisplayLoop)
{
    // Each check fetches /healthz afresh.
    const auto health = [&] { return fetch(port, "/healthz"); };
    publishSample();
    HttpReply r = health();
    EXPECT_EQ(r.status, 503) << "the engine has not started";
    // With no engine pass, the engine's age is null rather than a number.
    EXPECT_TRUE(jsonOf(r).object().value(QStringLiteral("engine_age_ms")).isNull());

    // After the engine's first pass, with a fresh tick, the board is healthy.
    startEngineAndWaitForAPass(*board);
    r = health();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(jsonOf(r).object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

    // Three seconds without a display tick; the idle engine still passes every second.
    clock.advanceSeconds(3);
    r = health();
    // The stale tick alone makes the board unhealthy, and its age is reported.
    EXPECT_EQ(r.status, 503);
    EXPECT_GE(jsonOf(r).object().value(QStringLiteral("tick_age_ms")).toInt(), 3000);
    publishSample();
    // Waited for rather than checked once, since the engine's next pass has to be seen alongside
    // the fresh tick.
    EXPECT_TRUE(eventually([&] { return health().status == 200; }));

    // The engine stops; the display goes on.
    board->stop();
    clock.advanceSeconds(3);
    publishSample();
    r = health();
    EXPECT_EQ(r.status, 503);
    EXPECT_GE(jsonOf(r).object().value(QStringLiteral("engine_age_ms")).toInt(), 3000);
    // The tick age is 0 because the clock did not move after the last publish.
    EXPECT_EQ(jsonOf(r).object().value(QStringLiteral("tick_age_ms")).toInt(), 0);
}

TEST_F(WebWall, SettingsDecideWhetherAndWhereItListens)
{
    // The fixture's running server reports where it listens.
    EXPECT_EQ(server->statusText(), QStringLiteral("WWW: http://127.0.0.1:%1").arg(port));
    const QString ini = dir.filePath(QStringLiteral("andon.ini"));
    // Each case is a listen value, whether a server built from it listens, and a text its status
    // must contain.
    const struct {
        QByteArray listen;
        bool listens;
        QString status; // contained in the status text; empty: the text is empty
    } cases[] = {
        {"", false, QString()},
        {"nonsense", false, QStringLiteral("andon.ini [http]: niewłaściwe listen=nonsense")},
        {"127.0.0.1:" + QByteArray::number(port), false,
         QStringLiteral("nie można nasłuchiwać na 127.0.0.1:%1 (adres zajęty").arg(port)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen.toStdString());
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[http]\nlisten=" + c.listen + "\n");
        f.close();
        // Each case builds a second server from the written file, beside the running one.
        WebServer other(*board, loadHttpSettings(ini));
        EXPECT_EQ(other.start(), c.listens);
        EXPECT_EQ(other.listening(), c.listens);
        if (c.status.isEmpty())
            EXPECT_EQ(other.statusText(), QString());
        else
            EXPECT_TRUE(other.statusText().contains(c.status)) << other.statusText().toStdString();
        other.publish(sampleState(), context()); // harmless when not listening
    }
    // The running server is untouched by the failed ones.
    EXPECT_EQ(fetch(port, "/").status, 200);
}

} // namespace
} // namespace webtest
