#include "fixture.h"

#include "stimers.h"
#include "uIniFile.h"
#include "uMES_Shift.h"

#include <string>
#include <vector>

namespace {

double at(int h, int m, int s, int ms = 0) { return EncodeDateTime(2024, 3, 4, h, m, s, ms); }

// Records the events of a Tstimer in the order they fire.
struct Recorder {
    explicit Recorder(Tstimer& t)
    {
        t.OnSec1 = [this](Tstimer*) { log.push_back("S"); };
        for (int n = 1; n <= 4; ++n)
            t.OnProg[static_cast<size_t>(n)] = [this, n](Tstimer*) { log.push_back("P" + std::to_string(n)); };
    }
    int count(const std::string& e) const
    {
        int c = 0;
        for (const auto& x : log)
            c += x == e;
        return c;
    }
    std::vector<std::string> log;
};

TEST(SecondsTimer, OneEventPerChangeOfTheSecondsField)
{
    TClockOverride clock(at(9, 59, 59, 900));
    Tstimer t;
    Recorder r(t);
    t.testing(); // first call: the field differs from the zero time's 0
    EXPECT_EQ(r.count("S"), 1);

    const double calls[] = {at(10, 0, 0, 200), at(10, 0, 0, 700), at(10, 0, 1, 200)};
    for (double c : calls) {
        clock.set(c);
        t.testing();
    }
    EXPECT_EQ(r.count("S"), 3);

    clock.set(at(10, 0, 4, 600)); // a 3.4 s gap counts once
    t.testing();
    EXPECT_EQ(r.count("S"), 4);

    clock.set(at(10, 1, 4, 600)); // exactly a minute later: same field, no event
    t.testing();
    EXPECT_EQ(r.count("S"), 4);
}

TEST(SecondsTimer, FreshTimerAtSecondZeroWaitsForTheNextSecond)
{
    TClockOverride clock(at(10, 0, 0, 0));
    Tstimer t;
    Recorder r(t);
    t.testing();
    EXPECT_EQ(r.count("S"), 0);
}

TEST(SecondsTimer, ProgramTimersCountDetectedSeconds)
{
    TClockOverride clock(at(10, 0, 0, 500));
    Tstimer t;
    t.setPeriod(1, 0);       // period 0: never fires
    t.setEnabled(1, true);
    t.setPeriod(2, 5);
    t.setEnabled(2, false);  // disabled: never fires
    t.setPeriod(3, 2);
    t.setEnabled(3, true);
    t.setPeriod(4, 120);
    t.setEnabled(4, true);
    Recorder r(t);

    std::vector<int> prog4At;
    for (int sec = 1; sec <= 363; ++sec) {
        clock.advanceSeconds(1);
        t.testing();
        if (!r.log.empty() && r.log.back() == "P4")
            prog4At.push_back(sec);
    }
    EXPECT_EQ(prog4At, (std::vector<int>{121, 242, 363}));
    EXPECT_EQ(r.count("P1"), 0);
    EXPECT_EQ(r.count("P2"), 0);
    EXPECT_EQ(t.counter(1), 0);
    EXPECT_EQ(t.counter(2), 0);
    EXPECT_EQ(r.count("P3"), 121); // every third detected second

    // Within one second: the seconds event first, then the timers in order.
    r.log.clear();
    t.setPeriod(3, 0);
    t.setPeriod(4, 0);
    t.setPeriod(1, 1);
    t.setPeriod(2, 1);
    t.setEnabled(2, true);
    for (int i = 0; i < 2; ++i) {
        clock.advanceSeconds(1);
        t.testing();
    }
    EXPECT_EQ(r.log, (std::vector<std::string>{"S", "S", "P1", "P2"}));
}

TEST(SecondsTimer, DisablingFreezesAndEnablingContinues)
{
    TClockOverride clock(at(10, 0, 0, 500));
    Tstimer t;
    t.setPeriod(4, 10);
    t.setEnabled(4, true);
    Recorder r(t);
    for (int i = 0; i < 6; ++i) { clock.advanceSeconds(1); t.testing(); }
    t.setEnabled(4, false);
    for (int i = 0; i < 20; ++i) { clock.advanceSeconds(1); t.testing(); }
    EXPECT_EQ(t.counter(4), 6);
    t.setEnabled(4, true);
    for (int i = 0; i < 5; ++i) { clock.advanceSeconds(1); t.testing(); }
    EXPECT_EQ(r.count("P4"), 1); // fired on the 11th counted second
    t.setPeriod(4, 3);           // a shorter period fires at the next counted second
    t.setPeriod(4, 10);
    EXPECT_EQ(t.counter(4), 0);
}

// ---- shift calendar ---------------------------------------------------------------

class ShiftCalendar : public BoardFolder {
protected:
    TMes_shift sh;
};

TEST_F(ShiftCalendar, ShiftsOfSchemeZero)
{
    sh.SetDef(0);
    struct Case { int h, m, s; uint8_t shift, prev; };
    const Case cases[] = {{5, 59, 59, 3, 2}, {6, 0, 0, 1, 3}, {13, 59, 59, 1, 3},
                          {14, 0, 0, 2, 1},  {21, 59, 59, 2, 1}, {22, 0, 0, 3, 2}, {0, 0, 0, 3, 2}};
    for (const Case& c : cases) {
        sh.dtbase = at(c.h, c.m, c.s);
        EXPECT_EQ(sh.is_shift(), c.shift) << c.h << ":" << c.m;
        EXPECT_EQ(sh.prev_shift(), c.prev) << c.h << ":" << c.m;
    }
}

TEST_F(ShiftCalendar, OtherSchemesAndUnknownNumbers)
{
    sh.SetDef(2);
    sh.dtbase = at(7, 0, 0);
    EXPECT_EQ(sh.is_shift(), 1);
    EXPECT_EQ(sh.prev_shift(), 2);
    sh.dtbase = at(19, 0, 0);
    EXPECT_EQ(sh.is_shift(), 2);
    sh.SetDef(1);
    sh.dtbase = at(6, 59, 0);
    EXPECT_EQ(sh.is_shift(), 3);
    sh.dtbase = at(23, 0, 0);
    EXPECT_EQ(sh.is_shift(), 3);
    sh.SetDef(7); // changes nothing
    EXPECT_EQ(sh.def.hstart[1], 7);
}

TEST_F(ShiftCalendar, ShiftBoundsAndMargins)
{
    sh.SetDef(0);
    sh.dtbase = EncodeDateTime(2020, 5, 10, 3, 0, 0);
    EXPECT_DOUBLE_EQ(sh.ShiftStartTime(), EncodeDateTime(2020, 5, 9, 22, 0, 0));
    EXPECT_EQ(sh.SecFromShiftStart(), 18000);
    sh.dtbase = EncodeDateTime(2020, 5, 10, 15, 30, 0);
    EXPECT_EQ(sh.SecFromShiftStart(), 5400);

    const double twoMin = 120.0 / 86400.0;
    EXPECT_NEAR(sh.shift_stop_dt(2020, 5, 9, 3, false), EncodeDateTime(2020, 5, 10, 6, 0, 0), 1e-9);
    EXPECT_NEAR(sh.shift_stop_dt(2020, 5, 9, 3, true), EncodeDateTime(2020, 5, 10, 6, 0, 0) + twoMin, 1e-7);
    EXPECT_NEAR(sh.shift_start_dt(2020, 5, 9, 3, true), EncodeDateTime(2020, 5, 9, 21, 58, 0), 1e-7);
    EXPECT_EQ(sh.shift_start_dt(2020, 5, 9, 4, false), 0.0);
    sh.SetDef(2);
    EXPECT_EQ(sh.shift_start_dt(2020, 5, 9, 3, false), 0.0); // two-shift scheme
    EXPECT_DOUBLE_EQ(sh.day_start_dt(2020, 5, 9), EncodeDate(2020, 5, 9));
}

TEST_F(ShiftCalendar, FirstTestWithoutFileSignalsBothChangesAndWritesTheFile)
{
    sh.SetDef(0);
    sh.zdysku();
    EXPECT_EQ(sh.old_shift, 0);
    sh.TimeTest(EncodeDateTime(2024, 3, 4, 15, 0, 0));
    EXPECT_TRUE(sh.flag_shift_change);
    EXPECT_TRUE(sh.flag_mc_change);
    TIniFile ini(path("data_pkzr.dat"));
    EXPECT_EQ(ini.ReadInteger("ZR", "oldzm", 0), 2);
    EXPECT_EQ(ini.ReadInteger("ZR", "oldmc", 0), 3);
    EXPECT_EQ(ini.ReadString("ZR", "chm", ""), QStringLiteral("189912300000"));
    EXPECT_EQ(ini.ReadString("ZR", "chz", ""), QStringLiteral("189912300000"));

    // Later tests in the same shift and month neither flag nor write.
    sh.flag_shift_change = sh.flag_mc_change = false;
    QFile::remove(path("data_pkzr.dat"));
    sh.TimeTest(EncodeDateTime(2024, 3, 4, 21, 59, 59));
    EXPECT_FALSE(sh.flag_shift_change);
    EXPECT_FALSE(sh.flag_mc_change);
    EXPECT_FALSE(exists("data_pkzr.dat"));

    sh.TimeTest(EncodeDateTime(2024, 3, 4, 22, 0, 0));
    EXPECT_TRUE(sh.flag_shift_change);
    EXPECT_FALSE(sh.flag_mc_change);
}

TEST_F(ShiftCalendar, RestartComparesWithTheStoredShift)
{
    struct Case { const char* file; int hour; bool change; };
    const Case cases[] = {
        {"[ZR]\r\noldzm=2\r\noldmc=3\r\n", 15, false},  // same shift, even days later
        {"[ZR]\r\noldzm=1\r\noldmc=3\r\n", 15, true},   // another shift
        {"[zr]\r\noldzm=2\r\noldmc=2\r\n", 15, false},  // month changed only
    };
    for (const Case& c : cases) {
        write("data_pkzr.dat", c.file);
        TMes_shift s;
        s.SetDef(0);
        s.zdysku();
        s.TimeTest(EncodeDateTime(2024, 3, 9, c.hour, 0, 0));
        EXPECT_EQ(s.flag_shift_change, c.change) << c.file;
    }
}

TEST_F(ShiftCalendar, MalformedStampsReadAsZero)
{
    write("data_pkzr.dat", "[ZR]\r\nchm=202413011200\r\nchz=20240301\r\noldzm=x\r\noldmc=3\r\n");
    sh.zdysku();
    EXPECT_EQ(sh.change_mc, 0.0);
    EXPECT_EQ(sh.change_shift, 0.0);
    EXPECT_EQ(sh.old_shift, 0);
    EXPECT_EQ(sh.old_mc, 3);
    sh.SetDef(0);
    sh.TimeTest(EncodeDateTime(2024, 3, 4, 7, 0, 0));
    EXPECT_EQ(TIniFile(path("data_pkzr.dat")).ReadString("ZR", "chm", ""), QStringLiteral("189912300000"));
}

} // namespace
