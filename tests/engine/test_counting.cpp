// Cycle counting, cycle time, per-second accounting with its lamps, the resume
// and switch events, and the hourly bars.
#include "common/engine_fixture.h"

#include "engine/engine_runner.h"

#include <cstring>
#include <string>

namespace {
using namespace andon;

class CountingTest : public EngineTest {
protected:
    // Raises a cycle start on station s directly in the engine under the records lock, bypassing
    // the inputs. The clock and the tick counters are whatever the test advanced beforehand.
    void edge(int s = 1)
    {
        RecordsLock lk(mutex);
        engine.onCycleStart(lk, s);
    }
    // Advances only the per-station tick counters that cycle-time measurement reads. The clock is
    // untouched, so tests pair it with clock.advanceSeconds at ten ticks per second.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            engine.pollTick();
    }
    // One second of 10 ms passes; a cycle pulse of 100 ms at its start when asked.
    void second(bool pulse = false, int inputNr = 1)
    {
        // Ten passes of 10 ms with the input high, then ninety low. A pulse second and a quiet
        // second both last exactly 100 passes.
        if (pulse) {
            in(inputNr, true);
            passes(10, 10.0);
            in(inputNr, false);
            passes(90, 10.0);
        } else {
            passes(100, 10.0);
        }
    }
    // Adds the six status categories of one counter set. Tests use it to show that each elapsed
    // second lands in exactly one category.
    int secondsSum(int s, int set) const
    {
        int sum = 0;
        for (int j = 0; j < 6; ++j)
            sum += state.countersOf(s).sets[set].secondsIn[j];
        return sum;
    }
};

// ---- counting ------------------------------------------------------------------------------------

struct PartsPerCycleCase {
    int partsPerCycle;
    float products;
};

class Products : public CountingTest, public ::testing::WithParamInterface<PartsPerCycleCase> {};

TEST_P(Products, OneCycleAddsItsPartsToEverySetAndTheOutputRateCount)
{
    // A partsPerCycle of 0 still yields one product, as the first parameter case expects.
    station(1, 1).partsPerCycle = GetParam().partsPerCycle;
    in(1, true);
    passes(10);
    for (int set = 0; set < 6; ++set) {
        EXPECT_EQ(state.countersOf(1).sets[set].cycles, 1) << set;
        EXPECT_EQ(state.countersOf(1).sets[set].parts, GetParam().products) << set;
    }
    EXPECT_EQ(engine.partsSinceRateUpdate(1), static_cast<int>(GetParam().products));
    // Times are in days, so 5.0/86400000.0 is 5 ms before the time reached after the ten passes.
    EXPECT_NEAR(state.countersOf(1).lastCycleTime, currentTime() - 5.0 / 86400000.0, 1e-9); // stamped at the 5th pass
}

INSTANTIATE_TEST_SUITE_P(PartsPerCycle, Products,
                         ::testing::Values(PartsPerCycleCase{0, 1.0f}, PartsPerCycleCase{1, 1.0f},
                                           PartsPerCycleCase{5, 5.0f}));

TEST_F(CountingTest, CycleEdgeOutsideWorkCountsAndMeasuresNothing)
{
    station(1, 1);
    state.countersOf(1).lastCycleTime = currentTime();
    // Each non-work status gets 5 s and 50 ticks. No edge is counted, so the counter reaches 150
    // ticks and keeps running.
    for (StationStatus status : {StationStatus::PlannedStop, StationStatus::Failure, StationStatus::Setup}) {
        state.liveOf(1).status = status;
        clock.advanceSeconds(5);
        ticks(50);
        edge();
    }
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 0);
    EXPECT_EQ(state.countersOf(1).sets[0].parts, 0.0f);
    EXPECT_EQ(engine.partsSinceRateUpdate(1), 0);
    EXPECT_EQ(engine.cycleTicks(1).load(), 150); // still running
    EXPECT_EQ(state.countersOf(1).averageCycleSeconds, 0.0f);

    // The next counted cycle measures the whole interval.
    state.liveOf(1).status = StationStatus::Work;
    // The interval runs from the lastCycleTime set before the loop: 3 × 5 s = 15 s. That one
    // measured interval becomes the average.
    edge();
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 1);
    EXPECT_FLOAT_EQ(state.countersOf(1).averageCycleSeconds, 15.0f);
    EXPECT_EQ(engine.cycleTicks(1).load(), 0);
}

// ---- cycle time ------------------------------------------------------------------------------------

TEST_F(CountingTest, AverageOfTheLastThreeIntervals)
{
    station(1, 1);
    state.countersOf(1).lastCycleTime = currentTime();
    // Each interval pairs clock seconds with ten ticks per second. The three give (10 + 12 + 14) /
    // 3 = 12.
    for (int interval : {10, 12, 14}) {
        clock.advanceSeconds(interval);
        ticks(interval * 10);
        edge();
    }
    EXPECT_FLOAT_EQ(state.countersOf(1).averageCycleSeconds, 12.0f);
    // A fourth interval pushes out the oldest: (12 + 14 + 20) / 3 ≈ 15.33.
    clock.advanceSeconds(20);
    ticks(200);
    edge();
    EXPECT_NEAR(state.countersOf(1).averageCycleSeconds, 15.33f, 0.005f);
    EXPECT_DOUBLE_EQ(state.countersOf(1).lastCycleTime, currentTime());
}

TEST_F(CountingTest, CycleTimeNotMeasuredWhenOffOrAfterALongPause)
{
    StationConfig& c = station(1, 1);
    // With cycleTimeMode 1, edges still reset the tick counter but leave the stored average as it
    // was.
    c.cycleTimeMode = 1;
    state.countersOf(1).lastCycleTime = currentTime();
    state.countersOf(1).averageCycleSeconds = 7.5f;
    for (int i = 0; i < 3; ++i) {
        clock.advanceSeconds(10);
        ticks(100);
        edge();
    }
    EXPECT_EQ(state.countersOf(1).averageCycleSeconds, 7.5f);
    EXPECT_EQ(engine.cycleTicks(1).load(), 0);

    c.cycleTimeMode = 0;
    // The edge after the long pause leaves the average unchanged but restarts the measurement. The
    // following 9 s interval alone then gives 9.0.
    clock.advanceSeconds(100000); // the last cycle is too old
    ticks(100);
    edge();
    EXPECT_EQ(state.countersOf(1).averageCycleSeconds, 7.5f);
    clock.advanceSeconds(9);
    ticks(90);
    edge();
    EXPECT_FLOAT_EQ(state.countersOf(1).averageCycleSeconds, 9.0f);
}

TEST_F(CountingTest, PollingStepRequestsOnlyFromAConcentrator)
{
    EngineRunner runner(engine, mutex); // its threads are never started
    int requests = 0;
    bool portOpen = true;
    runner.setPollRequest([&] {
        ++requests;
        return portOpen;
    });
    // Input-module counts 1 to 4 send one request per step. Counts 0 and 5 send none, and pollOnce
    // reports false for them.
    for (int modules = 0; modules <= 5; ++modules) {
        engine.setInputModules(static_cast<uint8_t>(modules));
        requests = 0;
        const bool concentrator = modules >= 1 && modules <= 4;
        EXPECT_EQ(runner.pollOnce(), concentrator) << modules;
        EXPECT_EQ(requests, concentrator ? 1 : 0) << modules;
    }
    // A closed port sends nothing, so the step costs no request pause.
    engine.setInputModules(4);
    portOpen = false;
    EXPECT_FALSE(runner.pollOnce());
    // The six loop steps plus this one make seven pollOnce calls. Stations 1 and 12 both count
    // seven ticks whether or not a request went out.
    EXPECT_EQ(engine.cycleTicks(1).load(), 7); // ticks run in every mode
    EXPECT_EQ(engine.cycleTicks(12).load(), 7);
}

// ---- per-second accounting and lamps ------------------------------------------------------------------

class OtherStatus : public CountingTest, public ::testing::WithParamInterface<StationStatus> {};

TEST_P(OtherStatus, EachSecondGoesToTheStatusWithTheRedLamp)
{
    StationConfig& c = station(1, 1);
    c.active = false; // accounted all the same
    state.liveOf(1).status = GetParam();
    in(1, true); // the work signal does not matter
    // One minute in a non-work status puts all 60 s into that status in every one of the six sets.
    // Only the red lamp is lit.
    run(60.0);
    for (int set = 0; set < 6; ++set) {
        EXPECT_EQ(state.countersOf(1).sets[set].secondsIn[index(GetParam())], 60) << set;
        EXPECT_EQ(secondsSum(1, set), 60) << set;
    }
    EXPECT_TRUE(state.liveOf(1).redLamp);
    EXPECT_FALSE(state.liveOf(1).yellowLamp);
    EXPECT_FALSE(state.liveOf(1).greenLamp);
}

INSTANTIATE_TEST_SUITE_P(Status, OtherStatus,
                         ::testing::Values(StationStatus::PlannedStop, StationStatus::Failure, StationStatus::Setup));

TEST_F(CountingTest, MicroStopSequenceAfterWork)
{
    station(1, 1).microStopSeconds = 10;
    in(1, true);
    run(30.0);
    // Index 3 collects work seconds while the input stays on.
    EXPECT_EQ(state.countersOf(1).sets[0].secondsIn[3], 30);
    EXPECT_TRUE(state.liveOf(1).greenLamp);
    // The extra half second puts the input drop in the middle of a second before the one-second
    // steps below.
    run(0.5);
    in(1, false);

    std::string categories, lamps;
    // Each step records which category grew and which lamp shows: index 4 with yellow while the
    // micro stop lasts, index 5 with red once it runs out.
    for (int k = 0; k < 14; ++k) {
        int before[6];
        for (int j = 0; j < 6; ++j)
            before[j] = state.countersOf(1).sets[0].secondsIn[j];
        run(1.0);
        for (int j = 0; j < 6; ++j) {
            if (state.countersOf(1).sets[0].secondsIn[j] != before[j])
                categories += static_cast<char>('0' + j);
        }
        const StationLive& v = state.liveOf(1);
        lamps += v.greenLamp ? 'G' : v.yellowLamp ? 'Y' : v.redLamp ? 'R' : '-';
    }
    // The first second is unexplained (the end is stamped after it), then
    // micro stops while fewer than 10 whole seconds have passed.
    EXPECT_EQ(categories, "5" + std::string(10, '4') + "555");
    EXPECT_EQ(lamps, "G" + std::string(10, 'Y') + "RRR");
    // 30 work seconds plus 14 steps: no second is lost or counted twice across the input drop.
    EXPECT_EQ(secondsSum(1, 0), 30 + 14);
}

TEST_F(CountingTest, TaktModeBuysTaktSecondsPerPulse)
{
    StationConfig& c = station(1, 1);
    // In takt mode each cycle pulse credits taktSeconds of work, however long the input stays
    // high.
    c.timeMode = TimeMode::TaktPerCycle;
    c.taktSeconds = 10;
    second(true);
    for (int k = 0; k < 19; ++k)
        second();
    // Of the 20 s after one pulse, 10 are work and the other 10 fall into other categories.
    EXPECT_EQ(state.countersOf(1).sets[0].secondsIn[3], 10);
    EXPECT_EQ(secondsSum(1, 0), 20);

    // A pulse every 5 s restarts the time: work without a gap.
    std::memset(state.countersOf(1).sets, 0, sizeof state.countersOf(1).sets);
    for (int k = 0; k < 60; ++k)
        second(k % 5 == 0);
    EXPECT_EQ(state.countersOf(1).sets[0].secondsIn[3], 60);
    EXPECT_EQ(secondsSum(1, 0), 60);
    EXPECT_TRUE(state.liveOf(1).greenLamp);
}

// ---- resume, switch-on and switch-off events ------------------------------------------------------------

struct ResumeCase {
    TimeMode timeMode;
    int stopSeconds;
    bool logged;
    const char* text;
};

class Resume : public CountingTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(Resume, FirstCycleAfterALongStopLogsTheFullDuration)
{
    const ResumeCase& p = GetParam();
    StationConfig& c = station(1, 1);
    c.resumeMessage = true;
    c.resumeSeconds = 600;
    c.timeMode = p.timeMode;
    // The stop is measured from the work end (work while the input is on) or
    // from the last cycle (takt time per cycle).
    const bool fromWorkEnd = p.timeMode == TimeMode::WhileInputOn;
    // Times are in days, so stopSeconds / 86400 places the stop start that many seconds back.
    const double start = currentTime() - p.stopSeconds / 86400.0;
    // The other anchor is only 1 s back and cannot reach the 600 s threshold, so only the anchor
    // under test decides the outcome.
    state.countersOf(1).workEndTime = fromWorkEnd ? start : currentTime() - 1.0;
    state.countersOf(1).lastCycleTime = fromWorkEnd ? currentTime() - 1.0 : start;
    edge();
    if (!p.logged) {
        EXPECT_EQ(events(1), 0);
        return;
    }
    ASSERT_EQ(events(1), 1);
    const EventEntry& e = ev(1, 1);
    EXPECT_EQ(e.kind, EventKind::Resume);
    EXPECT_DOUBLE_EQ(e.time, currentTime());
    // The logged duration is the whole stop, not just the part above resumeSeconds.
    EXPECT_EQ(e.stopSeconds(), static_cast<uint32_t>(p.stopSeconds));
    EXPECT_EQ(EventLog::text(ev(1, 1), state.station(1)), QString::fromUtf8(p.text));
}

// 599 s stays under resumeSeconds while 600 s reaches it, so the threshold is inclusive. 4000 s is
// 1 h 6 min 40 s, and 90061 s is one day plus 3661 s.
INSTANTIATE_TEST_SUITE_P(
    Stops, Resume,
    ::testing::Values(ResumeCase{TimeMode::WhileInputOn, 599, false, ""},
                      ResumeCase{TimeMode::WhileInputOn, 600, true, "Wznowienie pracy po 00:10:00"},
                      ResumeCase{TimeMode::WhileInputOn, 4000, true, "Wznowienie pracy po 01:06:40"},
                      ResumeCase{TimeMode::TaktPerCycle, 599, false, ""},
                      ResumeCase{TimeMode::TaktPerCycle, 90061, true, "Wznowienie pracy po 1D 01:01:01"}));

TEST_F(CountingTest, ResumeAfterAStopDrivenThroughTheInput)
{
    StationConfig& c = station(1, 1);
    c.resumeMessage = true;
    c.resumeSeconds = 600;
    in(1, true);
    run(5.0);
    EXPECT_EQ(events(1), 0); // a fresh store has no work end yet: no stop to report
    in(1, false);
    // 610 s with the input off logs nothing yet; the stop is reported only when work resumes.
    run(610.0);
    EXPECT_EQ(events(1), 0);
    in(1, true);
    run(1.0);
    ASSERT_EQ(events(1), 1);
    EXPECT_EQ(ev(1, 1).kind, EventKind::Resume);
    const uint32_t stopSeconds = ev(1, 1).stopSeconds();
    // The one-second window allows for where within the passes the work end and the new start are
    // stamped.
    EXPECT_GE(stopSeconds, 609u);
    EXPECT_LE(stopSeconds, 610u);
}

class SwitchMessages : public CountingTest, public ::testing::WithParamInterface<StationStatus> {};

TEST_P(SwitchMessages, OnInWorkOnlyOffInEveryStatus)
{
    StationConfig& c = station(1, 1);
    c.switchOnMessage = c.switchOffMessage = true;
    state.liveOf(1).status = GetParam();
    in(1, true);
    run(1.0);
    in(1, false);
    run(1.0);
    // Entries are newest first: the switch-off is entry 1, and in Work the earlier switch-on is
    // entry 2.
    if (GetParam() == StationStatus::Work) {
        ASSERT_EQ(events(1), 2);
        EXPECT_EQ(ev(1, 2).kind, EventKind::SwitchOn);
    } else {
        ASSERT_EQ(events(1), 1);
    }
    EXPECT_EQ(ev(1, 1).kind, EventKind::SwitchOff);
}

INSTANTIATE_TEST_SUITE_P(Status, SwitchMessages,
                         ::testing::Values(StationStatus::PlannedStop, StationStatus::Failure, StationStatus::Setup,
                                           StationStatus::Work));

// ---- hourly bars -------------------------------------------------------------------------------------------

struct BarCase {
    int secondsIn[6];
    uint8_t plannedStopPercent, failurePercent, setupPercent, workPercent;
};

class HourlyBar : public CountingTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(HourlyBar, LayoutShiftAndHourSetReset)
{
    // At 14:58 the closed bar gets hour 14.
    clock.set(encodeDateTime(2025, 3, 3, 14, 58, 0));
    // Tags each bar with its index so the shift by one slot can be seen.
    for (int i = 0; i < 24; ++i)
        state.countersOf(2).hourBars[i].hour = static_cast<uint8_t>(i);
    for (int j = 0; j < 6; ++j) {
        state.countersOf(2).sets[3].secondsIn[j] = GetParam().secondsIn[j];
        // Set 0 is filled to show that closing the bar touches only set 3.
        state.countersOf(2).sets[0].secondsIn[j] = 1000;
    }
    state.countersOf(2).sets[3].cycles = 5;
    state.countersOf(2).sets[3].rejects = 2;
    state.countersOf(2).sets[3].parts = 5.0f;
    closeHourBar(2);
    const BarCase& p = GetParam();
    // Bar layout in bytes: the hour, two zeros, the planned-stop, failure and setup percentages, a
    // zero, the work percentage and two zeros.
    const uint8_t expected[10] = {14, 0, 0, p.plannedStopPercent, p.failurePercent, p.setupPercent, 0, p.workPercent,
                                  0,  0};
    EXPECT_EQ(std::memcmp(&state.countersOf(2).hourBars[23], expected, 10), 0);
    EXPECT_EQ(state.countersOf(2).hourBars[0].hour, 1); // the oldest dropped
    EXPECT_EQ(state.countersOf(2).hourBars[22].hour, 23);
    const CounterSetRecord& h = state.countersOf(2).sets[3];
    EXPECT_EQ(h.cycles, 0);
    EXPECT_EQ(h.rejects, 0);
    EXPECT_EQ(h.parts, 0.0f);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(h.secondsIn[j], 0);
    EXPECT_EQ(state.countersOf(2).sets[0].secondsIn[0], 1000);
}

INSTANTIATE_TEST_SUITE_P(Shares, HourlyBar,
                         ::testing::Values(BarCase{{30, 0, 0, 90, 0, 0}, 25, 0, 0, 75},
                                           BarCase{{1, 0, 0, 7, 0, 0}, 12, 0, 0, 88}, // halves to even
                                           BarCase{{600, 1200, 600, 600, 300, 300}, 17, 33, 17, 17},
                                           BarCase{{0, 0, 0, 0, 0, 0}, 0, 0, 0, 0}));

TEST_F(CountingTest, ResetCountIgnoresAStationOrSetOutOfRange)
{
    state.countersOf(1).sets[1].cycles = 3;
    // Stations 13 and 0 are out of range, as are set codes 6 and -1. None of these calls, nor the
    // closeHourBar below, may touch station 1's sets.
    resetSet(13, CounterSet::Shift);
    resetSet(0, CounterSet::Shift);
    resetSet(1, static_cast<CounterSet>(6));
    resetSet(1, static_cast<CounterSet>(-1));
    closeHourBar(13);
    EXPECT_EQ(state.countersOf(1).sets[1].cycles, 3);
}

} // namespace
