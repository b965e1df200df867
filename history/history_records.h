#pragma once
// What the history keeps, as plain values, and the read side every reader
// uses (the shift report, the web's history pages, the report command). The
// SQLite store implements HistoryReader; tests may give a reader of their own.
#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/records.h"

namespace andon {

// One station's shift, written once when the shift ended. Its key is
// (station, start): a second write of the same shift is ignored.
struct HistoryShiftCard {
    int station = 0; // 1..12
    QString stationName;
    QString shortName;
    QDate shiftDate;     // the day the shift began (a night shift began the day before)
    int shiftNumber = 0; // 1..3
    double start = 0.0;  // local stamps, days since 1899-12-30
    double end = 0.0;
    int64_t startUtcMs = 0; // the same instants in UTC, ms since 1970
    int64_t endUtcMs = 0;
    double cycles = 0.0;
    double products = 0.0;
    double rejects = 0.0;
    std::array<double, 6> secondsIn{}; // by TimeCategory
    std::optional<double> availability, performance, quality, oee; // fractions 0..1
    bool performanceCapped = false;
    std::optional<double> shiftTarget; // products the whole shift should make
    int failureEpisodes = 0;
    std::optional<double> mttrSeconds, mtbfSeconds;
    std::array<int, 2> callCount{};      // help, technical help
    std::array<double, 2> callSeconds{}; // their time inside the shift
    // Written at a later start from what the counters held: the board was
    // off when the shift ended.
    bool closedLate = false;
};

// One hourly bar of one station.
struct HistoryHour {
    int station = 0;
    double hourStart = 0.0;            // local stamp of the hour's start
    std::array<double, 6> percent{};   // share of the hour by TimeCategory, 0..100
    double cycles = 0.0;
    double products = 0.0;
};

// One logged event, as the board's event log held it.
struct HistoryEvent {
    int station = 0;
    uint32_t seq = 0;    // the station's event number; (station, seq) is the key
    double time = 0.0;   // local stamp
    int64_t utcMs = 0;
    EventKind kind = EventKind::Empty;
    int value = 0;       // status, call, ended shift
    uint32_t stopSeconds = 0; // resume: how long the station stood
    QString text;        // the line the board showed for it
};

// A change made in the configuration: which station (0 = the board's
// settings), which field, and its values before and after.
struct HistoryConfigChange {
    double time = 0.0;
    int station = 0;
    QString field;
    QString oldValue;
    QString newValue;
};

struct HistoryEventQuery {
    int station = 0;                 // 0: every station
    double from = 0.0;               // local stamps, from inclusive, to exclusive
    double to = 0.0;
    std::optional<EventKind> kind;
    int limit = 100;                 // at most this many per page
    QString after;                   // the cursor a previous page returned; empty: the first page
};

struct HistoryEventPage {
    std::vector<HistoryEvent> events; // oldest first
    QString nextCursor;               // empty: no more pages
};

// Whether the history can be used, and if not, what to tell a person.
struct HistoryHealth {
    bool usable = true;
    QString problem; // Polish, for the status bar; empty while usable
};

// Read side of the history. Every method may be called from any thread; a
// reader never blocks the board's writer for long. An empty optional: the
// history could not be read (health() says why).
class HistoryReader {
public:
    virtual ~HistoryReader() = default;
    // Shift cards of one station (0: all) whose shift began on a day in
    // [from, to], oldest first.
    virtual std::optional<std::vector<HistoryShiftCard>> shifts(int station, QDate from, QDate to) const = 0;
    virtual std::optional<HistoryEventPage> events(const HistoryEventQuery& query) const = 0;
    // Hourly bars of one station (0: all) with hourStart in [from, to), oldest first.
    virtual std::optional<std::vector<HistoryHour>> hours(int station, double from, double to) const = 0;
    virtual HistoryHealth health() const = 0;
};

} // namespace andon
