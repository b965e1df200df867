// The shift figures on hand-computed cases: the expected numbers are worked
// out in the comments beside them, never by calling the code under test.
#include "engine/shift_figures.h"
#include "support/date_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The cases name only the fields they set (designated initializers); GCC 12
// still warns about the ones left to their defaults.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace {

using namespace andon;

// Monday 2024-03-04; scheme 6-14-22. Stamps are made when a test runs:
// the date arithmetic's own constants are not ready during static start-up.
double at(int h, int m = 0, int s = 0) { return encodeDateTime(2024, 3, 4, h, m, s); }
ShiftWindow morning() { return {at(6), at(14)}; }
ShiftWindow afternoon() { return {at(14), at(22)}; }

struct Logged {
    double time;
    EventKind kind;
    int value = 0;
};

struct Seconds {
    int32_t plannedStop = 0, failure = 0, setup = 0, work = 0, microStop = 0, unexplained = 0;
};

struct Expected {
    std::optional<double> availability, performance, quality, oee;
    bool capped = false;
    std::optional<double> targetSoFar, shiftTarget, forecast, pace;
    int episodes = 0;
    std::optional<double> mttr, mtbf;
    CallFigures help{}, technical{};
    bool complete = true;
};

struct Case {
    const char* name;
    float ideal = 0.0f;
    int32_t partsPerCycle = 1;
    RateBase rateBase = RateBase::ThreeMinutes;
    StationMode mode = StationMode::Machine;
    Seconds seconds;
    int32_t cycles = 0;
    double parts = 0;
    int32_t rejects = 0;
    int32_t ratePerHour = 0;
    std::vector<Logged> events; // oldest first
    ShiftWindow window = morning();
    double now = at(10);
    Expected want;
};

void expectFigure(const char* what, const std::optional<double>& got, const std::optional<double>& want)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(got.has_value(), want.has_value()) << (got ? std::to_string(*got) : "unknown");
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-4 * std::max(1.0, std::abs(*want)));
    }
}

void expectCall(const char* what, const CallFigures& got, const CallFigures& want)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(got.count, want.count);
    EXPECT_NEAR(got.totalSeconds, want.totalSeconds, 1e-3);
    EXPECT_NEAR(got.longestSeconds, want.longestSeconds, 1e-3);
    expectFigure("open", got.openSeconds, want.openSeconds);
}

class ShiftFiguresTable : public ::testing::Test {
protected:
    ShiftFigures run(const Case& k)
    {
        std::memset(&config, 0, sizeof config);
        config.active = true;
        config.mode = k.mode;
        config.idealCycleSeconds = k.ideal;
        config.partsPerCycle = k.partsPerCycle;
        config.rateBase = k.rateBase;
        std::memset(counters.get(), 0, sizeof(StationCounters));
        CounterSetRecord& set = counters->set(CounterSet::Shift);
        set.secondsIn[index(TimeCategory::PlannedStop)] = k.seconds.plannedStop;
        set.secondsIn[index(TimeCategory::Failure)] = k.seconds.failure;
        set.secondsIn[index(TimeCategory::Setup)] = k.seconds.setup;
        set.secondsIn[index(TimeCategory::Work)] = k.seconds.work;
        set.secondsIn[index(TimeCategory::MicroStop)] = k.seconds.microStop;
        set.secondsIn[index(TimeCategory::Unexplained)] = k.seconds.unexplained;
        set.cycles = k.cycles;
        set.parts = static_cast<float>(k.parts);
        set.exactParts = k.parts;
        set.rejects = k.rejects;
        counters->ratePerHour = k.ratePerHour;
        // The log is newest first.
        int slot = static_cast<int>(k.events.size());
        for (const Logged& e : k.events) {
            EventEntry& entry = counters->events[slot--];
            entry.time = e.time;
            entry.kind = e.kind;
            entry.value = static_cast<uint8_t>(e.value);
        }
        return shiftFigures(config, *counters, k.window, k.now);
    }

    StationConfig config{};
    std::unique_ptr<StationCounters> counters = std::make_unique<StationCounters>();
};

constexpr int kFailure = static_cast<int>(StationStatus::Failure);
constexpr int kWork = static_cast<int>(StationStatus::Work);
constexpr int kHelp = static_cast<int>(AndonCall::Help);
constexpr int kTechnical = static_cast<int>(AndonCall::TechnicalHelp);
constexpr int kNoCall = static_cast<int>(AndonCall::None);

std::vector<Case> cases()
{
    return {
        // clang-format off
    // Counted 13800 s of 14400 (the board was off for 600 s).
    // Planned busy 13800 − 1800 = 12000; run 9000 + 600 = 9600.
    // A = 9600 / 12000 = 0.8; P = 2.0 × 4000 / 9600 = 0.833333; products 4000 × 2 = 8000,
    // Q = (8000 − 400) / 8000 = 0.95; OEE = 0.8 × 0.833333 × 0.95 = 0.633333.
    // Target so far 12000 / 2.0 × 2 = 12000; shift target (28800 − 1800) / 2.0 × 2 = 27000.
    // 4 h left: forecast 8000 + 1800 × 4 = 15200; pace (27000 − 8000) / 4 = 4750 per hour.
    // Failures 7:00–7:10 and 8:00–8:10: 2 episodes, MTTR 1200 / 2 = 600, MTBF 9600 / 2 = 4800.
    // Help 9:00–9:05 (300 s) and 9:32–9:40 (480 s); technical help 9:30–9:32 (120 s).
    {.name = "a shift with every category",
     .ideal = 2.0f,
     .partsPerCycle = 2,
     .seconds = {.plannedStop = 1800, .failure = 1200, .setup = 600, .work = 9000, .microStop = 600,
                 .unexplained = 600},
     .cycles = 4000,
     .parts = 8000,
     .rejects = 400,
     .ratePerHour = 1800,
     .events = {{at(5, 50), EventKind::StatusChange, kWork},
                {at(7), EventKind::StatusChange, kFailure},
                {at(7, 10), EventKind::StatusChange, kWork},
                {at(8), EventKind::StatusChange, kFailure},
                {at(8, 10), EventKind::StatusChange, kWork},
                {at(9), EventKind::Andon, kHelp},
                {at(9, 5), EventKind::Andon, kNoCall},
                {at(9, 30), EventKind::Andon, kTechnical},
                {at(9, 32), EventKind::Andon, kHelp},
                {at(9, 40), EventKind::Andon, kNoCall}},
     .want = {.availability = 0.8, .performance = 0.833333, .quality = 0.95, .oee = 0.633333,
              .targetSoFar = 12000, .shiftTarget = 27000, .forecast = 15200, .pace = 4750, .episodes = 2,
              .mttr = 600, .mtbf = 4800, .help = {2, 780, 480, {}}, .technical = {1, 120, 120, {}}}},

    // The same without an ideal cycle time: A and Q stay, the rest needs it.
    {.name = "no ideal cycle time",
     .seconds = {.plannedStop = 1800, .failure = 1200, .setup = 600, .work = 9000, .microStop = 600,
                 .unexplained = 600},
     .cycles = 4000,
     .parts = 4000,
     .rejects = 200,
     .ratePerHour = 1800,
     // Q = 3800 / 4000 = 0.95; forecast 4000 + 1800 × 4 = 11200. One failure counted
     // with no episode in the log: it began before it, so 1 episode, MTTR 1200, MTBF 9600.
     .want = {.availability = 0.8, .quality = 0.95, .forecast = 11200, .episodes = 1, .mttr = 1200,
              .mtbf = 9600}},

    // An event-only station has no ideal cycle time even when the record holds one.
    {.name = "event-only station",
     .ideal = 2.0f,
     .rateBase = RateBase::None,
     .mode = StationMode::EventsOnly,
     .seconds = {.work = 3600},
     // A = 3600 / 3600 = 1; no products: Q unknown; no rate: no forecast.
     .want = {.availability = 1.0}},

    // A 10 s machine entered as 30 s: 300 cycles in 3000 s run measure
    // 30 × 300 / 3000 = 300 %, shown as 100 % and flagged.
    // A = 3000 / 3600 = 0.833333; Q = 300 / 300 = 1; OEE = 0.833333 × 1 × 1.
    // Target so far 3600 / 30 = 120; shift target 28800 / 30 = 960; rate 360/h:
    // forecast 300 + 360 × 4 = 1740; pace (960 − 300) / 4 = 165.
    {.name = "ideal cycle time too long",
     .ideal = 30.0f,
     .seconds = {.work = 3000, .unexplained = 600},
     .cycles = 300,
     .parts = 300,
     .ratePerHour = 360,
     .want = {.availability = 0.833333, .performance = 1.0, .quality = 1.0, .oee = 0.833333, .capped = true,
              .targetSoFar = 120, .shiftTarget = 960, .forecast = 1740, .pace = 165}},

    // 8:00, all 7200 s counted in planned stop: no planned busy time, so no
    // factor and no target so far. Shift target (28800 − 7200) / 4 = 5400;
    // 6 h left: pace 5400 / 6 = 900; nothing made, rate 0: forecast 0.
    {.name = "all planned stop",
     .ideal = 4.0f,
     .seconds = {.plannedStop = 7200},
     .now = at(8),
     .want = {.shiftTarget = 5400, .forecast = 0, .pace = 900}},

    // 6:00:01, the shift set just cleared, the failure from 5:50 still on:
    // nothing counted yet, so no factor, no target so far and no MTTR, though
    // the episode is there. Shift target 28800 / 4 = 7200; 28799 s left:
    // pace 7200 × 3600 / 28799 = 900.0313.
    {.name = "the first second of a shift",
     .ideal = 4.0f,
     .events = {{at(5, 50), EventKind::StatusChange, kFailure}},
     .now = at(6, 0, 1),
     .want = {.shiftTarget = 7200, .forecast = 0, .pace = 900.0313, .episodes = 1}},

    // Failure from 13:55 and a help call from 13:50 carried over the change.
    // At 14:00, the morning: 300 s of failure, one episode, MTTR 300, MTBF
    // 27000 / 1 = 27000; the call: 600 s in the shift, open for 600 s.
    {.name = "a call open at the shift change, the shift that ends",
     .ideal = 2.0f,
     .seconds = {.plannedStop = 1500, .failure = 300, .work = 27000},
     .cycles = 13000,
     .parts = 13000,
     .events = {{at(13, 50), EventKind::Andon, kHelp}, {at(13, 55), EventKind::StatusChange, kFailure}},
     .now = at(14),
     // Busy 28800 − 1500 = 27300; A = 27000 / 27300 = 0.989011; P = 2 × 13000 / 27000 = 0.962963;
     // Q = 1; OEE = 0.989011 × 0.962963 = 0.952381. Target so far 27300 / 2 = 13650;
     // shift target (28800 − 1500) / 2 = 13650; no time left: forecast 13000, no pace.
     .want = {.availability = 0.989011, .performance = 0.962963, .quality = 1.0, .oee = 0.952381,
              .targetSoFar = 13650, .shiftTarget = 13650, .forecast = 13000, .episodes = 1, .mttr = 300,
              .mtbf = 27000, .help = {1, 600, 600, 600}}},
    // At 14:10 in the afternoon: the new shift set holds the 600 s of failure
    // since the change. A = 0 / 600 = 0; no run time: P unknown; no products:
    // Q unknown; no good product: OEE 0. Target so far 600 / 2 = 300; shift
    // target 28800 / 2 = 14400; 7 h 50 min = 28200 s left: pace 14400 × 3600 / 28200
    // = 1838.2979. The call: 1 in this shift, 600 s inside it, open 1200 s.
    // The failure episode counts here too: MTTR 600 / 1, MTBF 0 / 1.
    {.name = "a call open at the shift change, the shift that begins",
     .ideal = 2.0f,
     .seconds = {.failure = 600},
     .events = {{at(13, 50), EventKind::Andon, kHelp}, {at(13, 55), EventKind::StatusChange, kFailure}},
     .window = afternoon(),
     .now = at(14, 10),
     .want = {.availability = 0.0, .oee = 0.0, .targetSoFar = 300, .shiftTarget = 14400, .forecast = 0,
              .pace = 1838.2979, .episodes = 1, .mttr = 600, .mtbf = 0, .help = {1, 600, 600, 1200}}},

    // Wrapped registers read unsigned: rejects −1 are 4294967295, more than
    // the 100 products, so Q = 0 (never negative); cycles INT32_MIN are
    // 2147483648, P = 1 × 2147483648 / 3600 far above 100 %: capped.
    // A = 3600 / 3600 = 1; OEE 0 (no good product).
    {.name = "counter wrap",
     .ideal = 1.0f,
     .seconds = {.work = 3600},
     .cycles = std::numeric_limits<int32_t>::min(),
     .parts = 100,
     .rejects = -1,
     // Target so far 3600; shift target 28800; forecast 100; pace (28800 − 100) / 4 = 7175.
     .want = {.availability = 1.0, .performance = 1.0, .quality = 0.0, .oee = 0.0, .capped = true,
              .targetSoFar = 3600, .shiftTarget = 28800, .forecast = 100, .pace = 7175}},

    // The board restarted at 7:30 in a failure that went on (confirmed again
    // 2 s later) and with a help call nobody re-made: one failure episode,
    // 7:00–7:40; the call 7:10–7:30, 1200 s. A help call at 8:00 confirmed 20 s
    // after a second restart at 7:59:40 is a new call: 8:00–8:05, 300 s.
    // MTTR 2400 / 1; MTBF 6000 / 1.
    {.name = "restarts in a failure and in a call",
     .seconds = {.failure = 2400, .work = 6000},
     .events = {{at(7), EventKind::StatusChange, kFailure},
                {at(7, 10), EventKind::Andon, kHelp},
                {at(7, 30), EventKind::Restart},
                {at(7, 30, 2), EventKind::StatusChange, kFailure},
                {at(7, 40), EventKind::StatusChange, kWork},
                {at(7, 59, 40), EventKind::Restart},
                {at(8), EventKind::Andon, kHelp},
                {at(8, 5), EventKind::Andon, kNoCall}},
     // A = 6000 / 8400 = 0.714286.
     .want = {.availability = 0.714286, .forecast = 0, .episodes = 1, .mttr = 2400, .mtbf = 6000, .help = {2, 1500, 1200, {}}}},
        // clang-format on
    };
}

TEST_F(ShiftFiguresTable, HandComputedCases)
{
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        const ShiftFigures f = run(k);
        expectFigure("availability", f.availability, k.want.availability);
        expectFigure("performance", f.performance, k.want.performance);
        expectFigure("quality", f.quality, k.want.quality);
        expectFigure("oee", f.oee, k.want.oee);
        EXPECT_EQ(f.performanceCapped, k.want.capped);
        expectFigure("target so far", f.targetSoFar, k.want.targetSoFar);
        expectFigure("shift target", f.shiftTarget, k.want.shiftTarget);
        expectFigure("forecast", f.forecast, k.want.forecast);
        expectFigure("pace", f.paceNeededPerHour, k.want.pace);
        EXPECT_EQ(f.failureEpisodes, k.want.episodes);
        expectFigure("mttr", f.mttrSeconds, k.want.mttr);
        expectFigure("mtbf", f.mtbfSeconds, k.want.mtbf);
        expectCall("help", f.call(AndonCall::Help), k.want.help);
        expectCall("technical help", f.call(AndonCall::TechnicalHelp), k.want.technical);
        EXPECT_EQ(f.historyComplete, k.want.complete);
    }
}

// A log full of cycle messages no longer reaches back to the shift's start:
// the failure episodes are not known, and no MTTR is made up from what is left.
TEST_F(ShiftFiguresTable, LogThatNoLongerReachesTheShiftStartGivesNoMttr)
{
    Case k{.name = "full log", .seconds = {.failure = 600, .work = 3000}};
    for (int i = 0; i < kEvents; ++i)
        k.events.push_back({at(9) + i / 86400.0, EventKind::SwitchOn});
    ShiftFigures f = run(k);
    EXPECT_FALSE(f.historyComplete);
    EXPECT_FALSE(f.mttrSeconds);
    EXPECT_FALSE(f.mtbfSeconds);

    k.events.front().time = at(5, 59); // the oldest entry is older than the shift
    f = run(k);
    EXPECT_TRUE(f.historyComplete);
    EXPECT_EQ(f.mttrSeconds, 600.0); // the counted failure, one episode from before the log
}

} // namespace
