// The output rate per hour: products counted over each station's base period
// (3, 6 or 30 minutes), scaled to an hour, kept inside a ±3 % band, computed
// by the seconds ticker on the 181st, 361st and 1801st detected second.
#include "common/board_folder.h"

#include "board/board.h"

namespace {
using namespace andon;

class OutputRates : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        clock.set(encodeDateTime(2024, 3, 4, 10, 0, 0));
        RecordsLock lk = board.lock();
        BoardState& st = board.state(lk);
        st.clear();
        for (int s = 1; s <= kStations; ++s) {
            StationConfig& c = st.station(s);
            c.active = true;
            c.cycleInput = static_cast<uint16_t>(s);
            c.partsPerCycle = 1;
            st.liveOf(s).status = StationStatus::Work;
        }
    }
    // `n` counted cycles of `parts` each on station s, as the engine counts them.
    void count(int s, int n, int parts = 1)
    {
        RecordsLock lk = board.lock();
        board.state(lk).station(s).partsPerCycle = parts;
        for (int i = 0; i < n; ++i)
            board.engine().onCycleStart(lk, s);
    }
    void seconds(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.advanceSeconds(1);
            board.tick();
        }
    }
    void setStation(int s, RateBase base, int32_t previous)
    {
        RecordsLock lk = board.lock();
        board.state(lk).station(s).rateBase = base;
        board.state(lk).countersOf(s).ratePerHour = previous;
    }
    int32_t rate(int s)
    {
        RecordsLock lk = board.lock();
        return board.state(lk).countersOf(s).ratePerHour;
    }

    Board board{BoardOptions{.periodicSave = false, .confirmationTimer = false}};
};

TEST_F(OutputRates, TableOfPeriodsAndTheBand)
{
    const struct {
        RateBase base;
        int32_t previous;
        int parts;
        int32_t expected;
    } rows[] = {
        {RateBase::ThreeMinutes, 0, 12, 240},    // 12 in 3 minutes: 240 an hour
        {RateBase::ThirtyMinutes, 100, 49, 100}, // 98: inside the band
        {RateBase::ThirtyMinutes, 100, 50, 100},
        {RateBase::ThirtyMinutes, 100, 51, 100}, // 102: inside (edge 103)
        {RateBase::ThirtyMinutes, 100, 48, 96},  // outside: replaced
        {RateBase::ThirtyMinutes, 100, 52, 104},
        {RateBase::SixMinutes, 50, 0, 0},  // nothing counted: 0 is outside the band
        {RateBase::SixMinutes, 30, 3, 30}, // 30 exactly
    };
    int s = 0;
    for (const auto& r : rows) {
        ++s;
        setStation(s, r.base, r.previous);
        count(s, r.parts);
    }
    // Each base is checked when its timer has come round the first time.
    const struct {
        RateBase base;
        int untilSecond;
    } timers[] = {{RateBase::ThreeMinutes, 181}, {RateBase::SixMinutes, 361}, {RateBase::ThirtyMinutes, 1801}};
    int elapsed = 0;
    for (const auto& t : timers) {
        seconds(t.untilSecond - elapsed);
        elapsed = t.untilSecond;
        s = 0;
        for (const auto& r : rows) {
            ++s;
            if (r.base == t.base) {
                EXPECT_EQ(rate(s), r.expected) << "station " << s;
            }
        }
    }
}

TEST_F(OutputRates, EachBaseOnItsOwnTimerAndNoneNeverComputed)
{
    setStation(1, RateBase::ThreeMinutes, 0);
    setStation(2, RateBase::SixMinutes, 0);
    setStation(3, RateBase::None, 77);
    for (int s : {1, 2, 3})
        count(s, 6);
    seconds(180);
    EXPECT_EQ(rate(1), 0); // not yet: the 181st second
    seconds(1);
    EXPECT_EQ(rate(1), 120);
    EXPECT_EQ(rate(2), 0);
    seconds(180);
    EXPECT_EQ(rate(2), 60); // 6 parts in 6 minutes
    seconds(2000);
    EXPECT_EQ(rate(3), 77); // never computed
    RecordsLock lk = board.lock();
    EXPECT_EQ(board.engine().partsSinceRateUpdate(3), 6); // and never cleared
}

} // namespace
