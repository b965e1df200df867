// One engine pass with twelve active stations in simulator mode, inputs
// changing as on a busy line.
#include "common/engine_rig.h"
#include "common/station_mix.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <benchmark/benchmark.h>

namespace {
using namespace andon;

// Every station counting, its status on two inputs (work) and its help calls
// on two; delays and time modes differ from station to station.
struct Rig : EngineRig {
    Rig()
    {
        state.config.returnSeconds = 60;
        for (int s = 1; s <= kStations; ++s) {
            StationConfig& c = station(s, s);
            wireLineInputs(c, s);
            c.timeMode = static_cast<TimeMode>(s % 2);
            c.onDelaySeconds = s % 3;
            c.offDelaySeconds = s % 2;
            c.blockSeconds = s % 2;
            c.statusMode = StatusMode::TwoInputs;
            c.andonMode = AndonMode::TwoInputs;
            c.resetInput = 61;
            c.rejectInput = 62;
            state.live.simulatedInputs[static_cast<size_t>(12 + s)] = true; // status inputs: work
        }
    }
    // Every station's cycle input toggles every 50 passes, staggered.
    void step(uint32_t k)
    {
        if (k % 50 == 0)
            state.live.simulatedInputs[static_cast<size_t>(1 + (k / 50) % kStations)] ^= true;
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
