// The engine and polling threads running for a few seconds while this thread
// does the window's work on the same records: confirmations, snapshot copies,
// shift resets, hourly bars, the event grid. Run under ThreadSanitizer in CI.
#include "engine_fixture.h"

#include <QTableWidget>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace {

TGlobalCnt g_snapshot; // the window's copy for drawing and saving

class EngineThreads : public EngineTest {};

TEST_F(EngineThreads, RunAlongsideTheWindowThread)
{
    for (int s = 1; s <= kStations; ++s) {
        TSvCfg& c = station(s, s);
        c.status = static_cast<uint8_t>(s % 4);
        c.statusA = static_cast<uint16_t>(12 + s);
        c.statusB = static_cast<uint16_t>(24 + s);
        c.andon = static_cast<uint8_t>(s % 3);
        c.andonA = static_cast<uint16_t>(36 + s);
        c.andonB = static_cast<uint16_t>(48 + s);
        c.weres = 61;
        c.webrak = 62;
        c.wedisplay = static_cast<uint16_t>(63 + s % 2);
        c.cp = static_cast<uint8_t>(s % 2);
        c.msg_on = c.msg_off = true;
        c.wzn = true;
        c.wznt = 5;
        c.rz = true;
        c.liczniki = true;
        GlobalVar.v[s].nr_status = c.status == 0 ? 3 : 0;
    }
    GlobalVar.pi_input_controll = true;

    std::atomic<int> requests{0};
    eng->setPollRequest([&requests] { requests.fetch_add(1); });
    QTableWidget grid;
    VaEV().InitString(&grid);
    VaEV().GridSet(false);

    std::mt19937 rng(7);
    eng->Create_gwp();
    eng->Begin_gwp();

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int iteration = 0;
    TGlobalVar varSnapshot;
    while (std::chrono::steady_clock::now() < end) {
        clock.advanceMs(100); // the clock runs about 30 times faster than real time
        {
            // The simulator window writes its inputs.
            TRecordsLock lk(RecordsMutex());
            for (int i = 1; i <= kInputs; ++i) {
                if (rng() % (i <= 12 ? 4 : 40) == 0)
                    GlobalVar.sym_input[i] = !GlobalVar.sym_input[i];
            }
        }
        std::array<uint8_t, 11> groups{};
        for (auto& g : groups)
            g = static_cast<uint8_t>(rng());
        ConcentratorImage().publish(groups); // the serial thread's part
        if (iteration == 150) {
            TRecordsLock lk(RecordsMutex());
            GlobalVar.portmode = 2; // from here the engine reads the concentrator
        }

        if (iteration % 5 == 0)
            eng->timer1Timer();
        {
            TRecordsLock lk(RecordsMutex());
            std::memcpy(&g_snapshot, &GlobalCnt, sizeof g_snapshot);
            varSnapshot = GlobalVar;
        }
        for (int s = 1; s <= kStations; ++s)
            CalcPercent(g_snapshot[s], varSnapshot.v[s]);
        if (iteration % 10 == 0) {
            TRecordsLock lk(RecordsMutex());
            VaEV().clock();
            if (GlobalVar.ic_ret_timer > 0)
                --GlobalVar.ic_ret_timer;
            for (int s = 1; s <= kStations; ++s)
                eng->LicznikWydajnosci[s] = 0;
        }
        if (iteration % 40 == 0) {
            TRecordsLock lk(RecordsMutex());
            for (int s = 1; s <= kStations; ++s) {
                VaEV().AddRZ(s, 1);
                eng->reset_count(s, 1);
            }
        }
        if (iteration % 60 == 0) {
            TRecordsLock lk(RecordsMutex());
            for (int s = 1; s <= kStations; ++s)
                eng->InsertBarData(s);
        }
        if (iteration % 3 == 0)
            VaEV().SvToGrid(1 + iteration % kStations);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ++iteration;
    }
    eng->End_gwp();
    VaEV().sg = nullptr;

    // The threads did their work; the figures themselves are checked elsewhere.
    EXPECT_GT(requests.load(), 0);
    int cycles = 0, seconds = 0;
    for (int s = 1; s <= kStations; ++s) {
        cycles += GlobalCnt[s].cs[0].cykle;
        for (int j = 0; j < 6; ++j)
            seconds += GlobalCnt[s].cs[0].czas[j];
        EXPECT_GT(events(s), 0);
    }
    EXPECT_GT(cycles, 0);
    EXPECT_GT(seconds, 0);
    EXPECT_GT(eng->ccc[1].load() + GlobalCnt[1].cs[0].cykle, 0);
}

TEST_F(EngineThreads, EndWithoutBeginStopsTheWaitingThreads)
{
    station(1, 1);
    in(1, true);
    eng->Create_gwp();
    eng->End_gwp(); // returns: the threads never ran a pass
    EXPECT_FALSE(GlobalVar.we[1]);
    EXPECT_EQ(eng->ccc[1].load(), 0);
}

} // namespace
