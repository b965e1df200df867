// One engine pass with twelve active stations in simulator mode, inputs
// changing as on a busy line.
#include "uClock.h"
#include "uKTXL.h"
#include "uVABase.h"
#include "uVA_Engine.h"

#include <benchmark/benchmark.h>

namespace {

void configure()
{
    ResetRecords();
    GlobalVar.portmode = 0;
    GlobalCfg.ret_time = 60;
    for (int s = 1; s <= kStations; ++s) {
        TSvCfg& c = GlobalCfg.sv[s];
        c.use = true;
        c.weg = static_cast<uint16_t>(s);
        c.kr = 1;
        c.tt = 10;
        c.tmp = 10;
        c.wznt = 600;
        c.cp = static_cast<uint8_t>(s % 2);
        c.foz = s % 3;
        c.fow = s % 2;
        c.fb = s % 2;
        c.status = 3;
        c.statusA = static_cast<uint16_t>(12 + s);
        c.statusB = static_cast<uint16_t>(24 + s);
        c.andon = 2;
        c.andonA = static_cast<uint16_t>(36 + s);
        c.andonB = static_cast<uint16_t>(48 + s);
        c.weres = 61;
        c.webrak = 62;
        GlobalVar.v[s].nr_status = 3;
        GlobalVar.sym_input[12 + s] = true; // status inputs: work
    }
}

// The production clock: the pass reads the system time once.
void BM_EnginePass(benchmark::State& state)
{
    configure();
    TVA_ENG eng(false);
    uint32_t n = 0;
    for (auto _ : state) {
        // Every station's cycle input toggles every 50 passes, staggered.
        const uint32_t k = n++;
        if (k % 50 == 0)
            GlobalVar.sym_input[1 + (k / 50) % kStations] ^= true;
        TRecordsLock lk(RecordsMutex());
        eng.pass();
    }
}
BENCHMARK(BM_EnginePass)->Repetitions(10)->ReportAggregatesOnly(true);

// The same with a set clock stepped 1 ms per pass, so that the per-second
// accounting runs once every thousand passes as it does in production.
void BM_EnginePassSteppedClock(benchmark::State& state)
{
    configure();
    TVA_ENG eng(false);
    TClockOverride clock(EncodeDateTime(2025, 3, 3, 6, 0, 0));
    uint32_t n = 0;
    for (auto _ : state) {
        const uint32_t k = n++;
        if (k % 50 == 0)
            GlobalVar.sym_input[1 + (k / 50) % kStations] ^= true;
        clock.advanceMs(1);
        TRecordsLock lk(RecordsMutex());
        eng.pass();
    }
}
BENCHMARK(BM_EnginePassSteppedClock)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
