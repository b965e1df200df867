#pragma once
// Twelve stations on one fixed wiring, for the tests and benchmarks that run
// a whole line: the inputs every station uses, and a random mix of modes,
// times and messages over them (the same seed gives the same line).
#include <random>

#include "engine/live_state.h"

namespace andon {

// Station s counts on input s; its status inputs are 12 + s and 24 + s, its
// help-call inputs 36 + s and 48 + s.
void wireLineInputs(StationConfig& config, int s);

// The ranges the random times are drawn from.
struct MixTimes {
    int taktMin = 3, taktMax = 15; // seconds
    int microStopMax = 12;         // seconds, from 0
    int resumeMin = 30, resumeMax = 600;
};

// Every station wired as above, with counter resets on input 61 or 62
// (station 5's inverted), scrap on 63 and the page button on 64; status and
// help-call modes, time mode, takt, micro stop, parts per cycle, the three
// delays, the messages, the resume time, the shift summary and the counters'
// display drawn from `rng` in a fixed order. Station 7 is inactive (and
// accounted all the same). Each station's status is what a start gives it,
// and button navigation is on. Other fields stay as they were.
void randomStations(BoardState& state, std::minstd_rand& rng, const MixTimes& times = {});

} // namespace andon
