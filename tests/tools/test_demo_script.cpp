// The demo's signals, played as the emulator plays them (its schedule and
// command interpreter) into the engine with a set clock: a round of five
// minutes takes a moment. They must make the wall lively within seconds,
// show every kind of signal in a round, and let rounds follow each other.
#include "tools/command_schedule.h"
#include "tools/concentrator_emulator.h"
#include "tools/demo_script.h"
#include "common/engine_fixture.h"
#include "tools/sample_board.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

namespace {

using namespace andon;

// Every test starts from the sample board with the demo script loaded into a closed schedule. The
// schedule's repeat period equals kDemoRoundSeconds, so a "round" in these tests is exactly one
// pass of the script. playUntil then drives the emulator and the engine from one millisecond
// clock.
class DemoRound : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        fillSampleConfig(state.config);
        // As the board does at start: a station without status inputs works.
        for (int s = 1; s <= kStations; ++s)
            if (state.station(s).statusMode == StatusMode::AlwaysWork)
                live(s).status = StationStatus::Work;
        // The script is built from the configuration, so it can only be made after
        // fillSampleConfig has filled state.config.
        std::istringstream script(demoScript(state.config));
        ASSERT_TRUE(schedule.addScript(script));
        // The schedule is closed before its repeat period is read. The check ties that period to
        // the round length that the tests play up to.
        ASSERT_TRUE(schedule.finish());
        ASSERT_EQ(schedule.repeatSeconds(), kDemoRoundSeconds);
    }

    // Plays the script up to `seconds` after its start in 10 ms passes, with
    // the board's confirmation tick every 500 ms.
    void playUntil(double seconds)
    {
        // The target is in whole milliseconds; 10 s gives 10000, reached after 1000 passes.
        // elapsedMs_ persists between calls, so a second call carries on from where the first
        // stopped, and a target already passed plays nothing.
        const auto until = static_cast<long>(seconds * 1000.0);
        while (elapsedMs_ < until) {
            // Commands due by the current time, given in seconds, are sent to the emulator before
            // its inputs are read. A command's effect therefore reaches the engine in the same
            // pass.
            for (const std::string& c : schedule.takeDue(static_cast<double>(elapsedMs_) / 1000.0)) {
                const std::string reply = emulator.command(c, nullptr);
                // rfind with position 0 is a prefix test: every reply must begin with "ok ", and a
                // failure names the command and the reply.
                ASSERT_EQ(reply.rfind("ok ", 0), 0u) << c << ": " << reply;
            }
            // Bit n-1 of the emulator's word is input n. All kInputs inputs are copied to the
            // engine on every pass, whether they changed or not.
            const uint64_t bits = emulator.inputs();
            for (int n = 1; n <= kInputs; ++n)
                in(n, ((bits >> (n - 1)) & 1u) != 0);
            // The engine's time and elapsedMs_ advance by the same 10 ms, keeping the schedule
            // clock and the engine in step.
            pass(10.0);
            elapsedMs_ += 10;
            // The check follows the increment, so confirm runs at 500, 1000, 1500 ms and so on,
            // never at 0.
            if (elapsedMs_ % 500 == 0)
                confirm();
        }
    }

    // Only active stations of the mode, in ascending number. The fixed order lets the third test
    // pair its before vector with a second call.
    std::vector<int> stations(StationMode mode) const
    {
        std::vector<int> out;
        for (int s = 1; s <= kStations; ++s)
            if (state.station(s).active && state.station(s).mode == mode)
                out.push_back(s);
        return out;
    }
    int cycles(int s) { return counters(s).set(CounterSet::Total).cycles; }
    // The values of a station's events of one kind.
    std::multiset<int> eventValues(int s, EventKind kind) const
    {
        // A multiset keeps repeated values, so the tests can count how many events carried each
        // value, for instance how many status changes were to Work.
        std::multiset<int> out;
        for (int i = 1; i <= kEvents; ++i)
            if (ev(s, i).kind == kind)
                out.insert(ev(s, i).value);
        return out;
    }

    CommandSchedule schedule;
    ConcentratorEmulator emulator{1};

private:
    // Private, so only playUntil moves the clock forward.
    long elapsedMs_ = 0;
};

TEST_F(DemoRound, EveryMachineStationCountsWithinTheFirstSeconds)
{
    // Ten seconds after the start, every machine station has counted a cycle and every events-only
    // station has exactly one switch-on.
    playUntil(10);
    for (int s : stations(StationMode::Machine))
        EXPECT_GT(cycles(s), 0) << "station " << s;
    for (int s : stations(StationMode::EventsOnly))
        EXPECT_EQ(eventValues(s, EventKind::SwitchOn).size(), 1u) << "station " << s;
}

TEST_F(DemoRound, ARoundShowsEveryKindOfSignal)
{
    playUntil(kDemoRoundSeconds);

    std::set<int> statuses, calls;
    // fewest starts far above any cycle count, so the first station's count replaces it.
    int fewest = 1 << 30, most = 0;
    bool microStops = false;
    for (int s : stations(StationMode::Machine)) {
        SCOPED_TRACE(s);
        const StationConfig& c = state.station(s);
        const std::multiset<int> st = eventValues(s, EventKind::StatusChange);
        statuses.insert(st.begin(), st.end());
        if (c.statusMode != StatusMode::AlwaysWork) {
            // Work changes against the other status changes. For example, Failure, Work,
            // PlannedStop, Work gives 2 stops and 2 works, which passes both checks.
            const auto work = st.count(index(StationStatus::Work));
            EXPECT_GE(st.size() - work, 1u) << "a stop";
            EXPECT_GE(work, st.size() - work) << "each stop ends in work";
        }
        const std::multiset<int> an = eventValues(s, EventKind::Andon);
        if (c.andonMode != AndonMode::None) {
            EXPECT_GE(an.size() - an.count(0), 1u) << "a call";
            // Half the andon values are 0: for example 1, 0, 2, 0 is two calls, each answered.
            EXPECT_EQ(an.count(0) * 2, an.size()) << "each call answered";
        }
        calls.insert(an.begin(), an.end());
        if (c.rejectInput != 0) {
            EXPECT_GT(counters(s).set(CounterSet::Total).rejects, 0);
        }
        if (c.resetInput != 0) {
            EXPECT_EQ(eventValues(s, EventKind::CounterReset).size(), 1u);
        }
        fewest = std::min(fewest, cycles(s));
        most = std::max(most, cycles(s));
        microStops = microStops || counters(s).set(CounterSet::Total).secondsIn[index(TimeCategory::MicroStop)] > 0;
    }
    // Gathered over all machine stations, not per station: each status value must appear on at
    // least one station.
    EXPECT_EQ(statuses, (std::set<int>{0, 1, 2, 3})) << "planned stop, failure, setup and work";
    EXPECT_EQ(calls, (std::set<int>{0, 1, 2})) << "help and technical help, and answers";
    // The busiest machine station counts at least three times the cycles of the slowest one.
    EXPECT_GE(most, 3 * fewest) << "cycles at different rates";
    EXPECT_TRUE(microStops);

    // Events-only stations switch on at least twice per round and off as often as on.
    for (int s : stations(StationMode::EventsOnly)) {
        SCOPED_TRACE(s);
        const auto on = eventValues(s, EventKind::SwitchOn).size();
        EXPECT_GE(on, 2u);
        EXPECT_EQ(eventValues(s, EventKind::SwitchOff).size(), on);
    }
}

TEST_F(DemoRound, TheNextRoundCarriesOnWhereTheFirstEnded)
{
    // Three seconds into the second round, every machine station works with no call open. The
    // round therefore ends in a state the next one can start from.
    playUntil(kDemoRoundSeconds + 3);
    std::vector<int> before;
    for (int s : stations(StationMode::Machine)) {
        EXPECT_EQ(live(s).status, StationStatus::Work) << "station " << s;
        EXPECT_EQ(live(s).andon, AndonCall::None) << "station " << s;
        before.push_back(cycles(s));
    }
    // Another 22 s of the second round; every machine station must have counted beyond its earlier
    // total.
    playUntil(kDemoRoundSeconds + 25);
    // i walks before in step, since stations() returns the same order both times.
    std::size_t i = 0;
    for (int s : stations(StationMode::Machine))
        EXPECT_GT(cycles(s), before[i++]) << "station " << s;
}

} // namespace
