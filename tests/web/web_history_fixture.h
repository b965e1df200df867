#pragma once
// A board's web wall with a history held in memory and a reports folder in
// the board's folder: station 1 with 40 days of three shifts (an OEE missing
// now and then, failures on most days), station 2 with a week of one shift a
// day, station 3 with events only; 40 events of each of the three stations
// over ten days, stamped one hour east of UTC.
#include "web_fixture.h"

#include "common/memory_history.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <optional>
#include <vector>

namespace webtest {

using andon::test::MemoryHistory;

inline QJsonObject objectOf(const HttpReply& r) { return QJsonDocument::fromJson(r.body).object(); }

// Shifts of 8 hours from 06:00, stamped as a zone one hour east of UTC.
inline HistoryShiftCard card(int station, QDate day, int shift, std::optional<double> oee, double failureSeconds = 0.0)
{
    HistoryShiftCard c;
    c.station = station;
    c.stationName = QStringLiteral("Prasa %1").arg(station);
    c.shortName = QStringLiteral("P%1").arg(station);
    c.shiftDate = day;
    c.shiftNumber = shift;
    c.start = encodeDate(day.year(), day.month(), day.day()) + (6.0 + 8.0 * (shift - 1)) / 24.0;
    c.end = c.start + 8.0 / 24.0;
    c.startUtcMs = static_cast<int64_t>(std::llround((c.start - 25569.0) * 86400000.0)) - 3600000;
    c.endUtcMs = c.startUtcMs + 8 * 3600000;
    c.cycles = 1000;
    c.products = 2000;
    c.rejects = 12;
    c.secondsIn[static_cast<size_t>(TimeCategory::Failure)] = failureSeconds;
    c.secondsIn[static_cast<size_t>(TimeCategory::Work)] = 28800 - failureSeconds;
    c.oee = oee;
    if (oee) {
        c.availability = 0.9;
        c.performance = 1.0;
        c.quality = *oee / 0.9;
    }
    c.shiftTarget = 2400;
    c.callCount = {2, 1};
    c.callSeconds = {300, 125.5};
    return c;
}

inline const QDate kToday(2024, 3, 4); // the fixture's clock

class WebHistory : public WebWall {
protected:
    void SetUp() override
    {
        WebWall::SetUp();
        // Station 1: 40 days of three shifts, an OEE missing now and then;
        // station 2: one shift a day for a week; station 3: no shifts.
        for (int d = 39; d >= 0; --d)
            for (int s = 1; s <= 3; ++s) {
                const std::optional<double> oee =
                    (d * 3 + s) % 7 == 0 ? std::nullopt : std::optional<double>(0.5 + 0.01 * ((d + s) % 40));
                history.cards.push_back(
                    card(1, kToday.addDays(-d), s, oee, d % 4 == 0 ? 0.0 : 300.0 * s * (1 + d % 3)));
            }
        for (int d = 6; d >= 0; --d)
            history.cards.push_back(card(2, kToday.addDays(-d), 1, 0.75, 3600));
        history.cards.back().closedLate = true;
        // Events: three stations, each a few a day over ten days, two
        // stations now and then at the same instant.
        for (int st = 1; st <= 3; ++st)
            for (uint32_t seq = 1; seq <= 40; ++seq) {
                HistoryEvent e;
                e.station = st;
                e.seq = seq;
                e.time = encodeDate(2024, 2, 24) + (seq / 4) + (seq % 4) * 0.2 + (st == 3 ? 0.01 : 0.0);
                e.utcMs = static_cast<int64_t>(std::llround((e.time - 25569.0) * 86400000.0)) - 3600000;
                const EventKind kinds[] = {EventKind::StatusChange, EventKind::Andon, EventKind::Resume,
                                           EventKind::ShiftSummary};
                e.kind = kinds[seq % 4];
                e.value = static_cast<int>(seq % 3);
                e.stopSeconds = e.kind == EventKind::Resume ? 95 : 0;
                e.text = QStringLiteral("Zdarzenie %1/%2").arg(st).arg(seq);
                history.eventList.push_back(e);
            }
        reports = dir.path() + QStringLiteral("/raporty");
        ASSERT_TRUE(QDir().mkpath(reports));
        startServerWith(&history);
    }

    // The server anew with `reader` as its history (none: the board keeps
    // none) and the fixture's reports folder; a frame published.
    void startServerWith(const HistoryReader* reader)
    {
        WebServer::Options o;
        o.history = reader;
        o.reportsFolder = QStringLiteral("raporty"); // in the board's folder
        startServer(o);
        publishSample();
    }
    // Starts the server with `broken`, a history that cannot be used for `problem`.
    void startServerWithUnusable(MemoryHistory& broken, const QString& problem)
    {
        broken.healthNow = {false, problem};
        startServerWith(&broken);
    }

    // A file of `content` at `path`.
    static void write(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }

    // Every page of an events query, following next_cursor; the pages' sizes.
    std::vector<QJsonObject> allEvents(const QByteArray& query, int limit, std::vector<int>* sizes)
    {
        std::vector<QJsonObject> out;
        QByteArray after;
        for (int page = 0; page < 1000; ++page) {
            const QByteArray target = "/api/history/events?" + query + "&limit=" + QByteArray::number(limit) +
                                      (after.isEmpty() ? QByteArray() : "&after=" + after);
            const HttpReply r = fetch(port, target);
            EXPECT_EQ(r.status, 200) << target.toStdString() << " " << r.body.toStdString();
            const QJsonObject o = objectOf(r);
            const QJsonArray items = o.value(QStringLiteral("items")).toArray();
            sizes->push_back(static_cast<int>(items.size()));
            for (const QJsonValue& v : items)
                out.push_back(v.toObject());
            const QJsonValue next = o.value(QStringLiteral("next_cursor"));
            if (r.status != 200 || next.isNull())
                return out;
            after = QUrl::toPercentEncoding(next.toString());
        }
        ADD_FAILURE() << "the pages never end";
        return out;
    }

    MemoryHistory history;
    QString reports;
};

} // namespace webtest
