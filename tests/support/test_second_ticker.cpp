#include "clock.h"
#include "date_time.h"
#include "second_ticker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace andon;

double at(int h, int m, int s, int ms = 0) { return encodeDateTime(2024, 3, 4, h, m, s, ms); }

// Records the events of a ticker in the order they fire.
struct Recorder {
    explicit Recorder(SecondTicker& t)
    {
        t.onSecond = [this] { log.push_back("S"); };
        for (int n = 1; n <= SecondTicker::kTasks; ++n)
            t.onTask[static_cast<size_t>(n)] = [this, n] { log.push_back("P" + std::to_string(n)); };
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

TEST(SecondTicker, OneEventPerChangeOfTheSecondsField)
{
    ClockOverride clock(at(9, 59, 59, 900));
    SecondTicker t;
    Recorder r(t);
    t.poll(); // first call: the field differs from the zero time's 0
    EXPECT_EQ(r.count("S"), 1);

    const double calls[] = {at(10, 0, 0, 200), at(10, 0, 0, 700), at(10, 0, 1, 200)};
    for (double c : calls) {
        clock.set(c);
        t.poll();
    }
    EXPECT_EQ(r.count("S"), 3);

    clock.set(at(10, 0, 4, 600)); // a 3.4 s gap counts once
    t.poll();
    EXPECT_EQ(r.count("S"), 4);

    clock.set(at(10, 1, 4, 600)); // exactly a minute later: same field, no event
    t.poll();
    EXPECT_EQ(r.count("S"), 4);
}

TEST(SecondTicker, FreshTickerAtSecondZeroWaitsForTheNextSecond)
{
    ClockOverride clock(at(10, 0, 0, 0));
    SecondTicker t;
    Recorder r(t);
    t.poll();
    EXPECT_EQ(r.count("S"), 0);
}

TEST(SecondTicker, TasksCountDetectedSeconds)
{
    ClockOverride clock(at(10, 0, 0, 500));
    SecondTicker t;
    t.setPeriod(1, 0);       // period 0: never fires
    t.setEnabled(1, true);
    t.setPeriod(2, 5);
    t.setEnabled(2, false);  // disabled: never fires
    t.setPeriod(3, 2);
    t.setEnabled(3, true);
    t.setPeriod(4, 120);
    t.setEnabled(4, true);
    Recorder r(t);

    std::vector<int> task4At;
    for (int sec = 1; sec <= 363; ++sec) {
        clock.advanceSeconds(1);
        t.poll();
        if (!r.log.empty() && r.log.back() == "P4")
            task4At.push_back(sec);
    }
    EXPECT_EQ(task4At, (std::vector<int>{121, 242, 363}));
    EXPECT_EQ(r.count("P1"), 0);
    EXPECT_EQ(r.count("P2"), 0);
    EXPECT_EQ(t.counter(1), 0);
    EXPECT_EQ(t.counter(2), 0);
    EXPECT_EQ(r.count("P3"), 121); // every third detected second

    // Within one second: the seconds event first, then the tasks in order.
    r.log.clear();
    t.setPeriod(3, 0);
    t.setPeriod(4, 0);
    t.setPeriod(1, 1);
    t.setPeriod(2, 1);
    t.setEnabled(2, true);
    for (int i = 0; i < 2; ++i) {
        clock.advanceSeconds(1);
        t.poll();
    }
    EXPECT_EQ(r.log, (std::vector<std::string>{"S", "S", "P1", "P2"}));
}

TEST(SecondTicker, DisablingFreezesAndEnablingContinues)
{
    ClockOverride clock(at(10, 0, 0, 500));
    SecondTicker t;
    t.setPeriod(4, 10);
    t.setEnabled(4, true);
    Recorder r(t);
    for (int i = 0; i < 6; ++i) { clock.advanceSeconds(1); t.poll(); }
    t.setEnabled(4, false);
    for (int i = 0; i < 20; ++i) { clock.advanceSeconds(1); t.poll(); }
    EXPECT_EQ(t.counter(4), 6);
    t.setEnabled(4, true);
    for (int i = 0; i < 5; ++i) { clock.advanceSeconds(1); t.poll(); }
    EXPECT_EQ(r.count("P4"), 1); // fired on the 11th counted second
    t.setPeriod(4, 3);           // a shorter period fires at the next counted second
    t.setPeriod(4, 10);
    EXPECT_EQ(t.counter(4), 0);
}

} // namespace
