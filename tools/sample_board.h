#pragma once
// A busy, fixed board for pictures, benchmarks and the demo: twelve named
// stations in every status and mode, counters, hourly bars and events.
#include "engine/live_state.h"

namespace andon {

// The configuration of the twelve sample stations (names, inputs, modes).
void fillSampleConfig(BoardConfig& config);
// Configuration, counters and live state at `now`, for a wall of
// `panelCount` panels.
void fillSampleBoard(BoardState& state, double now, int panelCount);

} // namespace andon
