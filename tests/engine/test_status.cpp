// Status and andon: proposals from the raw inputs, confirmation on the second
// timer tick, events and time stamps.
#include "common/engine_fixture.h"

namespace {
using namespace andon;

// Short aliases for the four station statuses, so the parameter tables below fit on one line per
// case.
constexpr auto kPlannedStop = StationStatus::PlannedStop;
constexpr auto kFailure = StationStatus::Failure;
constexpr auto kSetup = StationStatus::Setup;
constexpr auto kWork = StationStatus::Work;

class StatusTest : public EngineTest {
protected:
    // Station 1 with status inputs 11/12 and andon inputs 13/14.
    StationConfig& statusStation(StatusMode statusMode, AndonMode andonMode)
    {
        // Every test here uses station 1. The returned reference lets a test change more of its
        // configuration, as the inactive-station test does with active.
        StationConfig& c = station(1, 1);
        c.statusMode = statusMode;
        c.statusInputA = 11;
        c.statusInputB = 12;
        c.andonMode = andonMode;
        c.andonInputA = 13;
        c.andonInputB = 14;
        // The starting status follows the mode: AlwaysWork starts in Work and every other mode
        // starts in PlannedStop. The parameterised cases compare against this starting value to
        // decide whether a change is expected.
        state.liveOf(1).status =
            statusMode == StatusMode::AlwaysWork ? StationStatus::Work : StationStatus::PlannedStop;
        return c;
    }
    // 500 ms of passes followed by one confirmation tick.
    void tick()
    {
        passes(50, 10.0);
        confirm();
    }
    StationStatus status() const { return state.liveOf(1).status; }
    AndonCall andon() const { return state.liveOf(1).andon; }
};

// One case of the status table: the mode, the raw values written to input A (11) and input B (12),
// and the status expected once two ticks have confirmed it.
struct ModeCase {
    StatusMode mode;
    bool a, b;
    StationStatus expected;
};

class StatusModes : public StatusTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StatusModes, ConfirmedOnTheSecondTickWithOneEvent)
{
    const ModeCase& p = GetParam();
    statusStation(p.mode, AndonMode::None);
    in(11, p.a);
    in(12, p.b);
    // Kept so the unchanged cases can show that the time stamp was not rewritten by a confirmation
    // of the same value.
    const double statusSinceBefore = state.countersOf(1).statusSince;
    // A change is anything other than the starting PlannedStop. For example, FailureInput with
    // both inputs off expects Work, so it counts as a change and must log one event.
    const bool changes = p.expected != kPlannedStop;
    tick();
    // After the first tick the new value is only proposed. The live status moves only when the
    // second tick finds the same proposal.
    EXPECT_EQ(status(), kPlannedStop); // one tick is not enough
    tick();
    EXPECT_EQ(status(), p.expected);
    if (!changes) {
        EXPECT_EQ(events(1), 0);
        EXPECT_EQ(state.countersOf(1).statusSince, statusSinceBefore);
    } else {
        ASSERT_EQ(events(1), 1);
        EXPECT_EQ(ev(1, 1).kind, EventKind::StatusChange);
        EXPECT_EQ(ev(1, 1).status(), p.expected);
        // The time stamp is set to the clock at the confirming tick, not at the tick that first
        // proposed the value.
        EXPECT_DOUBLE_EQ(state.countersOf(1).statusSince, currentTime());
    }
    // Two more ticks with the inputs held show that a confirmed value is not proposed and logged
    // again.
    tick();
    tick();
    EXPECT_EQ(events(1), changes ? 1 : 0); // steady inputs: no second event
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Inputs, StatusModes,
    ::testing::Values(ModeCase{StatusMode::WorkInput, false, false, kPlannedStop},
                      ModeCase{StatusMode::WorkInput, true, false, kWork},
                      ModeCase{StatusMode::WorkInput, true, true, kWork},
                      ModeCase{StatusMode::FailureInput, false, false, kWork},
                      ModeCase{StatusMode::FailureInput, true, false, kFailure},
                      ModeCase{StatusMode::FailureInput, false, true, kWork},
                      ModeCase{StatusMode::TwoInputs, false, false, kPlannedStop},
                      ModeCase{StatusMode::TwoInputs, true, false, kWork},
                      ModeCase{StatusMode::TwoInputs, false, true, kFailure},
                      ModeCase{StatusMode::TwoInputs, true, true, kSetup}));
// clang-format on

struct AndonCase {
    // The andon call the station starts from. It is written both to the live state and to the
    // engine's last proposal.
    AndonMode mode;
    AndonCall from;
    bool a, b;
    AndonCall expected;
};

class AndonModes : public StatusTest, public ::testing::WithParamInterface<AndonCase> {};

TEST_P(AndonModes, ConfirmedOnTheSecondTickWithOneEvent)
{
    const AndonCase& p = GetParam();
    statusStation(StatusMode::AlwaysWork, p.mode);
    state.liveOf(1).andon = p.from;
    // Marking the starting call as already proposed means only an input reading that differs from
    // it can start a new proposal. A case whose inputs match it therefore logs nothing.
    engine.lastProposedAndon()[1] = p.from;
    in(13, p.a);
    in(14, p.b);
    tick();
    tick();
    EXPECT_EQ(andon(), p.expected);
    // Under AlwaysWork the status stays Work whatever happens to the andon inputs.
    EXPECT_EQ(status(), kWork);
    // For example, mode None with both inputs on still yields None, so no Andon event is expected.
    if (p.expected == p.from) {
        EXPECT_EQ(events(1), 0);
    } else {
        ASSERT_EQ(events(1), 1);
        EXPECT_EQ(ev(1, 1).kind, EventKind::Andon);
        EXPECT_EQ(ev(1, 1).andonCall(), p.expected);
        EXPECT_DOUBLE_EQ(state.countersOf(1).andonSince, currentTime());
    }
}

// In TwoInputs mode, A alone gives TechnicalHelp and B alone gives Help. Both on, or both off,
// gives None from either call.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AndonModes,
    ::testing::Values(AndonCase{AndonMode::OneInput, AndonCall::None, true, false, AndonCall::Help},
                      AndonCase{AndonMode::OneInput, AndonCall::Help, false, false, AndonCall::None},
                      AndonCase{AndonMode::None, AndonCall::None, true, true, AndonCall::None},
                      AndonCase{AndonMode::TwoInputs, AndonCall::None, true, false, AndonCall::TechnicalHelp},
                      AndonCase{AndonMode::TwoInputs, AndonCall::None, false, true, AndonCall::Help},
                      AndonCase{AndonMode::TwoInputs, AndonCall::TechnicalHelp, true, true, AndonCall::None},
                      AndonCase{AndonMode::TwoInputs, AndonCall::Help, false, false, AndonCall::None}));

TEST_F(StatusTest, FlickerShorterThanTheConfirmationChangesNothing)
{
    statusStation(StatusMode::TwoInputs, AndonMode::None);
    in(11, true);
    // 20 passes of 10 ms, then a confirm, then 10 more passes. Input A is on for 300 ms in total,
    // with one confirmation tick falling inside that time.
    passes(20, 10.0); // A on for 300 ms, across one tick
    confirm();
    passes(10, 10.0);
    in(11, false);
    tick(); // second tick: the inputs differ, the proposal is dropped
    EXPECT_EQ(status(), kPlannedStop);
    // The pending flag being false shows the proposal was discarded, not merely held for a later
    // tick.
    EXPECT_FALSE(engine.pendingStatus()[1].pending);
    tick();
    tick();
    EXPECT_EQ(status(), kPlannedStop);
    EXPECT_EQ(events(1), 0);

    // The drop forgot the proposal, so the same value is proposed afresh.
    in(11, true);
    tick();
    tick();
    EXPECT_EQ(status(), kWork);
    EXPECT_EQ(events(1), 1);
}

// Both inputs are set before any pass, so the first proposal is already Setup. No Work event is
// logged on the way.
TEST_F(StatusTest, TwoInputsBothOnInOnePassGoStraightToSetup)
{
    statusStation(StatusMode::TwoInputs, AndonMode::None);
    in(11, true);
    in(12, true);
    tick();
    tick();
    EXPECT_EQ(status(), kSetup);
    ASSERT_EQ(events(1), 1);
    EXPECT_EQ(ev(1, 1).status(), kSetup);
}

TEST_F(StatusTest, TwoInputsOneAfterTheOther)
{
    statusStation(StatusMode::TwoInputs, AndonMode::None);
    in(11, true);
    tick();
    tick();
    EXPECT_EQ(status(), kWork);
    // An extra tick with the inputs unchanged, so B is set well after Work was confirmed.
    tick();
    in(12, true); // more than a second later
    tick();
    tick();
    EXPECT_EQ(status(), kSetup);
    ASSERT_EQ(events(1), 2);
    // Index 1 is the newest event: Setup, then Work before it.
    EXPECT_EQ(ev(1, 1).status(), kSetup);
    EXPECT_EQ(ev(1, 2).status(), kWork);

    // Within one confirmation: the newer proposal replaces the pending one.
    in(11, false);
    // A goes off first, so 200 ms of passes see only B and propose Failure. B then goes off and
    // PlannedStop replaces that pending proposal before it is confirmed. Only one further event is
    // logged, and it is PlannedStop.
    passes(20, 10.0);
    in(12, false);
    tick();
    tick();
    EXPECT_EQ(status(), kPlannedStop);
    ASSERT_EQ(events(1), 3);
    EXPECT_EQ(ev(1, 1).status(), kPlannedStop);
}

TEST_F(StatusTest, InactiveStationKeepsItsStatusAndAndon)
{
    StationConfig& c = statusStation(StatusMode::TwoInputs, AndonMode::TwoInputs);
    // With the station inactive, five ticks with status and andon inputs on leave both values and
    // the event count untouched.
    c.active = false;
    in(11, true);
    in(13, true);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(status(), kPlannedStop);
    EXPECT_EQ(andon(), AndonCall::None);
    EXPECT_EQ(events(1), 0);
}

// One case of the two-input mode: the input values, the status they lead to, and whether the
// average cycle time must be cleared.
struct CycleTimeCase {
    bool a, b; // inputs of the two-input mode
    StationStatus to;
    bool cleared;
};

class AverageCycleTime : public StatusTest, public ::testing::WithParamInterface<CycleTimeCase> {};

TEST_P(AverageCycleTime, ClearedWhenTheStatusLeavesWork)
{
    statusStation(StatusMode::TwoInputs, AndonMode::None);
    // The starting status always differs from the target (Failure when the target is Work, Work
    // otherwise), so every case is a real, confirmed change.
    state.liveOf(1).status = GetParam().to == kWork ? StationStatus::Failure : StationStatus::Work;
    // Seeding the last proposal with the starting status means the only proposal in this test is
    // the target value.
    engine.lastProposedStatus()[1] = state.liveOf(1).status;
    state.countersOf(1).averageCycleSeconds = 12.0f;
    in(11, GetParam().a);
    in(12, GetParam().b);
    tick();
    tick();
    ASSERT_EQ(status(), GetParam().to);
    // Leaving Work for PlannedStop, Failure or Setup resets the 12 s average to 0. Entering Work
    // from Failure keeps it.
    EXPECT_EQ(state.countersOf(1).averageCycleSeconds, GetParam().cleared ? 0.0f : 12.0f);
}

INSTANTIATE_TEST_SUITE_P(To, AverageCycleTime,
                         ::testing::Values(CycleTimeCase{false, false, kPlannedStop, true},
                                           CycleTimeCase{false, true, kFailure, true},
                                           CycleTimeCase{true, true, kSetup, true},
                                           CycleTimeCase{true, false, kWork, false}));

// An andon call confirmed while the status stays Work leaves the average cycle time as it was.
TEST_F(StatusTest, AndonChangeLeavesTheCycleTime)
{
    statusStation(StatusMode::AlwaysWork, AndonMode::OneInput);
    state.countersOf(1).averageCycleSeconds = 12.0f;
    in(13, true);
    tick();
    tick();
    EXPECT_EQ(andon(), AndonCall::Help);
    EXPECT_EQ(state.countersOf(1).averageCycleSeconds, 12.0f);
}

} // namespace
