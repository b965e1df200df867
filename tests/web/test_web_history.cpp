// The history in the browser, from a history held in memory: the shift
// cards and the paged events as JSON with their refused queries, the history
// page's charts, the shift reports and their folder's wall against names
// that would lead out of it, and a history that cannot be read.
#include "web_history_fixture.h"

#include "tools/headless_browser.h"
#include "web/history_content.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cstdlib>
#include <set>
#include <tuple>
#include <vector>

namespace webtest {
namespace {

TEST_F(WebHistory, ShiftCardsOfTheAskedStationAndDays)
{
    // Each case pairs a target with the expected card count and the first card's date. A null
    // firstDate skips the date check, which is used where no card is expected. The 92-day range
    // from 2023-12-05 to 2024-03-05 is accepted; the 93-day range in the refused list shows where
    // the limit lies. The last case puts the parameters out of order and adds an unknown one, and
    // still expects one card.
    const struct {
        const char* target;
        int count;
        const char* firstDate; // of the first card, oldest first
    } cases[] = {
        {"/api/history/shifts?station=1&from=2024-03-04&to=2024-03-04", 3, "2024-03-04"},
        {"/api/history/shifts?station=1&from=2024-02-01&to=2024-03-04", 99, "2024-02-01"},
        {"/api/history/shifts?station=2&from=2024-03-01&to=2024-03-10", 4, "2024-03-01"},
        {"/api/history/shifts?from=2024-03-03&to=2024-03-04", 8, "2024-03-03"}, // every station
        {"/api/history/shifts?station=3&from=2024-03-01&to=2024-03-04", 0, nullptr},
        {"/api/history/shifts?station=12&from=2023-12-05&to=2024-03-05", 0, nullptr}, // 92 days
        {"/api/history/shifts?to=2024-03-04&station=2&from=2024-03-04&unknown=1", 1, "2024-03-04"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the target to every failure reported inside the loop, so a failing
        // case can be told apart from the others.
        SCOPED_TRACE(c.target);
        const HttpReply r = fetch(port, c.target);
        // ASSERT ends the test on any status other than 200 and prints the body, because the item
        // checks below mean nothing for an error reply.
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        EXPECT_EQ(r.header("content-type"), "application/json");
        const QJsonArray items = objectOf(r).value(QStringLiteral("items")).toArray();
        EXPECT_EQ(items.size(), c.count);
        // The isEmpty guard keeps first() from being called on an empty array. A wrong count has
        // already been reported on the line above.
        if (c.firstDate && !items.isEmpty()) {
            EXPECT_EQ(items.first().toObject().value(QStringLiteral("shift_date")).toString(),
                      QString::fromLatin1(c.firstDate));
        }
    }

    // One card in full: the stamps with the offset they were taken in,
    // figures rounded as on MQTT, an unknown OEE null.
    const QJsonObject late = objectOf(fetch(port, "/api/history/shifts?station=2&from=2024-03-04&to=2024-03-04"))
                                 .value(QStringLiteral("items"))
                                 .toArray()
                                 .first()
                                 .toObject();
    // This is station 2's single card on 2024-03-04. The +01:00 in start and end means the stamps
    // must be written with the offset they were taken in, not converted to another zone.
    EXPECT_EQ(late.value(QStringLiteral("station_name")).toString(), QStringLiteral("Prasa 2"));
    EXPECT_EQ(late.value(QStringLiteral("shift")).toInt(), 1);
    EXPECT_EQ(late.value(QStringLiteral("start")).toString(), QStringLiteral("2024-03-04T06:00:00.000+01:00"));
    EXPECT_EQ(late.value(QStringLiteral("end")).toString(), QStringLiteral("2024-03-04T14:00:00.000+01:00"));
    EXPECT_EQ(late.value(QStringLiteral("products")).toDouble(), 2000);
    EXPECT_EQ(late.value(QStringLiteral("seconds")).toObject().value(QStringLiteral("failure")).toDouble(), 3600);
    // The exact double comparison with 0.8333 holds only if the server rounds quality to four
    // decimal places.
    EXPECT_EQ(late.value(QStringLiteral("oee")).toObject().value(QStringLiteral("quality")).toDouble(), 0.8333);
    // A call kind is an object holding a count and total seconds. QJsonObject equality also fails
    // if an extra key is present.
    EXPECT_EQ(late.value(QStringLiteral("calls")).toObject().value(QStringLiteral("technical_help")).toObject(),
              (QJsonObject{{QStringLiteral("count"), 1}, {QStringLiteral("total_s"), 125.5}}));
    EXPECT_TRUE(late.value(QStringLiteral("closed_late")).toBool());
    // value() returns Undefined for a missing key, and isNull() is false for Undefined. So this
    // check needs mttr_s to be present with the value null, not just absent.
    EXPECT_TRUE(late.value(QStringLiteral("mttr_s")).isNull());

    const QJsonArray first = objectOf(fetch(port, "/api/history/shifts?station=1&from=2024-02-24&to=2024-02-24"))
                                 .value(QStringLiteral("items"))
                                 .toArray();
    // ASSERT guards the index access on the next line, which would be out of range if fewer cards
    // came back.
    ASSERT_EQ(first.size(), 3);
    // (9 * 3 + 1) % 7 == 0: the first shift of nine days back has no OEE.
    EXPECT_TRUE(first[0].toObject().value(QStringLiteral("oee")).toObject().value(QStringLiteral("oee")).isNull());
}

TEST_F(WebHistory, BadQueriesAreRefusedWithAJsonError)
{
    // Each target breaks a single rule. The rules covered are: a missing, repeated or non-digit
    // parameter; a station outside 1..12 or written with a leading zero; a date that is not in
    // YYYY-MM-DD form, is not a real day, or carries a time; a reversed or over-long range; a
    // limit outside 1..1000 or given twice; an unknown or empty kind; a cursor that is empty,
    // contains a space or contains percent-encoded non-ASCII bytes; and events requested without
    // dates.
    const char* const bad[] = {
        "/api/history/shifts",
        "/api/history/shifts?station=1&from=2024-03-01",
        "/api/history/shifts?station=1&to=2024-03-01",
        "/api/history/shifts?station=0&from=2024-03-01&to=2024-03-02",
        "/api/history/shifts?station=13&from=2024-03-01&to=2024-03-02",
        "/api/history/shifts?station=01&from=2024-03-01&to=2024-03-02",
        "/api/history/shifts?station=x&from=2024-03-01&to=2024-03-02",
        "/api/history/shifts?station=1&station=2&from=2024-03-01&to=2024-03-02",
        "/api/history/shifts?from=2024-3-01&to=2024-03-02",
        "/api/history/shifts?from=2024-02-30&to=2024-03-02",
        "/api/history/shifts?from=2024-03-01T00:00&to=2024-03-02",
        "/api/history/shifts?from=2024-03-05&to=2024-03-02",
        "/api/history/shifts?from=2023-12-04&to=2024-03-05", // 93 days
        "/api/history/events?from=2024-03-01&to=2024-03-02&limit=0",
        "/api/history/events?from=2024-03-01&to=2024-03-02&limit=1001",
        "/api/history/events?from=2024-03-01&to=2024-03-02&limit=-5",
        "/api/history/events?from=2024-03-01&to=2024-03-02&limit=10&limit=20",
        "/api/history/events?from=2024-03-01&to=2024-03-02&kind=awaria",
        "/api/history/events?from=2024-03-01&to=2024-03-02&kind=",
        "/api/history/events?from=2024-03-01&to=2024-03-02&after=",
        "/api/history/events?from=2024-03-01&to=2024-03-02&after=a%20b",
        "/api/history/events?from=2024-03-01&to=2024-03-02&after=%C5%BC",
        "/api/history/events?station=1",
    };
    // Every refusal must be a 400 whose JSON body carries a non-empty error string, whichever rule
    // was broken.
    for (const char* target : bad) {
        SCOPED_TRACE(target);
        const HttpReply r = fetch(port, target);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_FALSE(objectOf(r).value(QStringLiteral("error")).toString().isEmpty()) << r.body.toStdString();
    }
    // The over-long cursor is built from HistoryContent::kMaxCursorLength plus one, so this check
    // follows the constant if its value changes.
    const QByteArray longCursor(HistoryContent::kMaxCursorLength + 1, 'a');
    EXPECT_EQ(fetch(port, "/api/history/events?from=2024-03-01&to=2024-03-02&after=" + longCursor).status, 400);
}

TEST_F(WebHistory, EventPagesFollowOneAnotherWithoutLossOrRepeat)
{
    // A station of 0 means no station filter, and an empty kind means any kind. The from and to
    // fields repeat the dates written in the query string. A limit of 7 forces many pages, while
    // 1000 tests the largest limit accepted.
    const struct {
        QByteArray query;
        int limit;
        std::optional<EventKind> kind;
        int station;
        QDate from, to;
    } cases[] = {
        {"from=2024-02-24&to=2024-03-04", 7, std::nullopt, 0, QDate(2024, 2, 24), QDate(2024, 3, 4)},
        {"from=2024-02-24&to=2024-03-04", 1000, std::nullopt, 0, QDate(2024, 2, 24), QDate(2024, 3, 4)},
        {"station=2&from=2024-02-26&to=2024-02-28", 4, std::nullopt, 2, QDate(2024, 2, 26), QDate(2024, 2, 28)},
        {"kind=resume&from=2024-02-24&to=2024-03-04", 5, EventKind::Resume, 0, QDate(2024, 2, 24), QDate(2024, 3, 4)},
        {"station=3&kind=andon&from=2024-02-27&to=2024-02-27", 1, EventKind::Andon, 3, QDate(2024, 2, 27),
         QDate(2024, 2, 27)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString() + " limit " + std::to_string(c.limit));
        // What the history holds for the query, the `to` day included.
        std::vector<std::tuple<double, int, uint32_t>> expected;
        const double from = encodeDate(c.from.year(), c.from.month(), c.from.day());
        // Adding 1.0 gives the start of the day after `to`, so the half-open range [from, to)
        // covers the whole `to` day.
        const double to = encodeDate(c.to.year(), c.to.month(), c.to.day()) + 1.0;
        for (const HistoryEvent& e : history.eventList)
            if ((c.station == 0 || e.station == c.station) && (!c.kind || e.kind == *c.kind) && e.time >= from &&
                e.time < to)
                expected.emplace_back(e.time, e.station, e.seq);
        // Tuples sort by time, then station, then seq. The pages must come back in exactly this
        // order, so events with equal times are ordered by station and sequence.
        std::sort(expected.begin(), expected.end());
        // An empty expectation would let the comparison pass trivially, so each case must match at
        // least one event in the history.
        ASSERT_FALSE(expected.empty());

        std::vector<int> sizes;
        // allEvents follows the cursor from page to page and records each page's item count in
        // sizes.
        const std::vector<QJsonObject> got = allEvents(c.query, c.limit, &sizes);
        // Time is used only for sorting. Comparing (station, seq) pairs in order catches a lost
        // event, a repeated event and a wrong order alike.
        std::vector<std::pair<int, uint32_t>> gotKeys, expectedKeys;
        for (const QJsonObject& o : got)
            gotKeys.emplace_back(o.value(QStringLiteral("station")).toInt(),
                                 static_cast<uint32_t>(o.value(QStringLiteral("seq")).toInteger()));
        for (const auto& [time, station, seq] : expected)
            expectedKeys.emplace_back(station, seq);
        EXPECT_EQ(gotKeys, expectedKeys);
        // Full pages but the last.
        for (size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], c.limit) << "page " << i;
    }

    // One event in full: its kind and value by name, its time with its offset.
    const QJsonArray one =
        objectOf(fetch(port, "/api/history/events?station=1&kind=resume&from=2024-02-24&to=2024-02-24&limit=1"))
            .value(QStringLiteral("items"))
            .toArray();
    // ASSERT keeps first() from being called on an empty array.
    ASSERT_EQ(one.size(), 1);
    const QJsonObject e = one.first().toObject();
    EXPECT_EQ(e.value(QStringLiteral("kind")).toString(), QStringLiteral("resume"));
    EXPECT_EQ(e.value(QStringLiteral("value")).toInt(), 95);
    EXPECT_EQ(e.value(QStringLiteral("seq")).toInt(), 2);
    // The event time keeps its +01:00 offset, in the same way the shift cards' stamps do.
    EXPECT_EQ(e.value(QStringLiteral("time")).toString(), QStringLiteral("2024-02-24T09:36:00.000+01:00"));
    EXPECT_EQ(e.value(QStringLiteral("text")).toString(), QStringLiteral("Zdarzenie 1/2"));
    const QJsonObject status =
        objectOf(fetch(port, "/api/history/events?station=1&kind=status&from=2024-02-24&to=2024-03-04&limit=1"))
            .value(QStringLiteral("items"))
            .toArray()
            .first()
            .toObject();
    // For a status event the value is a status name, while for the resume event above it is a
    // number.
    EXPECT_EQ(status.value(QStringLiteral("value")).toString(), QStringLiteral("failure")); // seq 4: 4 % 3
}

TEST_F(WebHistory, HistoryPageDrawsTheLastShiftsOfEachStationAsSvg)
{
    publishSample();
    const HttpReply r = fetch(port, "/history");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
    const QString page = QString::fromUtf8(r.body);
    EXPECT_TRUE(page.contains(QStringLiteral("<html lang=\"pl\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Historia zmian</title>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
    EXPECT_FALSE(page.contains(QStringLiteral("style=\""))) << "the policy allows no style attribute";
    // Stations 1 and 2 have shifts, station 3 none.
    EXPECT_TRUE(page.contains(QStringLiteral("<section id=\"station-1\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<section id=\"station-2\">")));
    // Searching for "station-3" anywhere, not just for the section tag, rules out any mention of
    // the station without shifts.
    EXPECT_FALSE(page.contains(QStringLiteral("station-3")));
    EXPECT_EQ(page.count(QStringLiteral("<svg ")), 4);
    // section(..., 1) takes the text after station 1's opening tag, and section(..., 0, 0) cuts it
    // at the first </section>. Only station 1's drawings are counted below.
    const QString one =
        page.section(QStringLiteral("<section id=\"station-1\">"), 1).section(QStringLiteral("</section>"), 0, 0);
    // Thirty shifts of station 1: a point for each with an OEE, the newest
    // the last shift of today; the oldest of them ten days back.
    int withOee = 0;
    // The expected count is recomputed from the fixture's rule: d days back, shift s has no OEE
    // when (d*3+s) % 7 == 0. Over d 9..0 and s 1..3 the values run from 1 to 30, of which 7, 14,
    // 21 and 28 qualify. That gives 26 points.
    for (int d = 9; d >= 0; --d)
        for (int s = 1; s <= 3; ++s)
            withOee += (d * 3 + s) % 7 != 0;
    EXPECT_EQ(one.count(QStringLiteral("<circle ")), withOee);
    EXPECT_TRUE(one.contains(QStringLiteral("04.03.2024, zmiana 3: OEE ")));
    // 2024 is a leap year, so 23.02.2024 is ten days before 04.03.2024. That is one day before
    // 24.02, the oldest of the thirty shifts drawn.
    EXPECT_FALSE(one.contains(QStringLiteral("23.02.2024, zmiana")));
    // A failure bar on each day but those a multiple of four days back.
    EXPECT_TRUE(one.contains(QStringLiteral("03.03.2024: awarie ")));
    EXPECT_FALSE(one.contains(QStringLiteral("04.03.2024: awarie "))) << "no failure today: no bar";
    const QRegularExpression bar(QStringLiteral("<rect class=\"failure\""));
    EXPECT_EQ(one.count(bar), 7); // ten days, three of them without failures (0, 4, 8 back)
}

TEST_F(WebHistory, ReportsAreListedNewestFirstAndServedWithTheirType)
{
    // Every report is written with its full expected body, so the GET checks below can compare the
    // served bodies byte for byte.
    const QByteArray pdf = "%PDF-1.4\nraport\n%%EOF\n";
    // The CSV body starts with three non-text bytes. The exact body comparison below shows the
    // file is served without alteration.
    const QByteArray csv = "\xEF\xBB\xBFStanowisko;OEE\nPrasa 1;83,3\n";
    write(reports + QStringLiteral("/2026-12-12-shift-3.pdf"), pdf);
    write(reports + QStringLiteral("/2026-12-12-shift-3.csv"), csv);
    write(reports + QStringLiteral("/2026-12-13-shift-1.pdf"), pdf);
    write(reports + QStringLiteral("/2026-12-13-shift-1.csv"), csv);
    write(reports + QStringLiteral("/2026-12-01-shift-2.csv"), csv);
    write(reports + QStringLiteral("/2026-12-13-shift-1-station-3.pdf"), pdf); // one station's, remade by hand
    write(reports + QStringLiteral("/notatki.txt"), "nie raport");

    const HttpReply list = fetch(port, "/reports");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.header("content-type"), "text/html; charset=utf-8");
    const QString page = QString::fromUtf8(list.body);
    // indexOf returns -1 when a link is missing. EXPECT_GE on newest, combined with the GT checks,
    // proves that all three links are present and in newest-first order.
    const qsizetype newest = page.indexOf(QStringLiteral("href=\"/reports/2026-12-13-shift-1.pdf\""));
    const qsizetype middle = page.indexOf(QStringLiteral("href=\"/reports/2026-12-12-shift-3.pdf\""));
    const qsizetype oldest = page.indexOf(QStringLiteral("href=\"/reports/2026-12-01-shift-2.csv\""));
    EXPECT_GE(newest, 0);
    EXPECT_GT(middle, newest);
    EXPECT_GT(oldest, middle);
    const qsizetype station = page.indexOf(QStringLiteral("href=\"/reports/2026-12-13-shift-1-station-3.pdf\""));
    EXPECT_GT(station, newest) << "a station's report follows its shift's";
    EXPECT_LT(station, middle);
    // No PDF was written for 2026-12-01 shift 2, so the list must be built from the files present,
    // not from shifts.
    EXPECT_FALSE(page.contains(QStringLiteral("2026-12-01-shift-2.pdf"))) << "only the files there are linked";
    EXPECT_FALSE(page.contains(QStringLiteral("notatki")));
    // Dates on the page appear in day.month.year form.
    EXPECT_TRUE(page.contains(QStringLiteral("13.12.2026")));

    const struct {
        QByteArray target, method, type, body;
    } files[] = {
        {"/reports/2026-12-13-shift-1.pdf", "GET", "application/pdf", pdf},
        {"/reports/2026-12-13-shift-1-station-3.pdf", "GET", "application/pdf", pdf},
        {"/reports/2026-12-12-shift-3.csv", "GET", "text/csv; charset=utf-8", csv},
        {"/reports/2026-12-13-shift-1.pdf", "HEAD", "application/pdf", {}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.method.toStdString() + " " + f.target.toStdString());
        const HttpReply r = fetch(port, f.target, f.method);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), f.type);
        // For HEAD, content-length must still give the PDF's size while the body is empty. HEAD
        // therefore reports the length that GET would send.
        EXPECT_EQ(r.header("content-length").toLongLong(), f.method == "HEAD" ? pdf.size() : f.body.size());
        EXPECT_EQ(r.body, f.body);
    }
    // POST to an existing report is 405, not 404: the path is known but the method is not allowed.
    EXPECT_EQ(fetch(port, "/reports/2026-12-13-shift-1.pdf", "POST").status, 405);
}

// The setup holds entries that a lax name check would expose: a file next to the folder, a
// report-named link pointing out of the folder, a report-named link to a folder, and a folder with
// a report's name.
TEST_F(WebHistory, NoNameLeadsOutOfTheReportsFolder)
{
    const QByteArray secret = "[http]\nlisten=127.0.0.1:0\n";
    write(dir.path() + QStringLiteral("/2026-12-13-shift-2.pdf"), secret); // beside the folder, not in it
    write(reports + QStringLiteral("/2026-12-13-shift-1.pdf"), "%PDF-1.4\n");
    // Links named as reports: one out of the folder, one to a folder.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/2026-12-13-shift-2.pdf"),
                            reports + QStringLiteral("/2026-12-14-shift-1.pdf")));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/inny")));
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/inny"), reports + QStringLiteral("/2026-12-14-shift-2.pdf")));
    ASSERT_TRUE(QDir().mkpath(reports + QStringLiteral("/2026-12-14-shift-3.csv"))); // a folder with a report's name

    // The names cover dot-dot in plain and percent-encoded forms and in either letter case. They
    // also cover a trailing slash, an encoded NUL, a double slash, an upper-case extension, shift
    // 4, extra suffixes or prefixes, a wrong extension, and a station number that is outside 1..12
    // or missing. The rest are a non-report file and the three planted entries.
    const char* const refused[] = {
        "/reports/../andon.ini",
        "/reports/..%2fandon.ini",
        "/reports/%2e%2e/andon.ini",
        "/reports/..%2f2026-12-13-shift-2.pdf",
        "/reports/%2E%2E%2F2026-12-13-shift-2.pdf",
        "/reports/2026-12-13-shift-1.pdf/",
        "/reports/2026-12-13-shift-1.pdf%00.csv",
        "/reports//2026-12-13-shift-1.pdf",
        "/reports/2026-12-13-shift-1.PDF",
        "/reports/2026-12-13-shift-4.pdf",
        "/reports/2026-12-13-shift-1.pdf.bak",
        "/reports/x2026-12-13-shift-1.pdf",
        "/reports/2026-12-13-shift-1.txt",
        "/reports/2026-12-13-shift-1-station-13.pdf",
        "/reports/2026-12-13-shift-1-station-0.pdf",
        "/reports/2026-12-13-shift-1-station-.pdf",
        "/reports/andon.ini",
        "/reports/2026-12-14-shift-1.pdf",
        "/reports/2026-12-14-shift-2.pdf",
        "/reports/2026-12-14-shift-3.csv",
        "/reports/%2F..%2F2026-12-13-shift-2.pdf",
    };
    for (const char* target : refused) {
        SCOPED_TRACE(target);
        const HttpReply r = fetch(port, target);
        // Every case gets the same 404 with a JSON body, whether the name is malformed, absent, a
        // link or a folder.
        EXPECT_EQ(r.status, 404) << r.body.toStdString();
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_FALSE(r.body.contains("listen=")) << "the board's settings leaked";
    }
    // The genuine report is still served, which shows that the refusals above are not caused by an
    // unreadable folder.
    EXPECT_EQ(fetch(port, "/reports/2026-12-13-shift-1.pdf").status, 200);
    const QString list = QString::fromUtf8(fetch(port, "/reports").body);
    EXPECT_TRUE(list.contains(QStringLiteral("2026-12-13-shift-1.pdf")));
    // The listing leaves out all three 2026-12-14 entries, links and folder alike.
    EXPECT_FALSE(list.contains(QStringLiteral("2026-12-14"))) << "links out of the folder are not listed";
}

TEST_F(WebHistory, AHistoryThatCannotBeReadAnswers503AndDegradesTheHealth)
{
    publishSample();
    // Starts the engine and waits until its runner has a reading before checking that health
    // reports ok.
    board->startEngine();
    ASSERT_TRUE(eventually([&] { return board->engineRunner().lastPassMs() != EngineRunner::kNoReading; }));
    const auto health = [&] { return objectOf(fetch(port, "/healthz")); };
    EXPECT_EQ(health().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(health().value(QStringLiteral("history")).toString(), QStringLiteral("ok"));

    MemoryHistory broken;
    // The server is restarted with a history reported as unusable for the given reason. That
    // reason must appear in each 503 error and in the health reply's history_problem.
    startServerWithUnusable(broken, QStringLiteral("dysk pełny"));
    for (const char* target : {"/api/history/shifts?station=1&from=2024-03-01&to=2024-03-04",
                               "/api/history/events?from=2024-03-01&to=2024-03-04", "/history"}) {
        SCOPED_TRACE(target);
        const HttpReply r = fetch(port, target);
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_TRUE(objectOf(r).value(QStringLiteral("error")).toString().contains(QStringLiteral("dysk pełny")));
    }
    // A bad query is still the asker's fault.
    EXPECT_EQ(fetch(port, "/api/history/events?from=2024-03-04&to=2024-03-01").status, 400);
    const HttpReply r = fetch(port, "/healthz");
    EXPECT_EQ(r.status, 200) << "the board runs on without its history";
    EXPECT_EQ(objectOf(r).value(QStringLiteral("status")).toString(), QStringLiteral("degraded"));
    EXPECT_EQ(objectOf(r).value(QStringLiteral("history")).toString(), QStringLiteral("unusable"));
    EXPECT_EQ(objectOf(r).value(QStringLiteral("history_problem")).toString(), QStringLiteral("dysk pełny"));
    EXPECT_EQ(objectOf(r).value(QStringLiteral("mqtt")).toString(), QStringLiteral("off"));
    // The reports lie in their folder, whatever the history's state.
    EXPECT_EQ(fetch(port, "/reports").status, 200);

    // A board that keeps no history.
    startServerWith(nullptr);
    // With no history at all, the history endpoints answer 503. Health stays ok and reports the
    // history as off, unlike the degraded state above.
    EXPECT_EQ(fetch(port, "/api/history/shifts?station=1&from=2024-03-01&to=2024-03-04").status, 503);
    EXPECT_EQ(health().value(QStringLiteral("history")).toString(), QStringLiteral("off"));
    EXPECT_EQ(health().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
}

// Both pages in a real browser under the server's policy: the style holds
// (the bars take its colour), the charts are there, nothing is refused.
// ANDON_WEB_HISTORY_SCREENSHOTS=DIR keeps the screenshots.
TEST_F(WebHistory, ChromiumShowsTheHistoryAndTheReportsUnderThePolicy)
{
    // When no Chromium executable is found the test is skipped rather than failed.
    if (HeadlessBrowser::executable().isEmpty())
        GTEST_SKIP() << "Chromium is not installed (Debian: apt-get install chromium); the browser check is skipped";
    write(reports + QStringLiteral("/2026-12-13-shift-1.pdf"), "%PDF-1.4\n");
    write(reports + QStringLiteral("/2026-12-13-shift-1.csv"), "a;b\n");
    write(reports + QStringLiteral("/2026-12-12-shift-3.pdf"), "%PDF-1.4\n");
    publishSample();
    // Each check is a JavaScript expression that is evaluated until it becomes true. The computed
    // fill, stroke and background colours can match only if the server's stylesheet was loaded and
    // applied. The three links match the three files written above.
    const struct {
        const char* path;
        const char* check; // an expression the page must make true
    } pages[] = {
        {"history", "document.querySelectorAll('svg').length === 4 && "
                    "getComputedStyle(document.querySelector('rect.failure')).fill === 'rgb(229, 57, 53)' && "
                    "getComputedStyle(document.querySelector('polyline.oee')).stroke === 'rgb(76, 175, 80)'"},
        {"reports", "document.querySelectorAll('#reports a').length === 3 && "
                    "getComputedStyle(document.body).backgroundColor === 'rgb(34, 34, 34)'"},
    };
    // One browser for both pages (starting one takes seconds): the second
    // is reached as a person would, by the page's own link.
    HeadlessBrowser browser;
    QString error;
    // The page opens at 1280x1000, and on failure error receives the reason, which is printed.
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/history").arg(port), QSize(1280, 1000), &error))
        << error.toStdString();
    for (const auto& p : pages) {
        SCOPED_TRACE(p.path);
        // Every page after the first is reached by clicking the nav link whose href is "/"
        // followed by the page's path.
        if (std::string(p.path) != "history")
            browser.evaluate(
                QStringLiteral("document.querySelector('nav a[href=\"/%1\"]').click()").arg(QLatin1String(p.path)));
        // eventually retries the check because navigation and rendering finish after evaluate
        // returns.
        EXPECT_TRUE(eventually([&] { return browser.evaluate(QString::fromLatin1(p.check)).toBool(); }));
        const QImage screen = browser.screenshot();
        ASSERT_FALSE(screen.isNull());
        // A screenshot is saved only when the environment variable names a folder, as <path>.png.
        if (const char* keep = std::getenv("ANDON_WEB_HISTORY_SCREENSHOTS"))
            screen.save(QString::fromLocal8Bit(keep) + QStringLiteral("/%1.png").arg(QLatin1String(p.path)));
    }
    // The browser's recorded errors would include refused or missing resources. Only favicon
    // failures are dropped.
    QStringList errors = browser.errors();
    errors.removeIf([](const QString& e) { return e.contains(QStringLiteral("/favicon.ico")); }); // none is served
    // Joining the errors into one string puts every remaining error into a single failure message.
    EXPECT_EQ(errors.join(QLatin1Char('\n')).toStdString(), "");
}

} // namespace
} // namespace webtest
