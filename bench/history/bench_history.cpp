// The history's answers on a generated busy hall: twelve stations, 500
// events per station a day, three shifts a day, with their shift cards and
// hourly rows, over ANDON_HISTORY_BENCH_DAYS days (3650 by default: about
// 22 million events). The file is made once in ANDON_HISTORY_BENCH_FOLDER
// (default: history-bench beside the benchmark) and kept for the next run;
// a run with another number of days makes it again.
//
// Measured: what a shift report asks (one day's shift cards, one station's
// events of one shift, one station's hours of one shift) and what the
// writer does on a tick (one event in its own transaction).
#include "history/history_capture.h"
#include "history/history_database.h"
#include "support/date_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace andon;

constexpr int kEventsPerStationDay = 500;
constexpr double kFirstDay = 42370.0; // 2016-01-01

int benchDays()
{
    const int days = qEnvironmentVariableIntValue("ANDON_HISTORY_BENCH_DAYS");
    return days > 0 ? days : 3650;
}

QString benchFolder()
{
    const QString set = qEnvironmentVariable("ANDON_HISTORY_BENCH_FOLDER");
    return set.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("history-bench")) : set;
}

const char* const kTexts[] = {"zmiana statusu: Praca", "zmiana statusu: Awaria", "Wezwanie pomocy",
                              "Odwołanie wezwania pomocy", "Wznowienie pracy po 00:12:30"};

// One day of the hall, as the board would have written it.
void generateDay(HistoryWriterConnection& db, int d, std::array<uint32_t, kStations + 1>& seq)
{
    const double day = kFirstDay + d;
    std::vector<HistoryEvent> events;
    events.reserve(kStations * kEventsPerStationDay);
    for (int i = 0; i < kEventsPerStationDay; ++i) {
        for (int s = 1; s <= kStations; ++s) {
            HistoryEvent e;
            e.station = s;
            e.seq = ++seq[static_cast<size_t>(s)];
            e.time = day + (i + s / 13.0) / kEventsPerStationDay;
            e.utcMs = utcMsOf(e.time, 3600);
            const int k = static_cast<int>(e.seq % 5);
            e.kind = k < 2 ? EventKind::StatusChange : k < 4 ? EventKind::Andon : EventKind::Resume;
            e.value = k;
            e.stopSeconds = k == 4 ? 750 : 0;
            e.text = QString::fromUtf8(kTexts[k]);
            events.push_back(std::move(e));
        }
    }
    db.insertEvents(events);
    std::vector<HistoryShiftCard> cards;
    std::vector<HistoryHour> hours;
    for (int s = 1; s <= kStations; ++s) {
        for (int n = 1; n <= 3; ++n) {
            HistoryShiftCard c;
            c.station = s;
            c.stationName = QStringLiteral("Stanowisko %1").arg(s);
            c.shortName = QStringLiteral("S%1").arg(s);
            const DateParts p = decodeDateTime(day);
            c.shiftDate = QDate(p.year, p.month, p.day);
            c.shiftNumber = n;
            c.start = day + (6 + 8 * (n - 1)) / 24.0;
            c.end = c.start + 8 / 24.0;
            c.cycles = 900;
            c.products = 1800;
            c.rejects = 12;
            c.secondsIn = {1800, 1200, 600, 24000, 600, 600};
            c.availability = 0.9;
            c.performance = 0.85;
            c.quality = 0.99;
            c.oee = 0.76;
            c.failureEpisodes = 3;
            c.mttrSeconds = 400;
            c.mtbfSeconds = 8000;
            c.callCount = {4, 2};
            c.callSeconds = {600, 300};
            cards.push_back(std::move(c));
        }
        for (int h = 0; h < 24; ++h) {
            HistoryHour hour;
            hour.station = s;
            hour.hourStart = day + h / 24.0;
            hour.percent = {5, 5, 5, 80, 5, 0};
            hour.cycles = 110;
            hour.products = 220;
            hours.push_back(hour);
        }
    }
    db.insertShiftCards(cards);
    db.insertHours(hours);
}

// Makes the file unless it already holds the asked number of days.
QString prepareDatabase()
{
    const QString folder = benchFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(kHistoryFile);
    const QString marker = path + QStringLiteral(".days");
    const int days = benchDays();
    {
        QFile m(marker);
        if (m.open(QIODevice::ReadOnly) && m.readAll().trimmed().toInt() == days && QFile::exists(path))
            return path;
    }
    for (const QString& old : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), marker})
        QFile::remove(old);
    std::fprintf(stderr, "generating %d days in %s ...\n", days, qPrintable(path));
    const auto began = std::chrono::steady_clock::now();
    HistoryWriterConnection db(path);
    if (!db.open() || !db.setBulkLoad() || !db.begin()) {
        std::fprintf(stderr, "cannot make %s: %s\n", qPrintable(path), qPrintable(db.problem()));
        std::exit(1);
    }
    std::array<uint32_t, kStations + 1> seq{};
    for (int d = 0; d < days; ++d) {
        generateDay(db, d, seq);
        if (d % 365 == 364)
            std::fprintf(stderr, "  %d days\n", d + 1);
    }
    if (!db.commit()) {
        std::fprintf(stderr, "cannot make %s: %s\n", qPrintable(path), qPrintable(db.problem()));
        std::exit(1);
    }
    db.close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "generated %lld events in %.0f s\n",
                 static_cast<long long>(days) * kStations * kEventsPerStationDay, seconds);
    QFile m(marker);
    if (m.open(QIODevice::WriteOnly))
        m.write(QByteArray::number(days));
    return path;
}

const QString& databasePath()
{
    static const QString path = prepareDatabase();
    return path;
}

// A shift in the middle of the generated span.
double middleDay() { return kFirstDay + benchDays() / 2; }

// Runs one read as often as the library asks; `read` gives the rows found.
template <typename Read>
void measureRead(benchmark::State& state, Read read)
{
    HistoryDatabaseReader reader(databasePath());
    size_t rows = 0;
    for (auto _ : state)
        rows = read(reader);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ShiftCardsOfADay(benchmark::State& state)
{
    const DateParts p = decodeDateTime(middleDay());
    const QDate day(p.year, p.month, p.day);
    measureRead(state, [&](const HistoryReader& r) { return r.shifts(0, day, day).value().size(); });
}
BENCHMARK(BM_ShiftCardsOfADay)->Unit(benchmark::kMillisecond);

void BM_EventsOfOneStationsShift(benchmark::State& state)
{
    const double start = middleDay() + 6 / 24.0;
    const HistoryEventQuery q{5, start, start + 8 / 24.0, std::nullopt, 1000, {}};
    measureRead(state, [&](const HistoryReader& r) { return r.events(q).value().events.size(); });
}
BENCHMARK(BM_EventsOfOneStationsShift)->Unit(benchmark::kMillisecond);

void BM_EventsOfAShiftEveryStationFirstPage(benchmark::State& state)
{
    const double start = middleDay() + 14 / 24.0;
    const HistoryEventQuery q{0, start, start + 8 / 24.0, EventKind::Andon, 100, {}};
    measureRead(state, [&](const HistoryReader& r) { return r.events(q).value().events.size(); });
}
BENCHMARK(BM_EventsOfAShiftEveryStationFirstPage)->Unit(benchmark::kMillisecond);

void BM_HoursOfOneStationsShift(benchmark::State& state)
{
    const double start = middleDay() + 22 / 24.0;
    measureRead(state, [&](const HistoryReader& r) { return r.hours(5, start, start + 8 / 24.0).value().size(); });
}
BENCHMARK(BM_HoursOfOneStationsShift)->Unit(benchmark::kMillisecond);

// What the writer does for a tick with one new event: one transaction.
void BM_InsertOneEvent(benchmark::State& state)
{
    HistoryWriterConnection db(databasePath());
    if (!db.open()) {
        state.SkipWithError("cannot open");
        return;
    }
    uint32_t seq = 100000000; // above every generated number
    const double time = kFirstDay + benchDays();
    for (auto _ : state) {
        HistoryEvent e;
        e.station = 7;
        e.seq = ++seq;
        e.time = time + seq / 86400000.0;
        e.text = QStringLiteral("Wezwanie pomocy");
        e.kind = EventKind::Andon;
        db.begin();
        db.insertEvents({e});
        db.commit();
    }
    db.close();
    state.SetItemsProcessed(state.iterations());
    // Leaves the file as generated, for the next run.
    sqlite3* raw = nullptr;
    if (sqlite3_open(databasePath().toUtf8().constData(), &raw) == SQLITE_OK)
        sqlite3_exec(raw, "DELETE FROM events WHERE station = 7 AND seq > 100000000", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}
BENCHMARK(BM_InsertOneEvent)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    databasePath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
