#pragma once
// What the history takes from the board's snapshots, as plain rows: pure
// functions over a copy of the records, no lock, no clock, no database, so
// a test gives every input.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/live_state.h"
#include "history/history_records.h"

namespace andon {

// The events of station s's log numbered above `afterSeq`, oldest first, up
// to the first one whose number may not yet leave the board (it waits for
// the board's next reservation of numbers, as the plant's copy does).
std::vector<HistoryEvent> eventsAfterSeq(const BoardState& state, int station, uint32_t afterSeq);
// Every entry of station s's log by the numbers the counters file gave them
// (LiveState::loadedNumbering), oldest first: right after the load, before
// this run logs anything.
std::vector<HistoryEvent> eventsAsLoaded(const BoardState& state, int station);

// The cards of the shift that ended, one per station the board closed it
// for (LiveState::previousShift). `closedLate`: the board was off at its end.
std::vector<HistoryShiftCard> endedShiftCards(const BoardState& state, bool closedLate);
HistoryShiftCard shiftCard(const StationConfig& config, int station, const EndedShift& ended, bool closedLate);

// One closed hourly bar as a row.
HistoryHour hourRow(int station, const ClosedHour& hour);

// The fields that differ between two configurations, each with its values
// as text, stamped `time`. Station 0 stands for the board's own settings.
std::vector<HistoryConfigChange> configChanges(const BoardConfig& before, const BoardConfig& after, double time);

// UTC milliseconds since 1970 of a local stamp with its offset from UTC.
int64_t utcMsOf(double localStamp, int utcOffsetSeconds);

} // namespace andon
