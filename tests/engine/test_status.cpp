// Status and andonMode: proposals from the raw inputs, confirmation on the second
// timer tick, events and time stamps.
#include "engine_fixture.h"

namespace {
using namespace andon;

class StatusTest : public EngineTest {
protected:
    // Station 1 with status inputs 11/12 and andon inputs 13/14.
    StationConfig& statusStation(int statusMode, int andonMode)
    {
        StationConfig& c = station(1, 1);
        c.statusMode = static_cast<StatusMode>(statusMode);
        c.statusInputA = 11;
        c.statusInputB = 12;
        c.andonMode = static_cast<AndonMode>(andonMode);
        c.andonInputA = 13;
        c.andonInputB = 14;
        state.liveOf(1).status = statusMode == 0 ? StationStatus::Work : StationStatus::PlannedStop;
        return c;
    }
    // 500 ms of passes followed by one confirmation tick.
    void tick()
    {
        passes(50, 10.0);
        confirm();
    }
    int status() const { return static_cast<int>(state.liveOf(1).status); }
    int andon() const { return static_cast<int>(state.liveOf(1).andon); }
};

struct ModeCase {
    int mode;
    bool a, b;
    int expected;
};

class StatusModes : public StatusTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StatusModes, ConfirmedOnTheSecondTickWithOneEvent)
{
    const ModeCase& p = GetParam();
    statusStation(p.mode, 0);
    in(11, p.a);
    in(12, p.b);
    const double t_status0 = state.countersOf(1).statusSince;
    tick();
    EXPECT_EQ(status(), 0); // one tick is not enough
    tick();
    EXPECT_EQ(status(), p.expected);
    if (p.expected == 0) {
        EXPECT_EQ(events(1), 0);
        EXPECT_EQ(state.countersOf(1).statusSince, t_status0);
    } else {
        ASSERT_EQ(events(1), 1);
        EXPECT_EQ(ev(1, 1).kind, 1);
        EXPECT_EQ(ev(1, 1).value, p.expected);
        EXPECT_DOUBLE_EQ(state.countersOf(1).statusSince, currentTime());
    }
    tick();
    tick();
    EXPECT_EQ(events(1), p.expected == 0 ? 0 : 1); // steady inputs: no second event
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StatusModes,
    ::testing::Values(ModeCase{1, false, false, 0}, ModeCase{1, true, false, 3}, ModeCase{1, true, true, 3},
                      ModeCase{2, false, false, 3}, ModeCase{2, true, false, 1}, ModeCase{2, false, true, 3},
                      ModeCase{3, false, false, 0}, ModeCase{3, true, false, 3}, ModeCase{3, false, true, 1},
                      ModeCase{3, true, true, 2}));

struct AndonCase {
    int mode;
    int from;
    bool a, b;
    int expected;
};

class AndonModes : public StatusTest, public ::testing::WithParamInterface<AndonCase> {};

TEST_P(AndonModes, ConfirmedOnTheSecondTickWithOneEvent)
{
    const AndonCase& p = GetParam();
    statusStation(0, p.mode);
    state.liveOf(1).andon = static_cast<AndonCall>(p.from);
    eng->lastProposedAndon()[1] = static_cast<AndonCall>(p.from);
    in(13, p.a);
    in(14, p.b);
    tick();
    tick();
    EXPECT_EQ(andon(), p.expected);
    EXPECT_EQ(status(), 3);
    if (p.expected == p.from) {
        EXPECT_EQ(events(1), 0);
    } else {
        ASSERT_EQ(events(1), 1);
        EXPECT_EQ(ev(1, 1).kind, 4);
        EXPECT_EQ(ev(1, 1).value, p.expected);
        EXPECT_DOUBLE_EQ(state.countersOf(1).andonSince, currentTime());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AndonModes,
    ::testing::Values(AndonCase{1, 0, true, false, 1}, AndonCase{1, 1, false, false, 0},
                      AndonCase{0, 0, true, true, 0},
                      AndonCase{2, 0, true, false, 2}, AndonCase{2, 0, false, true, 1},
                      AndonCase{2, 2, true, true, 0}, AndonCase{2, 1, false, false, 0}));

TEST_F(StatusTest, FlickerShorterThanTheConfirmationChangesNothing)
{
    statusStation(3, 0);
    in(11, true);
    passes(20, 10.0);   // A on for 300 ms, across one tick
    confirm();
    passes(10, 10.0);
    in(11, false);
    tick();             // second tick: the inputs differ, the proposal is dropped
    EXPECT_EQ(status(), 0);
    EXPECT_FALSE(eng->pendingStatus()[1].pending);
    tick();
    tick();
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(events(1), 0);

    // The drop forgot the proposal, so the same value is proposed afresh.
    in(11, true);
    tick();
    tick();
    EXPECT_EQ(status(), 3);
    EXPECT_EQ(events(1), 1);
}

TEST_F(StatusTest, Mode3BothInputsInOnePassGoStraightToSetup)
{
    statusStation(3, 0);
    in(11, true);
    in(12, true);
    tick();
    tick();
    EXPECT_EQ(status(), 2);
    ASSERT_EQ(events(1), 1);
    EXPECT_EQ(ev(1, 1).value, 2);
}

TEST_F(StatusTest, Mode3InputsOneAfterTheOther)
{
    statusStation(3, 0);
    in(11, true);
    tick();
    tick();
    EXPECT_EQ(status(), 3);
    tick();
    in(12, true); // more than a second later
    tick();
    tick();
    EXPECT_EQ(status(), 2);
    ASSERT_EQ(events(1), 2);
    EXPECT_EQ(ev(1, 1).value, 2);
    EXPECT_EQ(ev(1, 2).value, 3);

    // Within one confirmation: the newer proposal replaces the pending one.
    in(11, false);
    passes(20, 10.0);
    in(12, false);
    tick();
    tick();
    EXPECT_EQ(status(), 0);
    ASSERT_EQ(events(1), 3);
    EXPECT_EQ(ev(1, 1).value, 0);
}

TEST_F(StatusTest, InactiveStationKeepsItsStatusAndAndon)
{
    StationConfig& c = statusStation(3, 2);
    c.active = false;
    in(11, true);
    in(13, true);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(andon(), 0);
    EXPECT_EQ(events(1), 0);
}

struct CtCase {
    bool a, b; // mode 3 inputs
    int to;
    bool cleared;
};

class AverageCycleTime : public StatusTest, public ::testing::WithParamInterface<CtCase> {};

TEST_P(AverageCycleTime, ClearedWhenTheStatusLeavesWork)
{
    statusStation(3, 0);
    state.liveOf(1).status = GetParam().to == 3 ? StationStatus::Failure : StationStatus::Work;
    eng->lastProposedStatus()[1] = state.liveOf(1).status;
    state.countersOf(1).averageCycleSeconds = 12.0f;
    in(11, GetParam().a);
    in(12, GetParam().b);
    tick();
    tick();
    ASSERT_EQ(status(), GetParam().to);
    EXPECT_EQ(state.countersOf(1).averageCycleSeconds, GetParam().cleared ? 0.0f : 12.0f);
}

INSTANTIATE_TEST_SUITE_P(To, AverageCycleTime,
                         ::testing::Values(CtCase{false, false, 0, true}, CtCase{false, true, 1, true},
                                           CtCase{true, true, 2, true}, CtCase{true, false, 3, false}));

TEST_F(StatusTest, AndonChangeLeavesTheCycleTime)
{
    statusStation(0, 1);
    state.countersOf(1).averageCycleSeconds = 12.0f;
    in(13, true);
    tick();
    tick();
    EXPECT_EQ(andon(), 1);
    EXPECT_EQ(state.countersOf(1).averageCycleSeconds, 12.0f);
}

} // namespace
