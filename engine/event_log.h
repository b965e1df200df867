#pragma once
// Each station's event log: the newest 1000 events in its counters record,
// newest first. A model only; the event page's grid shows it.
#include <QString>

#include <cstdint>

#include "engine/live_state.h"
#include "records/records.h"
#include "records/records_lock.h"
#include "support/rgb.h"

namespace andon {

class EventLog {
public:
    static constexpr int kResetLockSeconds = 10; // a second reset within this is not logged

    explicit EventLog(BoardState& state) : state_(state) {}

    void add(const RecordsLock&, int station, EventKind kind, int value = 0);
    // The summary of the shift that has just ended, from the shift counter
    // set, with the shift's figures when given (kept beside the log by the
    // summary's number, for the plant's copy of the event).
    void addShiftSummary(const RecordsLock&, int station, int endedShift, const ShiftFigures* figures = nullptr);
    // One restart event for every active station.
    void addRestarts(const RecordsLock&);
    // Once a second: counts the reset lock down.
    void tickSecond(const RecordsLock&);
    int resetLockSecondsLeft(const RecordsLock&, int station) const;

    // Texts and colours of one entry, for the grid and the panels.
    static QString text(const EventEntry& entry, const StationConfig& station);
    static Rgb textColour(const EventEntry& entry);
    static Rgb markerColour(const EventEntry& entry);
    // "hh:mm:ss  text", as the panels list an event.
    static QString shortLine(const EventEntry& entry, const StationConfig& station);

private:
    EventEntry& pushFront(int station);
    // The entry pushed in front is complete: it takes its number and the
    // UTC offset in force.
    void numberNewest(int station);

    BoardState& state_;
    PerStation<int32_t> resetLockLeft_{};
};

} // namespace andon
