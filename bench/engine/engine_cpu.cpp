// CPU used by the running engine threads: twelve active stations in simulator
// mode, nothing drawn. Runs Create_gwp/Begin_gwp for the given seconds
// (default 60) and prints the process CPU time as a share of one core.
#include "uVABase.h"
#include "uVA_Engine.h"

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
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    ResetRecords();
    GlobalVar.portmode = 0;
    for (int s = 1; s <= kStations; ++s) {
        TSvCfg& c = GlobalCfg.sv[s];
        c.use = true;
        c.weg = static_cast<uint16_t>(s);
        c.kr = 1;
        c.tt = 10;
        c.tmp = 10;
        c.wznt = 600;
        c.status = 1;
        c.statusA = static_cast<uint16_t>(12 + s);
        c.andon = 1;
        c.andonA = static_cast<uint16_t>(36 + s);
        GlobalVar.v[s].nr_status = 3;
    }

    TVA_ENG eng(false);
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    eng.Create_gwp();
    eng.Begin_gwp();
    // Like the simulator: a cycle input changes now and then; the status is
    // confirmed every 500 ms as the window's timer would.
    for (int i = 0; i < seconds * 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        {
            TRecordsLock lk(RecordsMutex());
            const int s = 1 + i % kStations;
            GlobalVar.sym_input[s] = !GlobalVar.sym_input[s];
            GlobalVar.sym_input[12 + s] = true;
        }
        eng.timer1Timer();
    }
    eng.End_gwp();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0;
    int cycles = 0;
    for (int s = 1; s <= kStations; ++s)
        cycles += GlobalCnt[s].cs[0].cykle;
    std::printf("wall %.1f s, cpu %.3f s, %.2f %% of one core (%d cycles counted)\n", wall, cpu,
                100.0 * cpu / wall, cycles);
    return 0;
}
