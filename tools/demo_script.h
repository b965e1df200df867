#pragma once
// The demo's signals: five minutes of a lively shift for the stations of a
// configuration (cycles at different rates, pauses, status changes, help
// calls and answers, scrap, a counter reset, event-only stations switched on
// and off), played by the concentrator emulator over and over.
#include <string>
#include <vector>

#include "records/records.h"

namespace andon {

// One round of the signals; the emulator starts it over at its end.
constexpr double kDemoRoundSeconds = 300;

struct DemoSignal {
    double at; // seconds into the round
    int input; // 1..64
    bool on;
};

// The input changes of one round, in time order. It begins by putting every
// input it uses where a working station without calls has it, and ends the
// same way, so that rounds follow each other seamlessly. Stations that are
// not active or use inputs outside 1..64 get no signals there.
std::vector<DemoSignal> demoSignals(const BoardConfig& config);

// The round as a script for andon-concentrator-emu --script: a comment per
// station, "SECONDS set N 0|1" lines, and a last line "SECONDS repeat".
std::string demoScript(const BoardConfig& config);

} // namespace andon
