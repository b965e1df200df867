// The emulator's timed commands: order, commands of the options against
// script lines, a script started over by its repeat line, a stall, and the
// scripts it refuses.
#include "tools/command_schedule.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using andon::CommandSchedule;
using Commands = std::vector<std::string>;

// One check: the commands takeDue must hand out when it is given elapsed seconds.
struct Step {
    double elapsed;
    Commands due;
};

// once holds the options' commands as (second, command) pairs. The steps run in order against a
// single schedule, so each step sees only what earlier steps left behind.
struct ScheduleCase {
    const char* what;
    std::vector<std::pair<double, std::string>> once;
    const char* script;
    std::vector<Step> steps;
};

// Worked example for the stall case: repeat at 3 makes 3 s rounds. At 10.2 the rest of round 0
// gives "b" (at 1). Rounds 3 and 6 are skipped. Round 9 then gives "a" at 9 and "b" at 10. In the
// repeat case, 300 is exactly 100 rounds, so only the "a" at the start of the newest round is due.
const ScheduleCase kScheduleCases[] = {
    {"script lines in time order, file order among equal times; comments, blank and unnumbered lines skipped",
     {},
     "2 set 2 1\n# a comment\n1 set 1 1   # why\nset 9 1\n\n1 set 3 1\n7\n",
     {{0.5, {}}, {1.0, {"set 1 1", "set 3 1"}}, {1.5, {}}, {5.0, {"set 2 1"}}, {100.0, {}}}},
    {"a command of the options before a script line of the same second",
     {{1, "o1"}, {0, "o0"}},
     "1 s1\n0 s0\n",
     {{0.0, {"o0", "s0"}}, {1.0, {"o1", "s1"}}, {9.0, {}}}},
    {"a repeat starts the script lines over, each once a round; the options' commands run once",
     {{4, "o"}},
     "0 a\n2 b\n3 repeat\n",
     {{0.0, {"a"}},
      {1.9, {}},
      {2.0, {"b"}},
      {2.99, {}},
      {3.0, {"a"}},
      {4.5, {"o"}},
      {5.0, {"b"}},
      {6.2, {"a"}},
      {8.0, {"b"}},
      {300.0, {"a"}}}},
    {"after a stall the rest of the round runs, then the newest round from its start, the rounds between not",
     {},
     "0 a\n1 b\n3 repeat\n",
     {{0.5, {"a"}}, {10.2, {"b", "a", "b"}}, {11.0, {}}, {12.0, {"a"}}}},
};

TEST(CommandSchedule, HandsOutEachCommandOnceInTimeOrder)
{
    for (const ScheduleCase& c : kScheduleCases) {
        SCOPED_TRACE(c.what);
        // Each case uses a new schedule. As in every test here, the commands are added, finish is
        // called, and only then is takeDue called.
        CommandSchedule schedule;
        for (const auto& [at, command] : c.once)
            schedule.addOnce(at, command);
        std::istringstream script(c.script);
        ASSERT_TRUE(schedule.addScript(script));
        ASSERT_TRUE(schedule.finish());
        for (const Step& s : c.steps)
            EXPECT_EQ(schedule.takeDue(s.elapsed), s.due) << "at " << s.elapsed << " s";
    }
}

TEST(CommandSchedule, RefusesRepeatLinesThatCannotWork)
{
    // read is what addScript returns and finished is what finish returns. finish is called only
    // when the read succeeded.
    const struct {
        const char* script;
        bool read;     // addScript accepts it
        bool finished; // finish accepts it
    } cases[] = {
        {"0 a\n2 repeat\n3 repeat\n", false, false},
        {"0 a\n0 repeat\n", false, false},
        {"0 a\n-1 repeat\n", false, false},
        {"1 a\n4 b\n3 repeat\n", true, false}, // b would never run
        {"3 a\n3 repeat\n", true, false},
        {"0 a\n2.5 repeat\n", true, true},
        {"0 a\n1 repeat now\n", true, true}, // not a repeat line: a command the emulator will refuse
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        CommandSchedule schedule;
        std::istringstream script(c.script);
        std::string error;
        EXPECT_EQ(schedule.addScript(script, &error), c.read);
        // A refusal must come with a reason, and finish is then not attempted.
        if (!c.read) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(schedule.finish(&error), c.finished);
        // The error string must be empty exactly when finish accepts.
        EXPECT_EQ(error.empty(), c.finished) << error;
    }
}

TEST(CommandSchedule, RepeatOfASecondScriptCoversTheLinesOfBoth)
{
    // The emulator takes several --script files into one schedule.
    CommandSchedule schedule;
    std::istringstream first("0 a\n"), second("1 b\n2 repeat\n");
    ASSERT_TRUE(schedule.addScript(first));
    ASSERT_TRUE(schedule.addScript(second));
    ASSERT_TRUE(schedule.finish());
    // The repeat line comes from the second file but applies to the whole schedule: with 2 s
    // rounds, 3.0 hands out "a" at 2 and "b" at 3 of the second round.
    EXPECT_EQ(schedule.repeatSeconds(), 2.0);
    EXPECT_EQ(schedule.takeDue(1.0), (Commands{"a", "b"}));
    EXPECT_EQ(schedule.takeDue(3.0), (Commands{"a", "b"}));
}

} // namespace
