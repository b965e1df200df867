/*
 * Builds the worked shift example into one station of a BoardState: its configuration, the shift
 * counter set, its rate, an event log, and the snapshot's shift and time. Every stamp goes through
 * shiftExampleAt, so the log, the window and the time taken all fall on the example's day. The log
 * is written from a table in time order into slots counted down from its length. This leaves the
 * newest entry in slot 1 and every slot past the table empty.
 */
#include "common/shift_example.h"

#include "support/date_time.h"

#include <iterator>

namespace andon {

double shiftExampleAt(int hour, int minute, int second) { return encodeDateTime(2024, 3, 4, hour, minute, second); }

void fillShiftExample(BoardState& state, int station)
{
    StationConfig& cfg = state.station(station);
    cfg.active = true;
    cfg.mode = StationMode::Machine;
    cfg.idealCycleSeconds = 2.0f;
    cfg.partsPerCycle = 2;
    cfg.rateBase = RateBase::ThreeMinutes;
    StationCounters& c = state.countersOf(station);
    CounterSetRecord& set = c.set(CounterSet::Shift);
    // The six categories sum to 14400 s, the four hours from 6:00 to 10:00: 1800 + 1200 + 600 +
    // 9000 + 600 + 600.
    set.secondsIn[index(TimeCategory::PlannedStop)] = 1800;
    set.secondsIn[index(TimeCategory::Failure)] = 1200;
    set.secondsIn[index(TimeCategory::Setup)] = 600;
    set.secondsIn[index(TimeCategory::Work)] = 9000;
    set.secondsIn[index(TimeCategory::MicroStop)] = 600;
    set.secondsIn[index(TimeCategory::Unexplained)] = 600;
    // 4000 cycles at 2 parts per cycle give the 8000 parts, held both as a float and as an exact
    // double.
    set.cycles = 4000;
    set.parts = 8000.0f;
    set.exactParts = 8000.0;
    set.rejects = 400;
    c.ratePerHour = 1800;

    struct Logged {
        int hour, minute;
        EventKind kind;
        int value;
    };
    constexpr int failure = static_cast<int>(StationStatus::Failure), work = static_cast<int>(StationStatus::Work);
    constexpr int help = static_cast<int>(AndonCall::Help), none = static_cast<int>(AndonCall::None);
    constexpr int technical = static_cast<int>(AndonCall::TechnicalHelp);
    // The two failures of ten minutes each make the 1200 s of failure. The help and technical help
    // entries open and close calls, and the help at 9:55 has no later None, so it stays open.
    const Logged log[] = {{5, 50, EventKind::StatusChange, work}, {7, 0, EventKind::StatusChange, failure},
                          {7, 10, EventKind::StatusChange, work}, {8, 0, EventKind::StatusChange, failure},
                          {8, 10, EventKind::StatusChange, work}, {9, 0, EventKind::Andon, help},
                          {9, 5, EventKind::Andon, none},         {9, 30, EventKind::Andon, technical},
                          {9, 32, EventKind::Andon, help},        {9, 40, EventKind::Andon, none},
                          {9, 55, EventKind::Andon, help}};
    // The log is newest first; the rest of it is empty.
    for (int slot = 1; slot <= kEvents; ++slot)
        c.events[slot] = EventEntry{};
    int slot = static_cast<int>(std::size(log));
    for (const Logged& l : log) {
        // With eleven entries, slot starts at 11: the 5:50 entry lands in slot 11 and the 9:55
        // entry in slot 1.
        EventEntry& e = c.events[slot--];
        e.time = shiftExampleAt(l.hour, l.minute);
        e.kind = l.kind;
        e.value = static_cast<uint8_t>(l.value);
    }
    // The next number follows the eleven logged entries, so it is 12.
    c.nextEventSeq = static_cast<uint32_t>(std::size(log)) + 1;

    state.live.shift = 1;
    state.live.shiftDate = encodeDate(2024, 3, 4);
    state.live.shiftWindow = {shiftExampleAt(6), shiftExampleAt(14)};
    state.live.takenAt = shiftExampleAt(10);
}

} // namespace andon
