// A whole simulated day: twelve stations with random configurations and
// random inputs, the confirmation timer, shift changes and hourly bars as the
// main window runs them. Afterwards every second of the day is accounted once,
// no counter went backwards except by its reset, and the lists stay bounded.
#include "engine_fixture.h"

#include <random>

namespace {

// FNV-1a over raw bytes: pins every byte of a day's accounting.
uint64_t fnv1a(const void* data, std::size_t n)
{
    uint64_t h = 1469598103934665603ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

struct CounterState {
    int32_t cykle[6], braki[6], czas[6][6];
    float produkt[6];
};

CounterState stateOf(const TSvCnt& c)
{
    CounterState st{};
    for (int k = 0; k < 6; ++k) {
        st.cykle[k] = c.cs[k].cykle;
        st.braki[k] = c.cs[k].braki;
        st.produkt[k] = c.cs[k].produkt;
        for (int j = 0; j < 6; ++j)
            st.czas[k][j] = c.cs[k].czas[j];
    }
    return st;
}

class SimulatedDay : public EngineTest {};

TEST_F(SimulatedDay, EverySecondAccountedOnceAndCountersOnlyReset)
{
    std::minstd_rand rng(20250303); // cheap: it runs a million times
    auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    auto chance = [&rng](double p) { return static_cast<double>(rng() - rng.min()) < p * (rng.max() - rng.min()); };

    for (int s = 1; s <= kStations; ++s) {
        TSvCfg& c = station(s, s);
        c.status = static_cast<uint8_t>(pick(0, 3));
        c.statusA = static_cast<uint16_t>(12 + s);
        c.statusB = static_cast<uint16_t>(24 + s);
        c.andon = static_cast<uint8_t>(pick(0, 2));
        c.andonA = static_cast<uint16_t>(36 + s);
        c.andonB = static_cast<uint16_t>(48 + s);
        c.weres = static_cast<uint16_t>(61 + s % 2);
        c.rn = s == 5;
        c.webrak = 63;
        c.wedisplay = 64;
        c.cp = static_cast<uint8_t>(pick(0, 1));
        c.tt = pick(3, 15);
        c.tmp = pick(0, 12);
        c.kr = pick(0, 3);
        c.foz = pick(0, 2);
        c.fb = pick(0, 2);
        c.fow = pick(0, 2);
        c.msg_on = chance(0.5);
        c.msg_off = chance(0.5);
        c.wzn = chance(0.5);
        c.wznt = pick(30, 600);
        c.rz = chance(0.7);
        c.liczniki = chance(0.5);
        c.use = s != 7; // an inactive station is accounted all the same
        GlobalVar.v[s].nr_status = c.status == 0 ? 3 : 0;
    }
    GlobalVar.pi_input_controll = true;

    const double dayStart = EncodeDateTime(2025, 3, 3, 0, 0, 0);
    clock.set(dayStart);
    std::array<CounterState, kStations + 1> prev{};
    std::array<double, kStations + 1> prevReset{};
    bool fp1h = false;
    int bars = 0, shiftChanges = 0, decreasesChecked = 0;

    for (int sec = 0; sec < 86400; ++sec) {
        // Status and andon inputs change every few minutes, reset, scrap and
        // display inputs every few seconds, the cycle inputs within seconds.
        for (int i = 13; i <= 60; ++i) {
            if (chance(0.004))
                in(i, !GlobalVar.sym_input[i]);
        }
        for (int i = 61; i <= 64; ++i) {
            if (chance(0.02))
                in(i, !GlobalVar.sym_input[i]);
        }
        for (int k = 0; k < 10; ++k) {
            for (int i = 1; i <= 12; ++i) {
                if (chance(0.05))
                    in(i, !GlobalVar.sym_input[i]);
            }
            pass(100.0);
            eng->pollTick();
            if (k % 5 == 4)
                eng->timer1Timer();
        }

        // The window's seconds tick and its shift check.
        const double now = Now();
        bool shiftChange = false, barNow = false;
        {
            TRecordsLock lk(RecordsMutex());
            VaEV().clock();
            if (GlobalVar.ic_ret_timer > 0 && --GlobalVar.ic_ret_timer == 0) {
                GlobalVar.ic_pg_nr = 0;
                GlobalVar.ic_push_nr = 0;
            }
            const int minute = MinuteOf(now);
            if (minute > 57 && !fp1h) {
                fp1h = true;
                barNow = true;
                ++bars;
                for (int s = 1; s <= kStations; ++s)
                    eng->InsertBarData(s);
            }
            if (minute < 3)
                fp1h = false;
            const int hour = HourOf(now);
            if (minute == 0 && SecondOf(now) == 0 && (hour == 6 || hour == 14 || hour == 22)) {
                shiftChange = true;
                ++shiftChanges;
                const int ended = hour == 6 ? 3 : hour == 14 ? 1 : 2;
                for (int s = 1; s <= kStations; ++s) {
                    if (GlobalCfg.sv[s].rz)
                        VaEV().AddRZ(s, ended);
                    eng->reset_count(s, 1);
                }
            }
            for (int s = 1; s <= kStations; ++s)
                eng->LicznikWydajnosci[s] = 0; // the efficiency figure takes it
        }

        for (int s = 1; s <= kStations; ++s) {
            const CounterState cur = stateOf(GlobalCnt[s]);
            const bool reset[6] = {false, shiftChange, GlobalCnt[s].t_reset != prevReset[s], barNow, false, false};
            for (int k = 0; k < 6; ++k) {
                bool down = cur.cykle[k] < prev[s].cykle[k] || cur.braki[k] < prev[s].braki[k]
                    || cur.produkt[k] < prev[s].produkt[k];
                for (int j = 0; j < 6; ++j)
                    down = down || cur.czas[k][j] < prev[s].czas[k][j];
                if (down) {
                    ++decreasesChecked;
                    ASSERT_TRUE(reset[k]) << "station " << s << " set " << k << " went back at second " << sec;
                }
            }
            prev[s] = cur;
            prevReset[s] = GlobalCnt[s].t_reset;
        }
    }

    ASSERT_DOUBLE_EQ(Now(), dayStart + 1.0);
    EXPECT_EQ(bars, 24);
    EXPECT_EQ(shiftChanges, 3);
    EXPECT_GT(decreasesChecked, 0);
    int cycles = 0, fullLists = 0;
    for (int s = 1; s <= kStations; ++s) {
        const TSvCnt& c = GlobalCnt[s];
        for (int k : {0, 4, 5}) {
            int sum = 0;
            for (int j = 0; j < 6; ++j)
                sum += c.cs[k].czas[j];
            EXPECT_EQ(sum, 86400) << "station " << s << " set " << k;
        }
        cycles += c.cs[0].cykle;

        int n = 0;
        for (int i = 1; i <= kEvents; ++i)
            n += c.ev[i].kind != 0 ? 1 : 0;
        EXPECT_LE(n, kEvents);
        fullLists += n == kEvents ? 1 : 0;
        EXPECT_GT(n, 0) << s;
        for (int i = 2; i <= kEvents && c.ev[i].kind != 0; ++i)
            ASSERT_LE(c.ev[i].t, c.ev[i - 1].t) << "station " << s << " entry " << i;

        for (int h = 0; h < 24; ++h)
            EXPECT_EQ(c.bars[h].hour, h) << "station " << s;
    }
    EXPECT_GT(cycles, 1000);
    EXPECT_GT(fullLists, 0); // the roll-over was exercised

    // The counters record and the event logs, byte for byte.
    EXPECT_EQ(fnv1a(&GlobalCnt, sizeof GlobalCnt), 0x21a32a1d437e066cull);
}

} // namespace
