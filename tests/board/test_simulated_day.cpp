// A whole simulated day on a Board: twelve stations with random
// configurations and random inputs, driven through the board's own display
// tick (seconds work, hourly bars, shift changes) and confirmation tick.
// Afterwards every second of the day is accounted once, no counter went
// backwards except by its reset, the lists stay bounded, and the whole
// counters record is the same byte for byte as the day has always produced.
#include "common/board_folder.h"
#include "common/station_mix.h"

#include "board/board.h"

#include <memory>
#include <random>
#include <string>

namespace {
using namespace andon;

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
    int32_t cycles[6], rejects[6], seconds[6][6];
    float parts[6];
};

CounterState stateOf(const StationCounters& c)
{
    CounterState st{};
    for (int k = 0; k < 6; ++k) {
        st.cycles[k] = c.sets[k].cycles;
        st.rejects[k] = c.sets[k].rejects;
        st.parts[k] = c.sets[k].parts;
        for (int j = 0; j < 6; ++j)
            st.seconds[k][j] = c.sets[k].secondsIn[j];
    }
    return st;
}

// Run twice: with a pass at every step, and with only the passes the waking
// engine would run (after an input change or a confirmation, at a new second,
// while settling). The day must come out byte for byte the same.
class SimulatedDay : public BoardFolder, public ::testing::WithParamInterface<bool> {
protected:
    Board board{BoardOptions{.periodicSave = false, .confirmationTimer = false}};
};

TEST_P(SimulatedDay, EverySecondAccountedOnceAndCountersOnlyReset)
{
    const bool onlyNeededPasses = GetParam();
    bool changed = true;
    double lastPass = 0.0;
    std::minstd_rand rng(20250303); // cheap: it runs a million times
    auto chance = [&rng](double p) { return static_cast<double>(rng() - rng.min()) < p * (rng.max() - rng.min()); };

    const double dayStart = encodeDateTime(2025, 3, 3, 0, 0, 0);
    clock.set(dayStart);
    board.loadShiftState();
    board.shifts().lastShift = 3; // the night shift runs at midnight
    board.shifts().lastMonth = 3;

    BoardState* st;
    {
        RecordsLock lk = board.lock();
        st = &board.state(lk);
        std::memset(&st->counters, 0, sizeof st->counters);
        randomStations(*st, rng);
    }
    auto toggle = [&](int i) {
        RecordsLock lk = board.lock();
        auto& v = st->live.simulatedInputs[static_cast<size_t>(i)];
        v = !v;
        changed = true;
    };

    std::array<CounterState, kStations + 1> prev{};
    std::array<double, kStations + 1> prevReset{};
    int bars = 0, shiftChanges = 0, decreasesChecked = 0;

    for (int sec = 0; sec < 86400; ++sec) {
        // Status and andon inputs change every few minutes, reset, scrap and
        // display inputs every few seconds, the cycle inputs within seconds.
        for (int i = 13; i <= 60; ++i) {
            if (chance(0.004))
                toggle(i);
        }
        for (int i = 61; i <= 64; ++i) {
            if (chance(0.02))
                toggle(i);
        }
        for (int k = 0; k < 10; ++k) {
            for (int i = 1; i <= 12; ++i) {
                if (chance(0.05))
                    toggle(i);
            }
            clock.advanceMs(100.0);
            {
                RecordsLock lk = board.lock();
                const double now = currentTime();
                if (!onlyNeededPasses || changed || board.engine().settling(lk) ||
                    secondOf(now) != secondOf(lastPass)) {
                    board.engine().pass(lk);
                    changed = false;
                    lastPass = now;
                }
            }
            board.engine().pollTick();
            if (k % 5 == 4) {
                board.confirm();
                changed = true;
            }
        }

        // The display tick's own work: the second, then the shift.
        const double now = currentTime();
        const int shiftBefore = board.shifts().lastShift;
        board.tick();
        board.advanceShift();
        const bool barNow = minuteOf(now) == 58 && secondOf(now) == 0;
        const bool shiftChange = board.shifts().lastShift != shiftBefore;
        bars += barNow ? 1 : 0;
        shiftChanges += shiftChange ? 1 : 0;

        RecordsLock lk = board.lock();
        for (int s = 1; s <= kStations; ++s) {
            const StationCounters& c = st->countersOf(s);
            const CounterState cur = stateOf(c);
            const bool reset[6] = {false, shiftChange, c.lastResetTime != prevReset[s], barNow, false, false};
            for (int k = 0; k < 6; ++k) {
                bool down = cur.cycles[k] < prev[s].cycles[k] || cur.rejects[k] < prev[s].rejects[k] ||
                            cur.parts[k] < prev[s].parts[k];
                for (int j = 0; j < 6; ++j)
                    down = down || cur.seconds[k][j] < prev[s].seconds[k][j];
                if (down) {
                    ++decreasesChecked;
                    ASSERT_TRUE(reset[k]) << "station " << s << " set " << k << " went back at second " << sec;
                }
            }
            prev[s] = cur;
            prevReset[s] = c.lastResetTime;
        }
    }

    ASSERT_DOUBLE_EQ(currentTime(), dayStart + 1.0);
    EXPECT_EQ(bars, 24);
    EXPECT_EQ(shiftChanges, 3);
    EXPECT_GT(decreasesChecked, 0);
    RecordsLock lk = board.lock();
    int cycles = 0, fullLists = 0;
    for (int s = 1; s <= kStations; ++s) {
        const StationCounters& c = st->countersOf(s);
        for (int k : {0, 4, 5}) {
            int sum = 0;
            for (int j = 0; j < 6; ++j)
                sum += c.sets[k].secondsIn[j];
            EXPECT_EQ(sum, 86400) << "station " << s << " set " << k;
        }
        cycles += c.sets[0].cycles;

        int n = 0;
        for (int i = 1; i <= kEvents; ++i)
            n += c.events[i].kind != EventKind::Empty ? 1 : 0;
        EXPECT_LE(n, kEvents);
        fullLists += n == kEvents ? 1 : 0;
        EXPECT_GT(n, 0) << s;
        for (int i = 2; i <= kEvents && c.events[i].kind != EventKind::Empty; ++i)
            ASSERT_LE(c.events[i].time, c.events[i - 1].time) << "station " << s << " entry " << i;

        for (int h = 0; h < 24; ++h)
            EXPECT_EQ(c.hourBars[h].hour, h) << "station " << s;
    }
    EXPECT_GT(cycles, 1000);
    EXPECT_GT(fullLists, 0); // the roll-over was exercised

    // The counters record and the event logs, byte for byte (with the exact
    // part counts kept beside their floats, the output rates, the event
    // numbers and the newest shift summary's OEE).
    EXPECT_EQ(fnv1a(&st->counters, sizeof st->counters), 0xbe4c3dc041e6ae47ull);
}

INSTANTIATE_TEST_SUITE_P(Passes, SimulatedDay, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? std::string("WhenNeeded") : std::string("Every"); });

} // namespace
