// Cycle counting, cycle time, per-second accounting with its lamps, the resume
// and switch events, and the hourly bars.
#include "engine_fixture.h"

#include <cstring>
#include <string>

namespace {

class CountingTest : public EngineTest {
protected:
    void edge(int s = 1)
    {
        TRecordsLock lk(RecordsMutex());
        eng->zboczeup(s);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            eng->pollTick();
    }
    // One second of 10 ms passes; a cycle pulse of 100 ms at its start when asked.
    void second(bool pulse = false, int inputNr = 1)
    {
        if (pulse) {
            in(inputNr, true);
            passes(10, 10.0);
            in(inputNr, false);
            passes(90, 10.0);
        } else {
            passes(100, 10.0);
        }
    }
    static int czasSum(int s, int set)
    {
        int sum = 0;
        for (int j = 0; j < 6; ++j)
            sum += GlobalCnt[s].cs[set].czas[j];
        return sum;
    }
};

// ---- counting ------------------------------------------------------------------------------------

struct KrCase {
    int kr;
    float products;
};

class Products : public CountingTest, public ::testing::WithParamInterface<KrCase> {};

TEST_P(Products, OneCycleAddsKrProductsToEverySetAndTheEfficiencyCounter)
{
    station(1, 1).kr = GetParam().kr;
    in(1, true);
    passes(10);
    for (int set = 0; set < 6; ++set) {
        EXPECT_EQ(GlobalCnt[1].cs[set].cykle, 1) << set;
        EXPECT_EQ(GlobalCnt[1].cs[set].produkt, GetParam().products) << set;
    }
    EXPECT_EQ(eng->LicznikWydajnosci[1], static_cast<int>(GetParam().products));
    EXPECT_NEAR(GlobalCnt[1].t_cycle, Now() - 5.0 / 86400000.0, 1e-9); // stamped at the 5th pass
}

INSTANTIATE_TEST_SUITE_P(Kr, Products, ::testing::Values(KrCase{0, 1.0f}, KrCase{1, 1.0f}, KrCase{5, 5.0f}));

TEST_F(CountingTest, CycleEdgeOutsideWorkCountsAndMeasuresNothing)
{
    station(1, 1);
    GlobalCnt[1].t_cycle = Now();
    for (int st : {0, 1, 2}) {
        GlobalVar.v[1].nr_status = static_cast<uint8_t>(st);
        clock.advanceSeconds(5);
        ticks(50);
        edge();
    }
    EXPECT_EQ(GlobalCnt[1].cs[0].cykle, 0);
    EXPECT_EQ(GlobalCnt[1].cs[0].produkt, 0.0f);
    EXPECT_EQ(eng->LicznikWydajnosci[1], 0);
    EXPECT_EQ(eng->ccc[1].load(), 150); // still running
    EXPECT_EQ(GlobalCnt[1].ct_avg, 0.0f);

    // The next counted cycle measures the whole interval.
    GlobalVar.v[1].nr_status = 3;
    edge();
    EXPECT_EQ(GlobalCnt[1].cs[0].cykle, 1);
    EXPECT_FLOAT_EQ(GlobalCnt[1].ct_avg, 15.0f);
    EXPECT_EQ(eng->ccc[1].load(), 0);
}

// ---- cycle time ------------------------------------------------------------------------------------

TEST_F(CountingTest, AverageOfTheLastThreeIntervals)
{
    station(1, 1);
    GlobalCnt[1].t_cycle = Now();
    for (int interval : {10, 12, 14}) {
        clock.advanceSeconds(interval);
        ticks(interval * 10);
        edge();
    }
    EXPECT_FLOAT_EQ(GlobalCnt[1].ct_avg, 12.0f);
    clock.advanceSeconds(20);
    ticks(200);
    edge();
    EXPECT_NEAR(GlobalCnt[1].ct_avg, 15.33f, 0.005f);
    EXPECT_DOUBLE_EQ(GlobalCnt[1].t_cycle, Now());
}

TEST_F(CountingTest, CycleTimeNotMeasuredWhenOffOrAfterALongPause)
{
    TSvCfg& c = station(1, 1);
    c.ctmode = 1;
    GlobalCnt[1].t_cycle = Now();
    GlobalCnt[1].ct_avg = 7.5f;
    for (int i = 0; i < 3; ++i) {
        clock.advanceSeconds(10);
        ticks(100);
        edge();
    }
    EXPECT_EQ(GlobalCnt[1].ct_avg, 7.5f);
    EXPECT_EQ(eng->ccc[1].load(), 0);

    c.ctmode = 0;
    clock.advanceSeconds(100000); // the last cycle is too old
    ticks(100);
    edge();
    EXPECT_EQ(GlobalCnt[1].ct_avg, 7.5f);
    clock.advanceSeconds(9);
    ticks(90);
    edge();
    EXPECT_FLOAT_EQ(GlobalCnt[1].ct_avg, 9.0f);
}

TEST_F(CountingTest, PollingTickCallsTheRequestOnlyForAConcentrator)
{
    int requests = 0;
    eng->setPollRequest([&requests] { ++requests; });
    for (int pm = 0; pm <= 5; ++pm) {
        GlobalVar.portmode = static_cast<uint8_t>(pm);
        requests = 0;
        eng->pollTick();
        EXPECT_EQ(requests, pm >= 1 && pm <= 4 ? 1 : 0) << pm;
    }
    EXPECT_EQ(eng->ccc[1].load(), 6); // ticks run in every mode
    EXPECT_EQ(eng->ccc[12].load(), 6);
}

// ---- per-second accounting and lamps ------------------------------------------------------------------

class OtherStatus : public CountingTest, public ::testing::WithParamInterface<int> {};

TEST_P(OtherStatus, EachSecondGoesToTheStatusWithTheRedLamp)
{
    TSvCfg& c = station(1, 1);
    c.use = false; // accounted all the same
    GlobalVar.v[1].nr_status = static_cast<uint8_t>(GetParam());
    in(1, true); // the work signal does not matter
    run(60.0);
    for (int set = 0; set < 6; ++set) {
        EXPECT_EQ(GlobalCnt[1].cs[set].czas[GetParam()], 60) << set;
        EXPECT_EQ(czasSum(1, set), 60) << set;
    }
    EXPECT_TRUE(GlobalVar.v[1].lamp_r);
    EXPECT_FALSE(GlobalVar.v[1].lamp_y);
    EXPECT_FALSE(GlobalVar.v[1].lamp_g);
}

INSTANTIATE_TEST_SUITE_P(Status, OtherStatus, ::testing::Values(0, 1, 2));

TEST_F(CountingTest, MicroStopSequenceAfterWork)
{
    station(1, 1).tmp = 10;
    in(1, true);
    run(30.0);
    EXPECT_EQ(GlobalCnt[1].cs[0].czas[3], 30);
    EXPECT_TRUE(GlobalVar.v[1].lamp_g);
    run(0.5);
    in(1, false);

    std::string categories, lamps;
    for (int k = 0; k < 14; ++k) {
        int before[6];
        for (int j = 0; j < 6; ++j)
            before[j] = GlobalCnt[1].cs[0].czas[j];
        run(1.0);
        for (int j = 0; j < 6; ++j) {
            if (GlobalCnt[1].cs[0].czas[j] != before[j])
                categories += static_cast<char>('0' + j);
        }
        const TGlobalVarCrr& v = GlobalVar.v[1];
        lamps += v.lamp_g ? 'G' : v.lamp_y ? 'Y' : v.lamp_r ? 'R' : '-';
    }
    // The first second is unexplained (the end is stamped after it), then
    // micro stops while fewer than 10 whole seconds have passed.
    EXPECT_EQ(categories, "5" + std::string(10, '4') + "555");
    EXPECT_EQ(lamps, "G" + std::string(10, 'Y') + "RRR");
    EXPECT_EQ(czasSum(1, 0), 30 + 14);
}

TEST_F(CountingTest, TtModeBuysTtSecondsPerPulse)
{
    TSvCfg& c = station(1, 1);
    c.cp = 1;
    c.tt = 10;
    second(true);
    for (int k = 0; k < 19; ++k)
        second();
    EXPECT_EQ(GlobalCnt[1].cs[0].czas[3], 10);
    EXPECT_EQ(czasSum(1, 0), 20);

    // A pulse every 5 s restarts the time: work without a gap.
    std::memset(GlobalCnt[1].cs, 0, sizeof GlobalCnt[1].cs);
    for (int k = 0; k < 60; ++k)
        second(k % 5 == 0);
    EXPECT_EQ(GlobalCnt[1].cs[0].czas[3], 60);
    EXPECT_EQ(czasSum(1, 0), 60);
    EXPECT_TRUE(GlobalVar.v[1].lamp_g);
}

// ---- resume, switch-on and switch-off events ------------------------------------------------------------

struct ResumeCase {
    int cp;
    int stopSeconds;
    bool logged;
    const char* text;
};

class Resume : public CountingTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(Resume, FirstCycleAfterALongStopLogsTheFullDuration)
{
    const ResumeCase& p = GetParam();
    TSvCfg& c = station(1, 1);
    c.wzn = true;
    c.wznt = 600;
    c.cp = static_cast<uint8_t>(p.cp);
    // The stop is measured from the work end (cp 0) or from the last cycle (cp 1).
    const double start = Now() - p.stopSeconds / 86400.0;
    GlobalCnt[1].t_work_end = p.cp == 0 ? start : Now() - 1.0;
    GlobalCnt[1].t_cycle = p.cp == 0 ? Now() - 1.0 : start;
    edge();
    if (!p.logged) {
        EXPECT_EQ(events(1), 0);
        return;
    }
    ASSERT_EQ(events(1), 1);
    const TEvEntry& e = ev(1, 1);
    EXPECT_EQ(e.kind, 3);
    EXPECT_DOUBLE_EQ(e.t, Now());
    EXPECT_EQ(TvaEV::ResumeSeconds(e), static_cast<uint32_t>(p.stopSeconds));
    EXPECT_EQ(VaEV().GetItemName(1, 0), QString::fromUtf8(p.text));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, Resume,
    ::testing::Values(ResumeCase{0, 599, false, ""}, ResumeCase{0, 600, true, "Wznowienie pracy po 00:10:00"},
                      ResumeCase{0, 4000, true, "Wznowienie pracy po 01:06:40"},
                      ResumeCase{1, 599, false, ""}, ResumeCase{1, 90061, true, "Wznowienie pracy po 1D 01:01:01"}));

TEST_F(CountingTest, ResumeAfterAStopDrivenThroughTheInput)
{
    TSvCfg& c = station(1, 1);
    c.wzn = true;
    c.wznt = 600;
    in(1, true);
    run(5.0);
    EXPECT_EQ(events(1), 0); // a fresh store has no work end yet: no stop to report
    in(1, false);
    run(610.0);
    EXPECT_EQ(events(1), 0);
    in(1, true);
    run(1.0);
    ASSERT_EQ(events(1), 1);
    EXPECT_EQ(ev(1, 1).kind, 3);
    const uint32_t d = TvaEV::ResumeSeconds(ev(1, 1));
    EXPECT_GE(d, 609u);
    EXPECT_LE(d, 610u);
}

class SwitchMessages : public CountingTest, public ::testing::WithParamInterface<int> {};

TEST_P(SwitchMessages, OnInWorkOnlyOffInEveryStatus)
{
    TSvCfg& c = station(1, 1);
    c.msg_on = c.msg_off = true;
    GlobalVar.v[1].nr_status = static_cast<uint8_t>(GetParam());
    in(1, true);
    run(1.0);
    in(1, false);
    run(1.0);
    if (GetParam() == 3) {
        ASSERT_EQ(events(1), 2);
        EXPECT_EQ(ev(1, 2).kind, 5);
    } else {
        ASSERT_EQ(events(1), 1);
    }
    EXPECT_EQ(ev(1, 1).kind, 6);
}

INSTANTIATE_TEST_SUITE_P(Status, SwitchMessages, ::testing::Values(0, 1, 2, 3));

// ---- hourly bars -------------------------------------------------------------------------------------------

struct BarCase {
    int czas[6];
    uint8_t p0, p1, p2, p3;
};

class HourlyBar : public CountingTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(HourlyBar, LayoutShiftAndHourSetReset)
{
    clock.set(EncodeDateTime(2025, 3, 3, 14, 58, 0));
    for (int i = 0; i < 24; ++i)
        GlobalCnt[2].bars[i].hour = static_cast<uint8_t>(i);
    for (int j = 0; j < 6; ++j) {
        GlobalCnt[2].cs[3].czas[j] = GetParam().czas[j];
        GlobalCnt[2].cs[0].czas[j] = 1000;
    }
    GlobalCnt[2].cs[3].cykle = 5;
    GlobalCnt[2].cs[3].braki = 2;
    GlobalCnt[2].cs[3].produkt = 5.0f;
    {
        TRecordsLock lk(RecordsMutex());
        eng->InsertBarData(2);
    }
    const BarCase& p = GetParam();
    const uint8_t expected[10] = {14, 0, 0, p.p0, p.p1, p.p2, 0, p.p3, 0, 0};
    EXPECT_EQ(std::memcmp(&GlobalCnt[2].bars[23], expected, 10), 0);
    EXPECT_EQ(GlobalCnt[2].bars[0].hour, 1); // the oldest dropped
    EXPECT_EQ(GlobalCnt[2].bars[22].hour, 23);
    const TCntSet& h = GlobalCnt[2].cs[3];
    EXPECT_EQ(h.cykle, 0);
    EXPECT_EQ(h.braki, 0);
    EXPECT_EQ(h.produkt, 0.0f);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(h.czas[j], 0);
    EXPECT_EQ(GlobalCnt[2].cs[0].czas[0], 1000);
}

INSTANTIATE_TEST_SUITE_P(Shares, HourlyBar,
                         ::testing::Values(BarCase{{30, 0, 0, 90, 0, 0}, 25, 0, 0, 75},
                                           BarCase{{1, 0, 0, 7, 0, 0}, 12, 0, 0, 88},  // halves to even
                                           BarCase{{600, 1200, 600, 600, 300, 300}, 17, 33, 17, 17},
                                           BarCase{{0, 0, 0, 0, 0, 0}, 0, 0, 0, 0}));

TEST_F(CountingTest, ResetCountIgnoresAStationOrSetOutOfRange)
{
    GlobalCnt[1].cs[1].cykle = 3;
    {
        TRecordsLock lk(RecordsMutex());
        eng->reset_count(13, 1);
        eng->reset_count(0, 1);
        eng->reset_count(1, 6);
        eng->reset_count(1, -1);
        eng->InsertBarData(13);
    }
    EXPECT_EQ(GlobalCnt[1].cs[1].cykle, 3);
}

} // namespace
