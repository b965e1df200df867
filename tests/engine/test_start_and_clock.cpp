// What a restart, a long run and a moved clock must not do to the counts:
// edges from a concentrator that has not answered yet, parts lost above a
// float's precision, durations that jump with the wall clock.
#include "common/engine_fixture.h"

#include "records/record_files.h"

namespace {
using namespace andon;

class StartAndClock : public EngineTest {};

TEST_F(StartAndClock, ConcentratorInputsFireNoEdgesBeforeTheFirstFrame)
{
    // Normally closed contacts: the reset and the cycle input are inverted.
    StationConfig& c = station(1, 5);
    c.cycleInputInverted = true;
    c.resetInput = 6;
    c.resetInputInverted = true;
    state.countersOf(1).sets[2].cycles = 7;
    setModules(4);

    run(3.0); // about 300 passes with no frame
    EXPECT_EQ(events(1), 0);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 7);
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 0);
    // Time is accounted all the same.
    EXPECT_EQ(state.countersOf(1).sets[0].secondsIn[index(TimeCategory::Unexplained)], 3);

    // The first frame: both contacts closed, as in normal operation.
    std::array<uint8_t, 11> groups{};
    groups[1] = (1u << 4) | (1u << 5); // inputs 5 and 6
    image.publish(groups);
    run(3.0);
    EXPECT_EQ(events(1), 0);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 7);
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 0);

    // Opening the reset contact now is a real press.
    groups[1] = 1u << 4;
    image.publish(groups);
    run(0.2);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 0);
    EXPECT_EQ(ev(1, 1).kind, EventKind::CounterReset);
}

struct PartsCase {
    double start;
    int partsPerCycle;
    int cycles;
    double expected;
};

class PartsAbove2Pow24 : public EngineTest, public ::testing::WithParamInterface<PartsCase> {};

TEST_P(PartsAbove2Pow24, CountExactlyAndStoreTheNearestFloat)
{
    const PartsCase& p = GetParam();
    station(1, 1).partsPerCycle = p.partsPerCycle;
    for (CounterSetRecord& set : state.countersOf(1).sets) {
        set.parts = static_cast<float>(p.start);
        set.exactParts = p.start;
    }
    for (int k = 0; k < p.cycles; ++k) {
        in(1, true);
        passes(6);
        in(1, false);
        passes(2);
    }
    const CounterSetRecord& total = state.countersOf(1).sets[0];
    EXPECT_EQ(partsOf(total), p.expected);
    EXPECT_EQ(total.parts, static_cast<float>(p.expected));
}

INSTANTIATE_TEST_SUITE_P(Counts, PartsAbove2Pow24,
                         ::testing::Values(PartsCase{16777216.0, 1, 1, 16777217.0},
                                           PartsCase{16777216.0, 1, 5, 16777221.0},
                                           PartsCase{16777215.0, 3, 2, 16777221.0}, PartsCase{0.0, 2, 3, 6.0}));

TEST_F(StartAndClock, ExactPartsSurviveARestartAndForeignFilesReadByTheirFloat)
{
    auto counters = std::make_unique<BoardCounters>();
    std::memset(counters.get(), 0, sizeof(BoardCounters));
    CounterSetRecord& ours = counters->stations[1].sets[0];
    addParts(ours, 16777216);
    addParts(ours, 1);
    CounterSetRecord& foreign = counters->stations[2].sets[0];
    foreign.parts = 1234.0f; // written by a program that knows only the float
    CounterSetRecord& stale = counters->stations[3].sets[0];
    stale.exactParts = 99.0; // an exact count the float no longer agrees with
    stale.parts = 500.0f;
    normaliseCounters(*counters);
    EXPECT_EQ(partsOf(ours), 16777217.0);
    EXPECT_EQ(partsOf(foreign), 1234.0);
    EXPECT_EQ(partsOf(stale), 500.0);
}

// A five-minute stop while the wall clock moves by an hour either way (a
// daylight-saving change, an operator setting the clock).
class ClockMovesDuringAStop : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClockMovesDuringAStop, ResumeMessageReportsTheRealStop)
{
    StationConfig& c = station(1, 1);
    c.resumeMessage = true;
    c.resumeSeconds = 60;
    in(1, true);
    run(2.0);
    in(1, false);
    run(2.0); // the work ends
    run(150.0);
    clock.set(currentTime() + GetParam() / 86400.0);
    run(150.0);
    in(1, true);
    run(1.0);
    ASSERT_EQ(ev(1, 1).kind, EventKind::Resume);
    const uint32_t stop = ev(1, 1).stopSeconds();
    EXPECT_GE(stop, 300u);
    EXPECT_LE(stop, 302u);
}

INSTANTIATE_TEST_SUITE_P(Shift, ClockMovesDuringAStop, ::testing::Values(3600, -3600, 0));

TEST_F(StartAndClock, ClockSetBackAnHourIntoAStopShowsNoMicroStop)
{
    station(1, 1).microStopSeconds = 10;
    in(1, true);
    run(2.0);
    in(1, false);
    run(20.0);
    ASSERT_TRUE(live(1).redLamp);
    run(3575.0); // an hour minus a few seconds into the stop
    clock.set(currentTime() - 1.0 / 24.0);
    const int micro0 = state.countersOf(1).sets[0].secondsIn[index(TimeCategory::MicroStop)];
    run(3.0);
    EXPECT_TRUE(live(1).redLamp);
    EXPECT_FALSE(live(1).yellowLamp);
    EXPECT_EQ(state.countersOf(1).sets[0].secondsIn[index(TimeCategory::MicroStop)], micro0);
}

} // namespace
