#pragma once
// A test seam of the program, outside the Board: with ANDON_TEST_SAVE_STRESS_MS
// set, the tests that kill the real board during its saves have it save once
// at its start and after every tick instead of every 121 s, and tell each
// step of each save on stderr ("save-step FILE STEP RECORD", RECORD a hash of
// what is written) before a pause, so that a kill can fall anywhere in a save
// and the test knows where it fell.
#include "board/board.h"
#include "board/counters_writer.h"

namespace andon {

// The normal save of the counters, each step told on stderr and followed by
// a pause of `pauseMs` milliseconds. For BoardOptions::writeCounters.
CountersWriter::WriteFunction steppedCountersWrite(int pauseMs);
// Makes `board` save when it has started and after each of its ticks.
void saveAtStartAndEveryTick(Board& board);

} // namespace andon
