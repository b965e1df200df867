// The waking engine against the classic one: two engines over the same
// configuration and the same random input history, one passing every
// millisecond, the other only where its thread would wake (a changed input,
// a confirmation, a new second, while settling). Their records must agree
// after every step.
#include "common/engine_rig.h"
#include "common/station_mix.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {
using namespace andon;

struct Rig : EngineRig {
    bool changed = true;
    double lastPass = 0.0;
    long passes = 0;
};

// The random line, with short times so that four minutes see much of it, an
// event-only station and an inverted cycle input.
void configure(BoardState& st, std::minstd_rand& rng)
{
    st.config.returnSeconds = 60;
    randomStations(st, rng, MixTimes{.taktMin = 2, .taktMax = 8, .microStopMax = 6, .resumeMin = 5, .resumeMax = 40});
    st.station(11).mode = StationMode::EventsOnly;
    st.station(3).cycleInputInverted = true;
}

// Records that differ are reported with where they differ.
::testing::AssertionResult sameRecords(const BoardState& a, const BoardState& b, bool everything)
{
    for (int s = 1; s <= kStations; ++s) {
        const StationCounters& x = a.countersOf(s);
        const StationCounters& y = b.countersOf(s);
        if (std::memcmp(x.sets, y.sets, sizeof x.sets) != 0)
            return ::testing::AssertionFailure() << "counter sets of station " << s;
        if (x.lastCycleTime != y.lastCycleTime || x.workEndTime != y.workEndTime || x.statusSince != y.statusSince ||
            x.andonSince != y.andonSince || x.lastResetTime != y.lastResetTime ||
            x.averageCycleSeconds != y.averageCycleSeconds)
            return ::testing::AssertionFailure() << "stamps or cycle time of station " << s;
        if (std::memcmp(&x.events[1], &y.events[1], sizeof(EventEntry)) != 0)
            return ::testing::AssertionFailure() << "newest event of station " << s;
        const StationLive& p = a.liveOf(s);
        const StationLive& q = b.liveOf(s);
        if (p.status != q.status || p.andon != q.andon || p.redLamp != q.redLamp || p.yellowLamp != q.yellowLamp ||
            p.greenLamp != q.greenLamp)
            return ::testing::AssertionFailure() << "status, andon or lamps of station " << s;
    }
    const LiveState& l = a.live;
    const LiveState& m = b.live;
    if (l.stationDebounced != m.stationDebounced || l.stationCycleOn != m.stationCycleOn ||
        l.inputDebounced != m.inputDebounced)
        return ::testing::AssertionFailure() << "conditioned signals";
    if (l.selectedStation != m.selectedStation || l.requestedPage != m.requestedPage ||
        l.pageButtonStep != m.pageButtonStep || l.returnSecondsLeft != m.returnSecondsLeft)
        return ::testing::AssertionFailure() << "button navigation";
    if (everything && std::memcmp(&a.counters, &b.counters, sizeof a.counters) != 0)
        return ::testing::AssertionFailure() << "the whole counters record";
    return ::testing::AssertionSuccess();
}

class IdleEquivalence : public ::testing::TestWithParam<uint32_t> {};

TEST_P(IdleEquivalence, SkippingIdlePassesChangesNoRecord)
{
    std::minstd_rand rng(GetParam());
    ClockOverride clock(encodeDateTime(2025, 3, 3, 7, 58, 50));
    Rig classic, waking;
    configure(classic.state, rng);
    std::memcpy(&waking.state.config, &classic.state.config, sizeof(BoardConfig));
    waking.state.live = classic.state.live;
    const bool concentrator = GetParam() % 2 == 0;
    if (concentrator) {
        classic.engine.setInputModules(4);
        waking.engine.setInputModules(4);
    }
    waking.image.setPublishListener([&waking] { waking.changed = true; });

    auto chance = [&rng](unsigned perMillion) { return rng() % 1000000u < perMillion; };
    std::array<uint8_t, 11> groups{};
    const int kMs = 4 * 60 * 1000; // four minutes, across a second boundary every 1000 steps
    for (int t = 0; t < kMs; ++t) {
        clock.advanceMs(1);
        // Inputs change in bursts and stay still for long stretches, as on a line.
        bool any = false;
        for (int i = 1; i <= kInputs; ++i) {
            const unsigned rate = i <= 12 ? 600 : i <= 60 ? 60 : 300; // per million ms
            if (!chance(rate))
                continue;
            any = true;
            if (concentrator) {
                groups[static_cast<size_t>((i - 1) / 8 + 1)] ^= static_cast<uint8_t>(1u << ((i - 1) % 8));
            } else {
                for (Rig* r : {&classic, &waking}) {
                    RecordsLock lk(r->mutex);
                    auto& v = r->state.live.simulatedInputs[static_cast<size_t>(i)];
                    v = !v;
                }
                waking.changed = true;
            }
        }
        if (concentrator && (any || t == 500)) {
            classic.image.publish(groups);
            waking.image.publish(groups);
        }
        // The board's confirmation tick, then its wake-up.
        if (t % 500 == 499) {
            for (Rig* r : {&classic, &waking}) {
                RecordsLock lk(r->mutex);
                r->engine.confirmPending(lk);
            }
            waking.changed = true;
        }
        {
            RecordsLock lk(classic.mutex);
            classic.engine.pass(lk);
            ++classic.passes;
        }
        {
            RecordsLock lk(waking.mutex);
            const double now = currentTime();
            if (waking.changed || waking.engine.settling(lk) || secondOf(now) != secondOf(waking.lastPass)) {
                waking.engine.pass(lk);
                waking.changed = false;
                waking.lastPass = now;
                ++waking.passes;
            }
        }
        ASSERT_TRUE(sameRecords(classic.state, waking.state, t % 1000 == 999)) << "at " << t << " ms";
    }
    // The point of it all: most passes were not needed.
    EXPECT_LT(waking.passes * 4, classic.passes) << waking.passes << " of " << classic.passes;
}

INSTANTIATE_TEST_SUITE_P(Seeds, IdleEquivalence, ::testing::Values(11u, 12u, 2025u, 4096u));

} // namespace
