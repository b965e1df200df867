#include "support/clock.h"
#include "support/date_time.h"
#include "support/second_ticker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace andon;

double at(int h, int m, int s, int ms = 0) { return encodeDateTime(2024, 3, 4, h, m, s, ms); }

// Records the events of a ticker in the order they fire: "S" for the
// seconds event, the task's name for a task.
struct Recorder {
    explicit Recorder(SecondTicker& ticker)
    {
        ticker.onSecond = [this] { log.push_back("S"); };
    }
    std::function<void()> logs(const std::string& name)
    {
        return [this, name] { log.push_back(name); };
    }
    int count(const std::string& event) const
    {
        int n = 0;
        for (const auto& logged : log)
            n += logged == event;
        return n;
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
    Recorder r(t);
    PeriodicTask never(0, r.logs("never"));       // period 0: never fires
    PeriodicTask disabled(5, r.logs("disabled")); // disabled: never fires
    disabled.setEnabled(false);
    PeriodicTask everyThird(2, r.logs("third"));
    PeriodicTask save(120, r.logs("save"));
    for (PeriodicTask* task : {&never, &disabled, &everyThird, &save})
        t.addTask(*task);

    std::vector<int> savedAt;
    for (int sec = 1; sec <= 363; ++sec) {
        clock.advanceSeconds(1);
        t.poll();
        if (!r.log.empty() && r.log.back() == "save")
            savedAt.push_back(sec);
    }
    EXPECT_EQ(savedAt, (std::vector<int>{121, 242, 363}));
    EXPECT_EQ(r.count("never"), 0);
    EXPECT_EQ(r.count("disabled"), 0);
    EXPECT_EQ(never.secondsCounted(), 0);
    EXPECT_EQ(disabled.secondsCounted(), 0);
    EXPECT_EQ(r.count("third"), 121); // every third detected second

    // Within one second: the seconds event first, then the tasks in the
    // order they were added.
    r.log.clear();
    everyThird.setPeriod(0);
    save.setPeriod(0);
    never.setPeriod(1);
    disabled.setPeriod(1);
    disabled.setEnabled(true);
    for (int i = 0; i < 2; ++i) {
        clock.advanceSeconds(1);
        t.poll();
    }
    EXPECT_EQ(r.log, (std::vector<std::string>{"S", "S", "never", "disabled"}));
}

TEST(SecondTicker, DisablingFreezesAndEnablingContinues)
{
    ClockOverride clock(at(10, 0, 0, 500));
    SecondTicker t;
    Recorder r(t);
    PeriodicTask save(10, r.logs("save"));
    t.addTask(save);
    for (int i = 0; i < 6; ++i) {
        clock.advanceSeconds(1);
        t.poll();
    }
    save.setEnabled(false);
    for (int i = 0; i < 20; ++i) {
        clock.advanceSeconds(1);
        t.poll();
    }
    EXPECT_EQ(save.secondsCounted(), 6);
    save.setEnabled(true);
    for (int i = 0; i < 5; ++i) {
        clock.advanceSeconds(1);
        t.poll();
    }
    EXPECT_EQ(r.count("save"), 1); // fired on the 11th counted second
    EXPECT_EQ(save.secondsCounted(), 0);
}

} // namespace
