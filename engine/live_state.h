#pragma once
// What the board knows but never stores: each station's confirmed status,
// andon call, lamps and status shares, the conditioned signals, the simulated
// inputs and the state of button navigation.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "engine/shift_calendar.h"
#include "engine/shift_figures.h"
#include "records/records.h"

namespace andon {

enum class Page : uint8_t { Wall = 0, Detail = 1, Events = 2 };

// The share of each time category in one counter set.
struct StatusShares {
    int32_t totalSeconds = 0;
    std::array<float, 8> percent{}; // by TimeCategory
    std::array<QString, 8> text;    // "12,5%"
};

struct StationLive {
    StationStatus status = StationStatus::PlannedStop;
    AndonCall andon = AndonCall::None;
    bool greenLamp = false, yellowLamp = false, redLamp = false;
    std::array<StatusShares, kCounterSets> shares;
};

// A shift that has ended: which it was and its figures, computed once at the
// change from the counters it ended with.
struct EndedShift {
    uint8_t number = 0;
    double date = 0.0; // the day it began
    ShiftWindow window;
    ShiftFigures figures;
    // The shift counter set's seconds by TimeCategory as the shift ended
    // (the history keeps them; the set itself is cleared at the change).
    std::array<int32_t, 6> secondsIn{};
};

// The hourly bar closed last, with what its hour counted: the bar in the
// counters keeps only rounded shares, the history wants the whole figures.
struct ClosedHour {
    uint64_t number = 0;            // counts up with every bar closed in this run; 0: none yet
    double hourStart = 0.0;         // local stamp of the bar's hour
    std::array<float, 6> percent{}; // by TimeCategory, 0..100
    double cycles = 0.0;
    double products = 0.0;
};

// The OEE and its factors a shift summary event reports, kept with the
// summary's number: the log entry has no room for them.
struct SummaryOee {
    uint32_t seq = 0; // 0: no summary here
    std::optional<double> availability, performance, quality, oee;
    bool performanceCapped = false;
};

// The stored form and back: the kept figures go through single precision
// either way, so a summary reads the same before and after a restart.
SummaryOeeRecord summaryOeeRecord(uint32_t seq, const ShiftFigures& figures);
SummaryOee summaryOeeOf(const SummaryOeeRecord& record);

struct LiveState {
    PerStation<StationLive> stations;
    int panelCount = 4; // 4, 8 or 12

    // Button navigation: the stations' page-button inputs step the pages.
    bool buttonNavigation = false;
    uint8_t selectedStation = 0;
    Page requestedPage = Page::Wall;
    uint8_t pageButtonStep = 0;
    int32_t returnSecondsLeft = 0;

    PerInput<bool> simulatedInputs{};
    PerStation<bool> stationDebounced{}; // main input after delays and debounce
    PerStation<bool> stationCycleOn{};   // the cycle signal
    PerInput<bool> inputDebounced{};     // every input debounced, for edge actions

    // Raised under the lock by the engine and the event log whenever the wall
    // shows something new that must not wait for the next tick: a counted
    // cycle or reject, a logged event (a confirmed status or call logs one),
    // a cycle signal's edge, a page button. The board compares it with the
    // count it last showed and announces the change at once.
    uint64_t shownChanges = 0;

    // The UTC offset in force when each event of this run was logged, in
    // minutes, at the event's number modulo the log's length (each number in
    // a log has a slot of its own); kUnknownOffset for events logged before
    // the start, whose offset the zone's rules give.
    static constexpr int16_t kUnknownOffset = INT16_MIN;
    PerStation<std::array<int16_t, kEvents>> eventOffsetMinutes = unknownOffsets();
    // The number of each station's first event of this run: a start that
    // skipped numbers leaves older entries whose numbers may share a slot
    // with this run's, and their offsets are not known.
    PerStation<uint32_t> firstSeqOfRun{};
    // Each station's log numbered as the counters file held it, before the
    // start skipped numbers: a skip may leave entries of earlier runs
    // without a number from then on, and a follower that had not taken them
    // yet (the history) takes them by these. Valid for the log as loaded,
    // until the first event of this run.
    PerStation<EventNumbering> loadedNumbering{};

    // Set in the Board's snapshots: per station, the highest event number
    // that may leave the board (MQTT, the web's answers), as no later start
    // gives it again; an event above it waits for the board to reserve more.
    // States no Board made carry no limit.
    static constexpr uint32_t kNoSeqLimit = UINT32_MAX;
    PerStation<uint32_t> handOutSeqUpTo = noSeqLimit();

    // The board's shift as its calendar saw it at the last tick: the number
    // and the day it began (a night shift began the day before).
    uint8_t shift = 0;
    double shiftDate = 0.0;
    // The shift the shift counter set belongs to (zero before the board knows it).
    ShiftWindow shiftWindow;
    // Per station, the shift before the current one, from the shift change
    // this run saw (none before the first).
    PerStation<std::optional<EndedShift>> previousShift;
    PerStation<ClosedHour> closedHour{};
    // The OEE of the newest shift summaries of this run, per station, found
    // by their number; of an earlier run only the newest is known, from the
    // counters record.
    static constexpr int kSummariesKept = 16;
    PerStation<std::array<SummaryOee, kSummariesKept>> summaryOee{};
    // Set in the Board's snapshots: when the snapshot was taken, and the UTC
    // offset then in force (seconds).
    double takenAt = 0.0;
    int takenAtUtcOffset = 0;

    // Set in the Board's snapshots: the concentrator's device while no good
    // frame has come from it since the start; empty in simulator mode.
    QString silentConcentrator;

    // The offset an event of this run was logged with, in seconds, if known.
    std::optional<int> eventUtcOffset(int station, uint32_t seq) const;
    void setEventUtcOffset(int station, uint32_t seq, int seconds);
    // The OEE reported by shift summary `seq` of a station, if this run logged it.
    const SummaryOee* shiftSummaryOee(int station, uint32_t seq) const;
    void setShiftSummaryOee(int station, uint32_t seq, const ShiftFigures& figures);

private:
    static PerStation<std::array<int16_t, kEvents>> unknownOffsets();
    static PerStation<uint32_t> noSeqLimit();
};

// Fills the shares of every counter set of one station from its counters.
void computeStatusShares(const StationCounters& counters, StationLive& out);

// The three records the board shares between its threads, under one lock.
struct BoardState {
    BoardConfig config;
    // The packed record's doubles all sit at multiples of 8 from its start:
    // aligned here, they may be read and bound to references directly.
    alignas(8) BoardCounters counters;
    LiveState live;

    StationConfig& station(int s) { return config.stations[static_cast<size_t>(s)]; }
    const StationConfig& station(int s) const { return config.stations[static_cast<size_t>(s)]; }
    StationCounters& countersOf(int s) { return counters.stations[static_cast<size_t>(s)]; }
    const StationCounters& countersOf(int s) const { return counters.stations[static_cast<size_t>(s)]; }
    StationLive& liveOf(int s) { return live.stations[static_cast<size_t>(s)]; }
    const StationLive& liveOf(int s) const { return live.stations[static_cast<size_t>(s)]; }
    // The number the entry at `position` of station s's log leaves the board
    // with; 0 while it may not (no number, or one not yet safe on the disk).
    uint32_t handOutSeq(int s, const EventNumbering& numbering, int position) const;

    // Zero records, default live state (tests, start).
    void clear();
};

// A station's figures for the shift the board is in, at `now`, over the
// shift's window as the board placed it: one source for the screens, the
// plant's payloads and the metrics. None while the board has not yet placed
// its counters in a shift.
std::optional<ShiftFigures> currentShiftFigures(const BoardState& state, int station, double now);

} // namespace andon
