#pragma once
// What a shift report shows, gathered from the history: one row per station
// for the summary table, and per station its timeline, hours, category times,
// longest stops and calls. Plain values, so the PDF, the CSV and the tests
// read the same figures.
#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "history/history_records.h"

namespace andon {

// A stretch of the shift in one status; no status when the history does not
// tell which one was in force (nothing logged before it).
struct StatusSpan {
    double start = 0.0; // local stamps, inside the shift
    double end = 0.0;
    std::optional<StationStatus> status;
    double seconds() const;
};

struct HourOutput {
    double hourStart = 0.0; // the hour's local stamp (the first may begin before the shift)
    double products = 0.0;
    std::optional<double> target; // the shift's target spread over the shift's seconds in this hour
};

struct CallSpan {
    AndonCall call = AndonCall::Help;
    double start = 0.0; // clipped to the shift
    double end = 0.0;
    bool cancelled = false; // ended by a cancel (else by another call, a restart or the shift's end)
    double seconds() const;
};

struct StationReport {
    HistoryShiftCard card;
    std::vector<StatusSpan> timeline; // in time order, covering the whole shift
    std::vector<HourOutput> hours;
    std::vector<StatusSpan> longestStops; // at most ten, longest first
    std::vector<CallSpan> calls;          // in time order
    std::optional<double> longestStopSeconds() const;
};

struct ShiftReport {
    QDate shiftDate;
    int shiftNumber = 0;
    int onlyStation = 0; // 0: every station with a card
    double start = 0.0;
    double end = 0.0;
    std::vector<StationReport> stations; // by station number
};

inline constexpr int kLongestStops = 10;

// The report of one shift (and one station, when `station` is not 0). None
// when the history cannot be read or holds no card of that shift; `error`
// then says why, in Polish.
std::optional<ShiftReport> buildShiftReport(const HistoryReader& history, QDate shiftDate, int shiftNumber,
                                            int station, QString* error = nullptr);

// The shift numbers of a day that have cards, in order; none when the history
// cannot be read.
std::optional<std::vector<int>> shiftsOfDay(const HistoryReader& history, QDate day, int station = 0);

// Texts the report and its CSV share.
QString statusName(std::optional<StationStatus> status);
QString categoryName(int category);
QString callName(AndonCall call);

} // namespace andon
