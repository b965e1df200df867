#pragma once
// The README's worked example of the shift figures, for the tests of every
// place that carries them: the morning shift 6-14 of 2024-03-04 at 10:00,
// ideal cycle time 2.0 s, 2 products per cycle, output rate 1800/h; planned
// stop 1800 s, failure 1200 (7:00-7:10, 8:00-8:10), setup 600, work 9000,
// micro stops 600, unexplained 600; 4000 cycles, 8000 products, 400 rejects;
// help 9:00-9:05 and 9:32-9:40, technical help 9:30-9:32, and a help call
// open since 9:55.
//
// Its figures at 10:00: availability 0.8, performance 0.833333, quality 0.95,
// OEE 0.633333; target so far 12000, shift target 27000, forecast 15200, pace
// needed 4750/h; MTTR 600 s, MTBF 4800 s; help 3 calls, 1080 s in all,
// longest 480 s, the open one 300 s; technical help 1 call, 120 s.
#include "engine/live_state.h"

namespace andon {

// A stamp on the example's day.
double shiftExampleAt(int hour, int minute = 0, int second = 0);

// Makes station `station` of `state` the example (configuration, shift
// counters, rate, event log) and sets the snapshot's shift and time to the
// morning shift at 10:00.
void fillShiftExample(BoardState& state, int station);

} // namespace andon
