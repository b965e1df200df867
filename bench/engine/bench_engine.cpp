// One engine pass with twelve active stations in simulator mode, inputs
// changing as on a busy line.
#include "support/clock.h"
#include "support/date_time.h"
#include "engine/event_log.h"
#include "acquisition/input_image.h"
#include "engine/live_state.h"
#include "engine/production_engine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {
using namespace andon;

struct Rig {
    std::unique_ptr<BoardState> state = std::make_unique<BoardState>();
    std::mutex mutex;
    InputImage image;
    EventLog log{*state};
    ProductionEngine engine{*state, log, image};

    Rig()
    {
        state->clear();
        state->config.returnSeconds = 60;
        for (int s = 1; s <= kStations; ++s) {
            StationConfig& c = state->station(s);
            c.active = true;
            c.cycleInput = static_cast<uint16_t>(s);
            c.partsPerCycle = 1;
            c.taktSeconds = 10;
            c.microStopSeconds = 10;
            c.resumeSeconds = 600;
            c.timeMode = static_cast<TimeMode>(s % 2);
            c.onDelaySeconds = s % 3;
            c.offDelaySeconds = s % 2;
            c.blockSeconds = s % 2;
            c.statusMode = StatusMode::TwoInputs;
            c.statusInputA = static_cast<uint16_t>(12 + s);
            c.statusInputB = static_cast<uint16_t>(24 + s);
            c.andonMode = AndonMode::TwoInputs;
            c.andonInputA = static_cast<uint16_t>(36 + s);
            c.andonInputB = static_cast<uint16_t>(48 + s);
            c.resetInput = 61;
            c.rejectInput = 62;
            state->liveOf(s).status = StationStatus::Work;
            state->live.simulatedInputs[static_cast<size_t>(12 + s)] = true; // status inputs: work
        }
    }
    // Every station's cycle input toggles every 50 passes, staggered.
    void step(uint32_t k)
    {
        if (k % 50 == 0)
            state->live.simulatedInputs[static_cast<size_t>(1 + (k / 50) % kStations)] ^= true;
        RecordsLock lk(mutex);
        engine.pass(lk);
    }
};

// The production clock: the pass reads the system time once.
void BM_EnginePass(benchmark::State& state)
{
    Rig rig;
    uint32_t n = 0;
    for (auto _ : state)
        rig.step(n++);
}
BENCHMARK(BM_EnginePass)->Repetitions(10)->ReportAggregatesOnly(true);

// The same with a set clock stepped 1 ms per pass, so that the per-second
// accounting runs once every thousand passes as it does in production.
void BM_EnginePassSteppedClock(benchmark::State& state)
{
    Rig rig;
    ClockOverride clock(encodeDateTime(2025, 3, 3, 6, 0, 0));
    uint32_t n = 0;
    for (auto _ : state) {
        clock.advanceMs(1);
        rig.step(n++);
    }
}
BENCHMARK(BM_EnginePassSteppedClock)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
