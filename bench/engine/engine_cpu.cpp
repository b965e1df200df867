// CPU used by the running engine threads: twelve active stations in simulator
// mode, nothing drawn. Runs the engine's threads for the given seconds
// (default 60) and prints the process CPU time as a share of one core.
#include "engine/engine_runner.h"
#include "engine/event_log.h"
#include "acquisition/input_image.h"
#include "engine/live_state.h"
#include "engine/production_engine.h"

#include <memory>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

double processCpuSeconds()
{
#if defined(_WIN32)
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto sec = [](const FILETIME& f) {
        return ((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
    };
    return sec(k) + sec(u);
#else
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    using namespace andon;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    auto state = std::make_unique<BoardState>();
    state->clear();
    std::mutex mutex;
    InputImage image;
    EventLog log(*state);
    for (int s = 1; s <= kStations; ++s) {
        StationConfig& c = state->station(s);
        c.active = true;
        c.cycleInput = static_cast<uint16_t>(s);
        c.partsPerCycle = 1;
        c.taktSeconds = 10;
        c.microStopSeconds = 10;
        c.resumeSeconds = 600;
        c.statusMode = StatusMode::WorkInput;
        c.statusInputA = static_cast<uint16_t>(12 + s);
        c.andonMode = AndonMode::OneInput;
        c.andonInputA = static_cast<uint16_t>(36 + s);
        state->liveOf(s).status = StationStatus::Work;
    }

    ProductionEngine eng(*state, log, image);
    EngineRunner runner(eng, mutex);
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    runner.start();
    // Like the simulator: a cycle input changes now and then; the status is
    // confirmed every 500 ms as the board's timer would.
    for (int i = 0; i < seconds * 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        RecordsLock lk(mutex);
        const int s = 1 + i % kStations;
        auto& in = state->live.simulatedInputs;
        in[static_cast<size_t>(s)] = !in[static_cast<size_t>(s)];
        in[static_cast<size_t>(12 + s)] = true;
        eng.confirmPending(lk);
    }
    runner.stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0;
    int cycles = 0;
    for (int s = 1; s <= kStations; ++s)
        cycles += state->countersOf(s).sets[0].cycles;
    std::printf("wall %.1f s, cpu %.3f s, %.2f %% of one core (%d cycles counted)\n", wall, cpu,
                100.0 * cpu / wall, cycles);
    return 0;
}
