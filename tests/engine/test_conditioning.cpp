// Input conditioning: raw image, debounce, delays, blocking and the actions
// on rising edges of raw inputs.
#include "common/engine_fixture.h"

#include <vector>

namespace {
using namespace andon;

// ---- debounce --------------------------------------------------------------------

struct DebounceCase {
    // "0011111" debounces because it ends in five consecutive on passes. "111101111011110" never
    // does, because every run of on passes stops at four.
    const char* passes; // one character per 1 ms pass: '1' input on, '0' off
    bool debounced;
};

class Debounce : public EngineTest, public ::testing::WithParamInterface<DebounceCase> {};

// Both flags are OR-ed over all passes. The test therefore checks whether debouncing happened at
// any pass, not only at the end.
TEST_P(Debounce, StationAndRawInputNeedFiveConsecutivePasses)
{
    station(1, 7);
    bool stationDebounced = false, inputDebounced = false;
    for (const char* p = GetParam().passes; *p; ++p) {
        in(7, *p == '1');
        pass();
        stationDebounced = stationDebounced || state.live.stationDebounced[1];
        inputDebounced = inputDebounced || state.live.inputDebounced[7];
    }
    EXPECT_EQ(stationDebounced, GetParam().debounced);
    EXPECT_EQ(inputDebounced, GetParam().debounced);
    // onDelaySeconds 0, blockSeconds 0: the debounced edge is the cycle edge.
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, GetParam().debounced ? 1 : 0);
}

// Four on passes fall short and five suffice, whether or not off passes come first.
INSTANTIATE_TEST_SUITE_P(Passes, Debounce,
                         ::testing::Values(DebounceCase{"1111", false}, DebounceCase{"11111", true},
                                           DebounceCase{"111101111011110", false}, DebounceCase{"0011111", true}));

TEST_F(EngineTest, DebouncedInputFallsAtOnce)
{
    station(1, 7);
    in(7, true);
    passes(10);
    ASSERT_TRUE(state.live.stationDebounced[1]);
    ASSERT_TRUE(state.live.stationCycleOn[1]);
    // A single off pass clears station debounce, cycle-on and input debounce together, with no
    // five-pass wait on the way down.
    in(7, false);
    pass();
    EXPECT_FALSE(state.live.stationDebounced[1]);
    EXPECT_FALSE(state.live.stationCycleOn[1]);
    EXPECT_FALSE(state.live.inputDebounced[7]);
}

// ---- on-delay and blocking -------------------------------------------------------------

class OnDelay : public EngineTest, public ::testing::WithParamInterface<double> {};

TEST_P(OnDelay, ThreeSecondDelayRisesTwoToThreeSecondsAfterTheDebouncedInput)
{
    station(1, 1).onDelaySeconds = 3;
    // The input comes on 0, 0.3 or 0.97 s into the run. The 2 to 3 s window must hold at every one
    // of these offsets.
    run(GetParam()); // where in the second the input comes on
    in(1, true);
    // runUntil returns a negative value when the predicate never held, so this asserts that
    // debouncing finished within one second.
    ASSERT_GE(runUntil([this] { return state.live.stationDebounced[1]; }, 1.0), 0.0);
    const double rise = runUntil([this] { return state.live.stationCycleOn[1]; }, 5.0);
    EXPECT_GE(rise, 2.0);
    EXPECT_LE(rise, 3.0);
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 1);
}

INSTANTIATE_TEST_SUITE_P(StartInSecond, OnDelay, ::testing::Values(0.0, 0.3, 0.97));

// The input stays on for only 1.5 s of the 3 s on-delay. No cycle starts, and because nothing
// switched on, no switch-off message follows either.
TEST_F(EngineTest, InputShorterThanOnDelayMakesNoEdgeEitherWay)
{
    StationConfig& c = station(1, 1);
    c.onDelaySeconds = 3;
    c.switchOnMessage = c.switchOffMessage = true;
    run(0.5);
    in(1, true);
    run(1.5);
    in(1, false);
    run(5.0);
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 0);
    EXPECT_EQ(events(1), 0); // neither the switch-on nor the switch-off message
}

struct BlockCase {
    int onDelaySeconds;
    double earliest, latest; // seconds from the falling edge to the next rising one
};

class Blocking : public EngineTest, public ::testing::WithParamInterface<BlockCase> {};

// Sequence: rise, hold 1 s, fall, come back on 1 s later and hold. With a 5 s block, the next rise
// is expected 4 to 5 s after the fall when there is no on-delay. With a 2 s on-delay that moves to
// 6 to 7 s, because the delay restarts after the block.
TEST_P(Blocking, FiveSecondBlockIgnoresTheInputThenRestartsTheOnDelay)
{
    StationConfig& c = station(1, 1);
    c.blockSeconds = 5;
    c.onDelaySeconds = GetParam().onDelaySeconds;
    run(0.4);
    in(1, true);
    ASSERT_GE(runUntil([this] { return state.live.stationCycleOn[1]; }, 5.0), 0.0);
    run(1.0);
    in(1, false);
    // The fall time is taken before the pass that sees the input off.
    const double fall = currentTime();
    pass(10.0);
    ASSERT_FALSE(state.live.stationCycleOn[1]);
    run(1.0);
    in(1, true); // back on while blocked, and held
    ASSERT_GE(runUntil([this] { return state.live.stationCycleOn[1]; }, 12.0), 0.0);
    // The clock counts in days, hence the factor 86400. The 0.02 s allowance covers the 10 ms
    // passes between the recorded fall and the pass where the rise is seen.
    const double after = (currentTime() - fall) * 86400.0;
    EXPECT_GE(after, GetParam().earliest);
    EXPECT_LE(after, GetParam().latest + 0.02);
    // Two cycles are expected: one before the block and one after it ends.
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 2);
}

INSTANTIATE_TEST_SUITE_P(OnDelaySeconds, Blocking, ::testing::Values(BlockCase{0, 4.0, 5.0}, BlockCase{2, 6.0, 7.0}));

// With a 2 s off-delay, a 100 ms gap keeps the input debounced and the cycle open, so only one
// cycle is counted. The final fall shows up 1 to 2 s later.
TEST_F(EngineTest, OffDelayBridgesGapsAndHoldsTheInput)
{
    station(1, 1).offDelaySeconds = 2;
    run(0.2);
    in(1, true);
    run(3.0);
    ASSERT_TRUE(state.live.stationDebounced[1]);
    in(1, false); // a 100 ms gap
    for (int i = 0; i < 10; ++i) {
        pass(10.0);
        EXPECT_TRUE(state.live.stationDebounced[1]);
    }
    in(1, true);
    run(2.0);
    in(1, false);
    const double fell = runUntil([this] { return !state.live.stationDebounced[1]; }, 5.0);
    EXPECT_GE(fell, 1.0);
    EXPECT_LE(fell, 2.0);
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 1);
}

// ---- main input mapping ------------------------------------------------------------------

struct MappingCase {
    int cycleInput;
    bool cycleInputInverted;
    bool inputOn; // state of every raw input
    bool stationOn;
};

class Mapping : public EngineTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(Mapping, MainInputNumberAndInversion)
{
    // Every raw input is set the same way, so only the main input number and its inversion decide
    // the result.
    StationConfig& c = station(1, GetParam().cycleInput);
    c.cycleInputInverted = GetParam().cycleInputInverted;
    for (int i = 1; i <= kInputs; ++i)
        in(i, GetParam().inputOn);
    passes(10);
    EXPECT_EQ(state.live.stationDebounced[1], GetParam().stationOn);
    EXPECT_EQ(engine.cycleInputOn()[1], GetParam().stationOn);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Inputs, Mapping,
    ::testing::Values(MappingCase{0, true, false, true},   // no input, inverted: always on
                      MappingCase{0, false, true, false},  // no input reads off
                      MappingCase{64, false, true, true},
                      MappingCase{64, true, true, false},
                      MappingCase{65, false, true, false}, // damaged file: no input
                      MappingCase{500, true, true, true}));
// clang-format on

// ---- raw image by port mode ---------------------------------------------------------------

TEST_F(EngineTest, RawImageTakesTheConfiguredConcentratorGroups)
{
    // Groups are indexed 1 to 10 and index 0 is unused. Setting every bit makes each supplied
    // input read on.
    std::array<uint8_t, 11> groups{};
    for (int g = 1; g <= 10; ++g)
        groups[static_cast<size_t>(g)] = 0xFF;
    image.publish(groups);
    state.live.simulatedInputs.fill(false);
    // One to four modules supply 16 inputs each: 2 gives inputs 1 to 32. Settings 0 and 5 supply
    // none. The simulated inputs were cleared first, so setting 0 reads all off.
    for (int modules = 0; modules <= 5; ++modules) {
        setModules(modules);
        pass();
        const int count = modules >= 1 && modules <= 4 ? 16 * modules : 0;
        for (int i = 1; i <= kInputs; ++i)
            EXPECT_EQ(engine.rawInputs()[i], i <= count) << "modules " << modules << " input " << i;
    }

    // Group 6 (inputs 41..48), bit 0 first.
    groups.fill(0);
    // 0x81 sets bits 0 and 7 of group 6. Group g covers inputs 8(g-1)+1 to 8g, so these bits are
    // inputs 41 and 48.
    groups[6] = 0x81;
    image.publish(groups);
    // Three modules supply 48 inputs, so group 6 lies inside the range that is read.
    setModules(3);
    pass();
    for (int i = 1; i <= kInputs; ++i)
        EXPECT_EQ(engine.rawInputs()[i], i == 41 || i == 48) << i;

    // The simulator's inputs count only in simulator mode.
    in(5, true);
    // With modules configured, simulator input 5 is ignored. Setting 0 takes the simulator's
    // inputs and drops concentrator input 41.
    pass();
    EXPECT_FALSE(engine.rawInputs()[5]);
    setModules(0);
    pass();
    EXPECT_TRUE(engine.rawInputs()[5]);
    EXPECT_FALSE(engine.rawInputs()[41]);
}

// ---- reset input ------------------------------------------------------------------------------

TEST_F(EngineTest, InvertedResetInputFiresOnceAtStartThenOnFallingEdges)
{
    // The inverted input 10 reads on while physically off, so it rises once debouncing completes.
    // After four passes set 2 is untouched. The fifth pass clears set 2, leaves set 0 at 9 and
    // logs one CounterReset.
    StationConfig& c = station(1, 1);
    c.resetInput = 10;
    c.resetInputInverted = true;
    state.countersOf(1).sets[2].cycles = 7;
    state.countersOf(1).sets[0].cycles = 9;

    passes(4);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 7);
    pass();
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 0);
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 9);
    EXPECT_DOUBLE_EQ(state.countersOf(1).lastResetTime, currentTime());
    ASSERT_EQ(events(1), 1);
    EXPECT_EQ(ev(1, 1).kind, EventKind::CounterReset);

    // The reset acts on the edge only, so holding the input does not clear the counter again.
    state.countersOf(1).sets[2].cycles = 3;
    passes(50);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 3); // fired once, not on every pass

    in(10, true); // physical on: the inverted input goes off, nothing happens
    passes(20);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 3);
    in(10, false); // physical falling edge
    passes(5);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 0);
    EXPECT_EQ(events(1), 1); // within 10 s of the last logged reset
}

// One module supplies only inputs 1 to 16. Input 40 therefore reads physically off, and the
// inverted reading stays on steadily: one reset after five passes, and none over the next 100
// passes.
TEST_F(EngineTest, InvertedResetInputAboveTheConcentratorCountStaysSteady)
{
    StationConfig& c = station(1, 1);
    c.resetInput = 40; // not supplied by a 16-input concentrator
    c.resetInputInverted = true;
    c.statusMode = StatusMode::WorkInput;
    c.statusInputA = 40; // reads the same inverted input
    state.liveOf(1).status = StationStatus::PlannedStop;
    setModules(1);
    image.publish({}); // the concentrator answers: all its inputs off
    state.countersOf(1).sets[2].cycles = 7;

    passes(5);
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 0);
    state.countersOf(1).sets[2].cycles = 4;
    for (int i = 0; i < 100; ++i) {
        pass();
        ASSERT_TRUE(engine.rawInputs()[40]);
        ASSERT_TRUE(state.live.inputDebounced[40]);
    }
    EXPECT_EQ(state.countersOf(1).sets[2].cycles, 4);
    // The status input reads the same steady inverted input as on, so after two confirm calls the
    // status is expected to be Work.
    confirm();
    confirm();
    EXPECT_EQ(state.liveOf(1).status, StationStatus::Work);
}

// ---- scrap -------------------------------------------------------------------------------------

class Scrap : public EngineTest, public ::testing::WithParamInterface<StationStatus> {};

TEST_P(Scrap, PulseRaisesSetsZeroToTwoInAnyStatus)
{
    // Both stations share reject input 20, so each pulse counts for both.
    for (int s : {1, 2}) {
        StationConfig& c = station(s, s);
        c.rejectInput = 20; // shared by both stations
        c.statusMode = StatusMode::WorkInput;
        state.liveOf(s).status = GetParam();
    }
    // Six on passes exceed the five-pass debounce. Two off passes end the pulse, since the
    // debounced input falls at once. Three pulses give 3 rejects in sets 0 to 2 and none in sets 3
    // to 5.
    for (int k = 0; k < 3; ++k) {
        in(20, true);
        passes(6);
        in(20, false);
        passes(2);
    }
    for (int s : {1, 2}) {
        for (int set = 0; set < 6; ++set)
            EXPECT_EQ(state.countersOf(s).sets[set].rejects, set <= 2 ? 3 : 0) << "station " << s << " set " << set;
    }
}

INSTANTIATE_TEST_SUITE_P(Status, Scrap,
                         ::testing::Values(StationStatus::PlannedStop, StationStatus::Failure, StationStatus::Setup,
                                           StationStatus::Work));

// ---- button navigation ------------------------------------------------------------------------------

TEST_F(EngineTest, PageButtonPressesStepThroughTheStationsPages)
{
    station(1, 1).pageButtonInput = 20; // machine station
    station(2, 2).pageButtonInput = 21;
    state.station(2).mode = StationMode::EventsOnly;
    station(3, 3).pageButtonInput = 22; // 3 and 4 share one input
    station(4, 4).pageButtonInput = 22;
    state.config.returnSeconds = 45;

    struct Step {
        int input;
        bool buttonNavigation;
        int selectedStation;
        Page page;
        int pageButtonStep, returnSeconds;
    };
    // Machine station 1 steps Detail, Events, Wall, while events-only station 2 alternates Events
    // and Wall. Input 22 fires for both 3 and 4, and 4 ends selected. With buttonNavigation off, a
    // press leaves the previous state untouched.
    const std::vector<Step> steps{
        {20, true, 1, Page::Detail, 1, 45},  {20, true, 1, Page::Events, 2, 45}, {20, true, 1, Page::Wall, 0, 0},
        {21, true, 2, Page::Events, 2, 45},  {21, true, 2, Page::Wall, 0, 0},    {21, true, 2, Page::Events, 2, 45},
        {20, true, 1, Page::Detail, 1, 45},  // another station starts afresh
        {22, true, 4, Page::Detail, 1, 45},  // the last sharing station wins
        {20, false, 4, Page::Detail, 1, 45}, // mouse mode: no effect
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        state.live.buttonNavigation = step.buttonNavigation;
        // The window counts this value down between steps. Setting it to 7 checks that station 1's
        // fresh start resets it to 45.
        if (k == 6)
            state.live.returnSecondsLeft = 7; // counted down by the window meanwhile
        in(step.input, true);
        passes(6);
        in(step.input, false);
        passes(2);
        EXPECT_EQ(state.live.selectedStation, step.selectedStation) << "step " << k;
        EXPECT_EQ(state.live.requestedPage, step.page) << "step " << k;
        EXPECT_EQ(state.live.pageButtonStep, step.pageButtonStep) << "step " << k;
        EXPECT_EQ(state.live.returnSecondsLeft, step.returnSeconds) << "step " << k;
    }
}

} // namespace
