// CPU used by the running engine threads: twelve active stations in simulator
// mode, nothing drawn. Runs the engine's threads for the given seconds
// (default 60) and prints the process CPU time as a share of one core.
#include "common/engine_rig.h"
#include "common/station_mix.h"
#include "engine/engine_runner.h"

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
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    using namespace andon;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    EngineRig rig;
    for (int s = 1; s <= kStations; ++s) {
        StationConfig& c = rig.station(s, s);
        wireLineInputs(c, s);
        c.statusMode = StatusMode::WorkInput;
        c.andonMode = AndonMode::OneInput;
    }
    EngineRunner runner(rig.engine, rig.mutex);
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    runner.start();
    // Like the simulator: a cycle input changes now and then; the status is
    // confirmed every 500 ms as the board's timer would.
    for (int i = 0; i < seconds * 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        RecordsLock lk(rig.mutex);
        const int s = 1 + i % kStations;
        auto& in = rig.state.live.simulatedInputs;
        in[static_cast<size_t>(s)] = !in[static_cast<size_t>(s)];
        in[static_cast<size_t>(12 + s)] = true;
        rig.engine.confirmPending(lk);
    }
    runner.stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0;
    int cycles = 0;
    for (int s = 1; s <= kStations; ++s)
        cycles += rig.state.countersOf(s).sets[0].cycles;
    std::printf("wall %.1f s, cpu %.3f s, %.2f %% of one core (%d cycles counted)\n", wall, cpu, 100.0 * cpu / wall,
                cycles);
    return 0;
}
