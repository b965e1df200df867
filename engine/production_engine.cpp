#include "production_engine.h"

#include "clock.h"
#include "date_time.h"

#include <cmath>
#include <limits>

namespace andon {

namespace {
constexpr int kDebounce = 4;             // on after 5 consecutive passes
constexpr int kCountCap = 1 << 30;       // pass counters stop here instead of overflowing
constexpr int kCycleTimeWindow = 100000; // seconds; older last cycles measure nothing

inline void countUp(int32_t& c)
{
    if (c < kCountCap)
        ++c;
}

uint8_t roundPercent(float p)
{
    // Halves to even, as the bar bytes always were.
    const double r = std::nearbyint(static_cast<double>(p));
    if (!(r >= 0.0))
        return 0;
    return r > 255.0 ? 255 : static_cast<uint8_t>(r);
}

template <class F>
void forEachSet(StationCounters& c, F f)
{
    for (CounterSetRecord& set : c.sets)
        f(set);
}

void addSecond(StationCounters& c, TimeCategory cat)
{
    forEachSet(c, [cat](CounterSetRecord& set) { addWrapping(set.secondsIn[index(cat)], 1); });
}

// Whole seconds from a stamp to now: on the monotonic reading when the stamp
// was taken in this run, so that setting the clock moves no duration; on the
// wall clock for a stamp from an earlier run.
int elapsedSeconds(double stamp, int64_t stampMono, double now, int64_t monoNow)
{
    if (stampMono == ProductionEngine::kNoReading)
        return secondsBetween(stamp, now);
    const int64_t s = (monoNow - stampMono) / 1000;
    return s <= 0 ? 0 : s > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(s);
}
} // namespace

ProductionEngine::ProductionEngine(BoardState& state, EventLog& events, const InputImage& image)
    : state_(state), events_(events), image_(image)
{
}

void ProductionEngine::pollTick()
{
    for (int s = 1; s <= kStations; ++s)
        cycleTicks_[static_cast<size_t>(s)].fetch_add(1, std::memory_order_relaxed);
}

// ---- the engine pass ------------------------------------------------------------

void ProductionEngine::pass(const RecordsLock& lock)
{
    // Until the concentrator's first good frame its inputs are unknown: an
    // all-off image would fire edges (an inverted reset input, an inverted
    // cycle input) on every restart. Time is still accounted.
    const uint8_t modules = inputModules();
    if (modules == 0 || image_.hasFrame()) {
        readInputs(lock);
        debounce(lock);
        stampWorkEnd(lock);
        detectCycles(lock);
        proposeStatusAndAndon(lock);
    }
    const double now = currentTime();
    const bool newSecond = secondOf(now) != secondOf(lastSecondTime_);
    if (newSecond)
        onNewSecond(lock, now);
    settling_ = newSecond || debouncing();
}

bool ProductionEngine::debouncing() const
{
    const LiveState& live = state_.live;
    for (int s = 1; s <= kStations; ++s) {
        const auto i = static_cast<size_t>(s);
        if (delayedInput_[i] && !live.stationDebounced[i])
            return true;
    }
    for (int n = 1; n <= kInputs; ++n) {
        const auto i = static_cast<size_t>(n);
        if (rawInputs_[i] && !live.inputDebounced[i])
            return true;
    }
    return false;
}

void ProductionEngine::onNewSecond(const RecordsLock& lock, double now)
{
    lastSecondTime_ = now;
    for (int s = 1; s <= kStations; ++s) {
        const auto i = static_cast<size_t>(s);
        countUp(secondsOn_[i]);
        if (offDelayLeft_[i] > 0)
            --offDelayLeft_[i];
        if (blockSecondsLeft_[i] > 0) {
            --blockSecondsLeft_[i];
            secondsOn_[i] = 0;
        }
    }
    accountSecond(lock);
}

// ---- conditioning ---------------------------------------------------------------

void ProductionEngine::readInputs(const RecordsLock&)
{
    // The whole image is written every pass, inputs above the configured count
    // as off, so that the in-place inversion below cannot accumulate on them.
    const uint8_t modules = inputModules();
    if (modules == 0) {
        for (int i = 1; i <= kInputs; ++i)
            rawInputs_[static_cast<size_t>(i)] = state_.live.simulatedInputs[static_cast<size_t>(i)];
    } else {
        uint64_t bits = 0;
        if (modules <= 4) {
            bits = image_.inputs();
            if (modules < 4)
                bits &= (uint64_t{1} << (16u * modules)) - 1u;
        }
        for (int i = 1; i <= kInputs; ++i)
            rawInputs_[static_cast<size_t>(i)] = ((bits >> (i - 1)) & 1u) != 0;
    }
    rawInputs_[0] = false;

    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& c = state_.station(s);
        if (c.resetInputInverted && isInputNumber(c.resetInput))
            rawInputs_[c.resetInput] = !rawInputs_[c.resetInput];
    }

    for (int s = 1; s <= kStations; ++s) {
        const auto i = static_cast<size_t>(s);
        const StationConfig& c = state_.station(s);
        const bool on = input(c.cycleInput) != c.cycleInputInverted;
        cycleInputOn_[i] = on;
        if (on)
            offDelayLeft_[i] = c.offDelaySeconds;
        delayedInput_[i] = on || offDelayLeft_[i] > 0;
    }
}

void ProductionEngine::debounce(const RecordsLock& lock)
{
    LiveState& live = state_.live;
    for (int s = 1; s <= kStations; ++s) {
        const auto i = static_cast<size_t>(s);
        countUp(debouncePasses_[i]);
        if (delayedInput_[i]) {
            if (debouncePasses_[i] > kDebounce)
                live.stationDebounced[i] = true;
        } else {
            live.stationDebounced[i] = false;
            debouncePasses_[i] = 0;
        }
    }
    for (int n = 1; n <= kInputs; ++n) {
        const auto i = static_cast<size_t>(n);
        countUp(inputDebouncePasses_[i]);
        if (!rawInputs_[i]) {
            live.inputDebounced[i] = false;
            inputDebouncePasses_[i] = 0;
        } else if (inputDebouncePasses_[i] > kDebounce && !live.inputDebounced[i]) {
            live.inputDebounced[i] = true;
            onInputRise(lock, n, currentTime());
        }
    }
}

void ProductionEngine::onInputRise(const RecordsLock& lock, int input, double now)
{
    for (int s = 1; s <= kStations; ++s) {
        if (state_.station(s).resetInput == input) {
            resetCounterSet(lock, s, CounterSet::Resettable);
            events_.add(lock, s, EventKind::CounterReset);
            state_.countersOf(s).lastResetTime = now;
        }
    }
    for (int s = 1; s <= kStations; ++s) {
        if (state_.station(s).rejectInput == input) {
            StationCounters& c = state_.countersOf(s);
            for (CounterSet k : {CounterSet::Total, CounterSet::Shift, CounterSet::Resettable})
                addWrapping(c.set(k).rejects, 1);
        }
    }
    if (state_.live.buttonNavigation) {
        for (int s = 1; s <= kStations; ++s) {
            if (state_.station(s).pageButtonInput == input)
                onPageButton(s);
        }
    }
}

void ProductionEngine::onPageButton(int s)
{
    // Each press steps detail -> events -> wall and restarts the return timer.
    LiveState& g = state_.live;
    if (g.selectedStation != s)
        g.pageButtonStep = 0;
    if (g.pageButtonStep == 0) {
        g.selectedStation = static_cast<uint8_t>(s);
        if (state_.station(s).mode == StationMode::Machine) {
            g.requestedPage = Page::Detail;
            g.pageButtonStep = 1;
        } else {
            g.requestedPage = Page::Events;
            g.pageButtonStep = 2;
        }
        g.returnSecondsLeft = state_.config.returnSeconds;
    } else if (g.pageButtonStep == 1) {
        g.requestedPage = Page::Events;
        g.pageButtonStep = 2;
        g.returnSecondsLeft = state_.config.returnSeconds;
    } else if (g.pageButtonStep == 2) {
        g.requestedPage = Page::Wall;
        g.pageButtonStep = 0;
        g.returnSecondsLeft = 0;
    }
}

void ProductionEngine::detectCycles(const RecordsLock& lock)
{
    LiveState& live = state_.live;
    for (int s = 1; s <= kStations; ++s) {
        const auto i = static_cast<size_t>(s);
        if (blockSecondsLeft_[i] != 0)
            continue;
        if (live.stationDebounced[i]) {
            if (secondsOn_[i] >= state_.station(s).onDelaySeconds) {
                if (!live.stationCycleOn[i])
                    onCycleStart(lock, s);
                live.stationCycleOn[i] = true;
            }
        } else {
            if (live.stationCycleOn[i]) {
                blockSecondsLeft_[i] = state_.station(s).blockSeconds;
                onCycleEnd(lock, s);
            }
            live.stationCycleOn[i] = false;
            secondsOn_[i] = 0;
        }
    }
}

// ---- status and andon -------------------------------------------------------------

std::optional<StationStatus> statusFromInputs(StatusMode mode, bool inputA, bool inputB)
{
    using enum StationStatus;
    switch (mode) {
    case StatusMode::WorkInput: return inputA ? Work : PlannedStop;
    case StatusMode::FailureInput: return inputA ? Failure : Work; // input A reports the failure
    case StatusMode::TwoInputs: return inputA ? (inputB ? Setup : Work) : (inputB ? Failure : PlannedStop);
    default: return std::nullopt;
    }
}

std::optional<AndonCall> andonFromInputs(AndonMode mode, bool inputA, bool inputB)
{
    using enum AndonCall;
    switch (mode) {
    case AndonMode::OneInput: return inputA ? Help : None;
    case AndonMode::TwoInputs: return (inputA && !inputB) ? TechnicalHelp : (!inputA && inputB) ? Help : None;
    default: return std::nullopt;
    }
}

namespace {
// A new proposal waits two confirmation ticks. Neither the code proposed last
// nor the current one is proposed again.
template <class Code>
void propose(PendingChange<Code>& change, Code& lastProposed, Code code, bool inputA, bool inputB, Code current)
{
    if (lastProposed == code || current == code)
        return;
    change.code = code;
    change.ticksLeft = 2;
    change.inputA = inputA;
    change.inputB = inputB;
    lastProposed = code;
    change.pending = true;
}

// One confirmation tick of a pending change. True when the change stands:
// the inputs read now are those seen at the proposal. A change whose inputs
// moved is dropped, and the last proposal falls back to the current code so
// that the next pass proposes afresh.
template <class Code>
bool confirmTick(PendingChange<Code>& change, bool inputA, bool inputB, Code& lastProposed, Code current)
{
    if (!change.pending)
        return false;
    if (change.ticksLeft > 0)
        --change.ticksLeft;
    if (change.ticksLeft > 0)
        return false;
    change.pending = false;
    if (inputA == change.inputA && inputB == change.inputB)
        return true;
    change.ticksLeft = 0;
    lastProposed = current;
    return false;
}
} // namespace

void ProductionEngine::proposeStatusAndAndon(const RecordsLock&)
{
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        const StationConfig& config = state_.station(station);
        if (!config.active)
            continue;
        const StationLive& live = state_.liveOf(station);

        const bool statusA = input(config.statusInputA);
        const bool statusB = input(config.statusInputB);
        if (const auto status = statusFromInputs(config.statusMode, statusA, statusB))
            propose(pendingStatus_[at], lastProposedStatus_[at], *status, statusA, statusB, live.status);

        const bool andonA = input(config.andonInputA);
        const bool andonB = input(config.andonInputB);
        if (const auto call = andonFromInputs(config.andonMode, andonA, andonB))
            propose(pendingAndon_[at], lastProposedAndon_[at], *call, andonA, andonB, live.andon);
    }
}

void ProductionEngine::confirmPending(const RecordsLock& lock)
{
    const double now = currentTime();
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        const StationConfig& config = state_.station(station);
        StationLive& live = state_.liveOf(station);
        StationCounters& counters = state_.countersOf(station);

        const PendingChange<StationStatus>& status = pendingStatus_[at];
        if (confirmTick(pendingStatus_[at], input(config.statusInputA), input(config.statusInputB),
                        lastProposedStatus_[at], live.status)) {
            live.status = status.code;
            counters.statusSince = now;
            events_.add(lock, station, EventKind::StatusChange, index(status.code));
            if (live.status != StationStatus::Work)
                counters.averageCycleSeconds = 0.0f;
        }

        const PendingChange<AndonCall>& andon = pendingAndon_[at];
        if (confirmTick(pendingAndon_[at], input(config.andonInputA), input(config.andonInputB),
                        lastProposedAndon_[at], live.andon)) {
            live.andon = andon.code;
            counters.andonSince = now;
            events_.add(lock, station, EventKind::Andon, index(andon.code));
        }
    }
}

// ---- counting -----------------------------------------------------------------------

void ProductionEngine::onCycleStart(const RecordsLock& lock, int s)
{
    if (!isStation(s))
        return;
    const auto i = static_cast<size_t>(s);
    if (state_.liveOf(s).status != StationStatus::Work)
        return;
    const StationConfig& c = state_.station(s);
    StationCounters& cnt = state_.countersOf(s);
    const double now = currentTime();
    const int64_t mono = monotonicMs();

    if (c.timeMode == TimeMode::TaktPerCycle)
        taktSecondsLeft_[i] = c.taktSeconds + 1;
    const int32_t q = c.partsPerCycle == 0 ? 1 : c.partsPerCycle;
    forEachSet(cnt, [q](CounterSetRecord& set) {
        addWrapping(set.cycles, 1);
        addParts(set, q);
    });
    addWrapping(partsSinceRate_[i], q);

    // Take the ticks and clear them in one step so a tick raised meanwhile
    // belongs to the next interval.
    const int32_t ticks = cycleTicks_[i].exchange(0, std::memory_order_relaxed);
    if (c.cycleTimeMode == 0 && elapsedSeconds(cnt.lastCycleTime, lastCycleMono_[i], now, mono) < kCycleTimeWindow)
        updateCycleTime(s, ticks);

    if (c.resumeMessage && c.resumeSeconds != 0) {
        const bool fromCycle = c.timeMode != TimeMode::WhileInputOn;
        const double t0 = fromCycle ? cnt.lastCycleTime : cnt.workEndTime;
        const int64_t t0Mono = fromCycle ? lastCycleMono_[i] : workEndMono_[i];
        // A zero stamp means the work never ended: there is no stop to report.
        const int d = elapsedSeconds(t0, t0Mono, now, mono);
        if (t0 != 0.0 && d >= c.resumeSeconds)
            events_.add(lock, s, EventKind::Resume, d);
    }
    if (c.switchOnMessage)
        events_.add(lock, s, EventKind::SwitchOn);
    cnt.lastCycleTime = now;
    lastCycleMono_[i] = mono;
}

void ProductionEngine::onCycleEnd(const RecordsLock& lock, int s)
{
    if (isStation(s) && state_.station(s).switchOffMessage)
        events_.add(lock, s, EventKind::SwitchOff);
}

void ProductionEngine::updateCycleTime(int s, int32_t ticks)
{
    // The average of the last three non-zero intervals, in seconds.
    auto& h = recentCycleTicks_[static_cast<size_t>(s)];
    h[0] = h[1];
    h[1] = h[2];
    h[2] = ticks;
    int n = 0;
    int64_t sum = 0;
    for (int32_t t : h) {
        if (t != 0) {
            ++n;
            sum += t;
        }
    }
    if (n > 0)
        state_.countersOf(s).averageCycleSeconds = static_cast<float>(sum) / static_cast<float>(n) / 10.0f;
}

void ProductionEngine::stampWorkEnd(const RecordsLock&)
{
    double now = 0.0;
    for (int s = 1; s <= kStations; ++s) {
        const auto i = static_cast<size_t>(s);
        if (working_[i]) {
            wasWorking_[i] = true;
        } else if (wasWorking_[i]) {
            if (now == 0.0)
                now = currentTime();
            state_.countersOf(s).workEndTime = now;
            workEndMono_[i] = monotonicMs();
            wasWorking_[i] = false;
        }
    }
}

void ProductionEngine::accountSecond(const RecordsLock&)
{
    const double now = currentTime();
    const int64_t mono = monotonicMs();
    for (int s = 1; s <= kStations; ++s) {
        const auto i = static_cast<size_t>(s);
        const StationConfig& c = state_.station(s);
        StationCounters& cnt = state_.countersOf(s);
        StationLive& v = state_.liveOf(s);

        const uint8_t st = static_cast<uint8_t>(v.status);
        if (v.status != StationStatus::Work) {
            if (st < 8)
                forEachSet(cnt, [st](CounterSetRecord& set) { addWrapping(set.secondsIn[st], 1); });
            v.redLamp = true;
            v.yellowLamp = false;
            v.greenLamp = false;
            continue;
        }

        const int m = c.microStopSeconds == 0 ? 1 : c.microStopSeconds;
        const bool recent = cnt.workEndTime != 0.0 && elapsedSeconds(cnt.workEndTime, workEndMono_[i], now, mono) < m;

        v.greenLamp = working_[i];
        v.yellowLamp = !working_[i] && recent;
        v.redLamp = !v.greenLamp && !v.yellowLamp;

        if (c.timeMode == TimeMode::WhileInputOn) {
            if (state_.live.stationCycleOn[i])
                addSecond(cnt, TimeCategory::Work);
            working_[i] = state_.live.stationCycleOn[i];
        } else if (c.timeMode == TimeMode::TaktPerCycle) {
            if (taktSecondsLeft_[i] > 0)
                --taktSecondsLeft_[i];
            if (taktSecondsLeft_[i] != 0)
                addSecond(cnt, TimeCategory::Work);
            working_[i] = taktSecondsLeft_[i] != 0;
        }

        bool micro = false;
        if (!working_[i] && recent) {
            addSecond(cnt, TimeCategory::MicroStop);
            micro = true;
        }
        if (!working_[i] && !micro)
            addSecond(cnt, TimeCategory::Unexplained);
    }
}

void ProductionEngine::resetCounterSet(const RecordsLock&, int s, CounterSet which)
{
    const int k = index(which);
    if (!isStation(s) || k < 0 || k >= kCounterSets)
        return;
    CounterSetRecord& set = state_.countersOf(s).sets[k];
    set.cycles = 0;
    set.parts = 0.0f;
    set.exactParts = 0.0;
    set.rejects = 0;
    for (int32_t& t : set.secondsIn)
        t = 0;
}

void ProductionEngine::closeHourBar(const RecordsLock& lock, int s)
{
    if (!isStation(s))
        return;
    StationCounters& cnt = state_.countersOf(s);
    for (int i = 0; i < kHourBars - 1; ++i)
        cnt.hourBars[i] = cnt.hourBars[i + 1];
    StationLive& live = state_.liveOf(s);
    computeStatusShares(cnt, live);
    const auto& p = live.shares[static_cast<size_t>(index(CounterSet::Hour))].percent;
    HourBar b{};
    b.hour = static_cast<uint8_t>(hourOf(currentTime()));
    b.plannedStopPercent = roundPercent(p[0]);
    b.failurePercent = roundPercent(p[1]);
    b.setupPercent = roundPercent(p[2]);
    b.workPercent = roundPercent(p[3]);
    cnt.hourBars[kHourBars - 1] = b;
    resetCounterSet(lock, s, CounterSet::Hour);
}

int32_t ProductionEngine::takePartsSinceRateUpdate(const RecordsLock&, int s)
{
    if (!isStation(s))
        return 0;
    const auto i = static_cast<size_t>(s);
    const int32_t n = partsSinceRate_[i];
    partsSinceRate_[i] = 0;
    return n;
}

} // namespace andon
