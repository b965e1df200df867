#pragma once
// An engine over cleared records of its own, with the lock and the input
// image it needs: the parts a Board owns around its engine, without the
// Board. Tests drive it pass by pass; benchmarks time it. No GoogleTest here.
#include <memory>
#include <mutex>

#include "acquisition/input_image.h"
#include "engine/event_log.h"
#include "engine/live_state.h"
#include "engine/production_engine.h"

namespace andon {

struct EngineRig {
    // The records are large: on the heap, not on a test's stack.
    std::unique_ptr<BoardState> owned = [] {
        auto s = std::make_unique<BoardState>();
        s->clear();
        return s;
    }();
    BoardState& state = *owned;
    std::mutex mutex;
    InputImage image;
    EventLog log{state};
    ProductionEngine engine{state, log, image};

    // An active machine station counting on input `cycleInput`, always
    // working: one part per cycle, takt and micro stop 10 s, resume 600 s.
    StationConfig& station(int s, int cycleInput)
    {
        StationConfig& c = state.station(s);
        c.active = true;
        c.cycleInput = static_cast<uint16_t>(cycleInput);
        c.partsPerCycle = 1;
        c.taktSeconds = 10;
        c.microStopSeconds = 10;
        c.resumeSeconds = 600;
        state.liveOf(s).status = StationStatus::Work;
        return c;
    }
};

} // namespace andon
