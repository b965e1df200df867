#pragma once
// Runs loaded records through what the board does with them, so that a
// damaged file's values reach the arithmetic and the texts that use them:
// engine passes with changing inputs, confirmation ticks, an hourly bar, a
// shift summary, status shares, event texts and input summaries.
#include "engine/live_state.h"

namespace andon::fuzz {

// `state` holds a configuration and counters as loading leaves them; the
// live state is reset first. Sets the process clock.
void runBoard(BoardState& state);

} // namespace andon::fuzz
