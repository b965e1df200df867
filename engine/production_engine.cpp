/*
 * Turns the input image into station signals and counts. Each pass reads the raw or simulated
 * inputs, inverts and delays them, debounces them, finds cycle edges and proposes status and andon
 * changes; once per wall-clock second it accounts the second into the counter sets and sets the
 * lamps. Proposals stand only once confirmPending has checked them against the inputs and logged
 * the change. Station loops run from 1, and each method takes the records lock. pollTick only
 * bumps atomic per-station counters, which onCycleStart takes as the interval since the last
 * cycle.
 */
#include "engine/production_engine.h"

#include "engine/button_navigation.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace andon {

namespace {
constexpr int kDebounce = 4;             // on after 5 consecutive passes
constexpr int kCountCap = 1 << 30;       // pass counters stop here instead of overflowing
constexpr int kCycleTimeWindow = 100000; // seconds; older last cycles measure nothing

inline void countUp(int32_t& counter)
{
    if (counter < kCountCap)
        ++counter;
}

// std::nearbyint follows the current rounding mode, to nearest even by default: 12.5 gives 12 and
// 13.5 gives 14. NaN and negatives fail the test below and give 0; anything above 255 gives 255.
uint8_t roundPercent(float percent)
{
    // Halves to even, as the bar bytes always were.
    const double rounded = std::nearbyint(static_cast<double>(percent));
    if (!(rounded >= 0.0))
        return 0;
    return rounded > 255.0 ? 255 : static_cast<uint8_t>(rounded);
}

// Visits every counter set of a station, so one cycle, part or second is counted in all of them
// alike.
template <class Visit>
void forEachSet(StationCounters& counters, Visit visit)
{
    for (CounterSetRecord& set : counters.sets)
        visit(set);
}

void addSecond(StationCounters& counters, TimeCategory category)
{
    forEachSet(counters, [category](CounterSetRecord& set) { addWrapping(set.secondsIn[index(category)], 1); });
}

// Whole seconds from a stamp to now: on the monotonic reading when the stamp
// was taken in this run, so that setting the clock moves no duration; on the
// wall clock for a stamp from an earlier run.
int elapsedSeconds(double stamp, int64_t stampMono, double now, int64_t monoNow)
{
    if (stampMono == ProductionEngine::kNoReading)
        return secondsBetween(stamp, now);
    // Monotonic milliseconds truncated to whole seconds; an equal or backward reading gives 0, and
    // a span past int's range is clamped.
    const int64_t seconds = (monoNow - stampMono) / 1000;
    return seconds <= 0                                ? 0
           : seconds > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                       : static_cast<int>(seconds);
}
} // namespace

// Keeps references only: the state, the log and the image must outlive the engine.
ProductionEngine::ProductionEngine(BoardState& state, EventLog& events, const InputImage& image)
    : state_(state), events_(events), image_(image)
{
}

// Relaxed atomics are enough, since only the count matters and onCycleStart takes it with an
// exchange. updateCycleTime divides ticks by ten to get seconds, so each tick stands for a tenth
// of a second.
void ProductionEngine::pollTick()
{
    for (int station = 1; station <= kStations; ++station)
        cycleTicks_[static_cast<size_t>(station)].fetch_add(1, std::memory_order_relaxed);
}

// ---- the engine pass ------------------------------------------------------------

void ProductionEngine::pass(const RecordsLock& lock)
{
    // Until the concentrator's first good frame its inputs are unknown: an
    // all-off image would fire edges (an inverted reset input, an inverted
    // cycle input) on every restart. Time is still accounted.
    const uint8_t modules = inputModules();
    // With no modules configured the simulated inputs are read, and these need no frame.
    if (modules == 0 || image_.hasFrame()) {
        readInputs(lock);
        debounce(lock);
        stampWorkEnd(lock);
        detectCycles(lock);
        proposeStatusAndAndon(lock);
    }
    const double now = currentTime();
    // Accounting runs once for each change in the wall clock's whole second, however many passes
    // fall within it.
    const bool newSecond = secondOf(now) != secondOf(lastSecondTime_);
    if (newSecond)
        onNewSecond(lock, now);
    settling_ = newSecond || debouncing();
}

// True while a delayed station input or a raw input is on but its debounced copy is still off. A
// fall clears the copy at once, so only rises are ever pending.
bool ProductionEngine::debouncing() const
{
    const LiveState& live = state_.live;
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        if (delayedInput_[at] && !live.stationDebounced[at])
            return true;
    }
    for (int number = 1; number <= kInputs; ++number) {
        const auto at = static_cast<size_t>(number);
        if (rawInputs_[at] && !live.inputDebounced[at])
            return true;
    }
    return false;
}

void ProductionEngine::onNewSecond(const RecordsLock& lock, double now)
{
    lastSecondTime_ = now;
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        // secondsOn_ counts the seconds since the debounced input came on, because detectCycles
        // clears it while the input is off. It is held at 0 while a block runs, so the on-delay
        // only starts after the block.
        countUp(secondsOn_[at]);
        // offDelayLeft_ is reloaded on every pass the cycle input is on, and it counts down here
        // after the input drops.
        if (offDelayLeft_[at] > 0)
            --offDelayLeft_[at];
        if (blockSecondsLeft_[at] > 0) {
            --blockSecondsLeft_[at];
            secondsOn_[at] = 0;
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
        for (int number = 1; number <= kInputs; ++number)
            rawInputs_[static_cast<size_t>(number)] = state_.live.simulatedInputs[static_cast<size_t>(number)];
    } else {
        uint64_t bits = 0;
        // More than four modules leave every input off. Fewer modules mask off the bits beyond 16
        // per module: with two, inputs 33..64 read off.
        if (modules <= 4) {
            bits = image_.inputs();
            if (modules < 4)
                bits &= (uint64_t{1} << (16u * modules)) - 1u;
        }
        for (int number = 1; number <= kInputs; ++number)
            rawInputs_[static_cast<size_t>(number)] = ((bits >> (number - 1)) & 1u) != 0;
    }
    // Input number 0 always reads off.
    rawInputs_[0] = false;

    for (int station = 1; station <= kStations; ++station) {
        const StationConfig& config = state_.station(station);
        // Inverted in the image itself, so every later reader, the reset debounce included, sees
        // the inverted level.
        if (config.resetInputInverted && isInputNumber(config.resetInput))
            rawInputs_[config.resetInput] = !rawInputs_[config.resetInput];
    }

    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        const StationConfig& config = state_.station(station);
        const bool on = input(config.cycleInput) != config.cycleInputInverted;
        cycleInputOn_[at] = on;
        // With offDelaySeconds 3, the delayed input stays on for three new seconds after the cycle
        // input drops, which bridges short gaps.
        if (on)
            offDelayLeft_[at] = config.offDelaySeconds;
        delayedInput_[at] = on || offDelayLeft_[at] > 0;
    }
}

void ProductionEngine::debounce(const RecordsLock& lock)
{
    LiveState& live = state_.live;
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        // Counts consecutive passes with the delayed input on. One off pass clears both the flag
        // and the count.
        countUp(debouncePasses_[at]);
        if (delayedInput_[at]) {
            if (debouncePasses_[at] > kDebounce)
                live.stationDebounced[at] = true;
        } else {
            live.stationDebounced[at] = false;
            debouncePasses_[at] = 0;
        }
    }
    for (int number = 1; number <= kInputs; ++number) {
        const auto at = static_cast<size_t>(number);
        countUp(inputDebouncePasses_[at]);
        if (!rawInputs_[at]) {
            live.inputDebounced[at] = false;
            inputDebouncePasses_[at] = 0;
        } else if (inputDebouncePasses_[at] > kDebounce && !live.inputDebounced[at]) {
            live.inputDebounced[at] = true;
            onInputRise(lock, number, currentTime());
        }
    }
}

// One input may serve several roles and stations. Each station that uses it as its reset input
// gets its resettable set cleared and a reset event. Each that uses it as its reject input counts
// a reject in the total, shift and resettable sets, but not the hour set. Each that uses it as its
// page-button input steps the pages.
void ProductionEngine::onInputRise(const RecordsLock& lock, int input, double now)
{
    for (int station = 1; station <= kStations; ++station) {
        if (state_.station(station).resetInput == input) {
            resetCounterSet(lock, station, CounterSet::Resettable);
            events_.add(lock, station, EventKind::CounterReset);
            state_.countersOf(station).lastResetTime = now;
        }
    }
    for (int station = 1; station <= kStations; ++station) {
        if (state_.station(station).rejectInput == input) {
            StationCounters& counters = state_.countersOf(station);
            for (CounterSet set : {CounterSet::Total, CounterSet::Shift, CounterSet::Resettable})
                addWrapping(counters.set(set).rejects, 1);
            ++state_.live.shownChanges;
        }
    }
    ButtonNavigation navigation(state_.live);
    for (int station = 1; station <= kStations; ++station) {
        const StationConfig& config = state_.station(station);
        if (config.pageButtonInput == input)
            navigation.pageButtonPressed(lock, station, config.mode, state_.config.returnSeconds);
    }
}

void ProductionEngine::detectCycles(const RecordsLock& lock)
{
    LiveState& live = state_.live;
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        // While a block runs after a cycle end, no new cycle starts and secondsOn_ stays 0.
        if (blockSecondsLeft_[at] != 0)
            continue;
        if (live.stationDebounced[at]) {
            // A cycle starts only once the debounced input has been on for the station's on-delay
            // in whole seconds; onCycleStart runs once, on the rising edge.
            if (secondsOn_[at] >= state_.station(station).onDelaySeconds) {
                if (!live.stationCycleOn[at]) {
                    ++live.shownChanges; // the panel's cycle lamp, an event-only panel's colour
                    onCycleStart(lock, station);
                }
                live.stationCycleOn[at] = true;
            }
        } else {
            if (live.stationCycleOn[at]) {
                ++live.shownChanges;
                // The falling edge starts the block, which onNewSecond counts down.
                blockSecondsLeft_[at] = state_.station(station).blockSeconds;
                onCycleEnd(lock, station);
            }
            live.stationCycleOn[at] = false;
            secondsOn_[at] = 0;
        }
    }
}

// ---- status and andon -------------------------------------------------------------

std::optional<StationStatus> statusFromInputs(StatusMode mode, bool inputA, bool inputB)
{
    using enum StationStatus;
    // WorkInput reads A as work, otherwise planned stop. FailureInput reads A as failure,
    // otherwise work. TwoInputs gives setup for A and B, work for A alone, failure for B alone and
    // planned stop for neither. Any other mode gives none and proposes nothing.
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
    // A alone calls technical help and B alone calls help; both or neither make no call.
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
    // Skipping the code proposed last keeps a steady input from restarting its own wait on every
    // pass.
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
    // With ticksLeft 2, the first tick only counts down to 1. The second reaches 0 and compares
    // the inputs then with those stored by propose.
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
    // Resetting the last proposal lets propose accept the same code again once the inputs return
    // to it.
    lastProposed = current;
    return false;
}
} // namespace

void ProductionEngine::proposeStatusAndAndon(const RecordsLock&)
{
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        const StationConfig& config = state_.station(station);
        // Inactive stations get no proposals, so confirmPending finds nothing pending for them.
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
        // status and andon refer to the pending entries. confirmTick changes only their counter
        // and flag, so code still holds the confirmed value.
        if (confirmTick(pendingStatus_[at], input(config.statusInputA), input(config.statusInputB),
                        lastProposedStatus_[at], live.status)) {
            live.status = status.code;
            counters.statusSince = now;
            events_.add(lock, station, EventKind::StatusChange, index(status.code));
            // The average cycle time holds only while working; any other status clears it.
            if (live.status != StationStatus::Work)
                counters.averageCycleSeconds = 0.0f;
        }

        const PendingChange<AndonCall>& andon = pendingAndon_[at];
        if (confirmTick(pendingAndon_[at], input(config.andonInputA), input(config.andonInputB), lastProposedAndon_[at],
                        live.andon)) {
            live.andon = andon.code;
            counters.andonSince = now;
            events_.add(lock, station, EventKind::Andon, index(andon.code));
        }
    }
}

// ---- counting -----------------------------------------------------------------------

void ProductionEngine::onCycleStart(const RecordsLock& lock, int station)
{
    if (!isStation(station))
        return;
    const auto at = static_cast<size_t>(station);
    // Outside Work the edge is dropped whole and its ticks keep accumulating, so the next measured
    // interval also spans the ignored cycle.
    if (state_.liveOf(station).status != StationStatus::Work)
        return;
    const StationConfig& config = state_.station(station);
    StationCounters& counters = state_.countersOf(station);
    const double now = currentTime();
    const int64_t mono = monotonicMs();

    if (config.timeMode == TimeMode::TaktPerCycle)
        taktSecondsLeft_[at] = config.taktSeconds + 1;
    const int32_t parts = config.partsPerCycle == 0 ? 1 : config.partsPerCycle;
    forEachSet(counters, [parts](CounterSetRecord& set) {
        addWrapping(set.cycles, 1);
        addParts(set, parts);
    });
    addWrapping(partsSinceRate_[at], parts);

    // Take the ticks and clear them in one step so a tick raised meanwhile
    // belongs to the next interval.
    const int32_t ticks = cycleTicks_[at].exchange(0, std::memory_order_relaxed);
    // Only cycle-time mode 0 averages. An interval whose last cycle lies kCycleTimeWindow seconds
    // or more back is not measured, and the exchange above has already dropped its ticks.
    if (config.cycleTimeMode == 0 &&
        elapsedSeconds(counters.lastCycleTime, lastCycleMono_[at], now, mono) < kCycleTimeWindow)
        updateCycleTime(station, ticks);

    if (config.resumeMessage && config.resumeSeconds != 0) {
        const bool fromCycle = config.timeMode != TimeMode::WhileInputOn;
        // The stop began at the last cycle, or at the work end in WhileInputOn mode; the event
        // carries the stop's length in seconds.
        const double stopStart = fromCycle ? counters.lastCycleTime : counters.workEndTime;
        const int64_t stopStartMono = fromCycle ? lastCycleMono_[at] : workEndMono_[at];
        // A zero stamp means the work never ended: there is no stop to report.
        const int stopSeconds = elapsedSeconds(stopStart, stopStartMono, now, mono);
        if (stopStart != 0.0 && stopSeconds >= config.resumeSeconds)
            events_.add(lock, station, EventKind::Resume, stopSeconds);
    }
    if (config.switchOnMessage)
        events_.add(lock, station, EventKind::SwitchOn);
    // Stamped after the resume check, because that check needs the previous cycle's stamp.
    counters.lastCycleTime = now;
    lastCycleMono_[at] = mono;
}

void ProductionEngine::onCycleEnd(const RecordsLock& lock, int station)
{
    if (isStation(station) && state_.station(station).switchOffMessage)
        events_.add(lock, station, EventKind::SwitchOff);
}

void ProductionEngine::updateCycleTime(int station, int32_t ticks)
{
    // The average of the last three non-zero intervals, in seconds.
    auto& recent = recentCycleTicks_[static_cast<size_t>(station)];
    // Keeps the last three intervals and drops the oldest; zero intervals are left out of the
    // average. Ticks of 100, 120 and 0 give 220 / 2 / 10 = 11 seconds.
    recent[0] = recent[1];
    recent[1] = recent[2];
    recent[2] = ticks;
    int counted = 0;
    int64_t sum = 0;
    for (int32_t interval : recent) {
        if (interval != 0) {
            ++counted;
            sum += interval;
        }
    }
    if (counted > 0)
        state_.countersOf(station).averageCycleSeconds = static_cast<float>(sum) / static_cast<float>(counted) / 10.0f;
}

void ProductionEngine::stampWorkEnd(const RecordsLock&)
{
    double now = 0.0;
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        // working_ comes from accountSecond. The first pass after it falls stamps the work end
        // once, and the clock is read only if some station needs it.
        if (working_[at]) {
            wasWorking_[at] = true;
        } else if (wasWorking_[at]) {
            if (now == 0.0)
                now = currentTime();
            state_.countersOf(station).workEndTime = now;
            workEndMono_[at] = monotonicMs();
            wasWorking_[at] = false;
        }
    }
}

void ProductionEngine::accountSecond(const RecordsLock&)
{
    const double now = currentTime();
    const int64_t mono = monotonicMs();
    for (int station = 1; station <= kStations; ++station) {
        const auto at = static_cast<size_t>(station);
        const StationConfig& config = state_.station(station);
        StationCounters& counters = state_.countersOf(station);
        StationLive& stationLive = state_.liveOf(station);

        const uint8_t statusIndex = static_cast<uint8_t>(stationLive.status);
        // Any status but Work counts its seconds in that status's category and lights the red lamp
        // alone.
        if (stationLive.status != StationStatus::Work) {
            if (statusIndex < 8)
                forEachSet(counters,
                           [statusIndex](CounterSetRecord& set) { addWrapping(set.secondsIn[statusIndex], 1); });
            stationLive.redLamp = true;
            stationLive.yellowLamp = false;
            stationLive.greenLamp = false;
            continue;
        }

        // A micro-stop limit of 0 means 1 second. With a limit of 5, a work end 3 seconds back is
        // still recent: it lights yellow and counts as a micro-stop.
        const int microStopLimit = config.microStopSeconds == 0 ? 1 : config.microStopSeconds;
        const bool recent = counters.workEndTime != 0.0 &&
                            elapsedSeconds(counters.workEndTime, workEndMono_[at], now, mono) < microStopLimit;

        // The lamps read working_ as the previous second left it; working_ is updated for this
        // second below.
        stationLive.greenLamp = working_[at];
        stationLive.yellowLamp = !working_[at] && recent;
        stationLive.redLamp = !stationLive.greenLamp && !stationLive.yellowLamp;

        // In any other time mode, working_ keeps its value and no work seconds are counted.
        if (config.timeMode == TimeMode::WhileInputOn) {
            if (state_.live.stationCycleOn[at])
                addSecond(counters, TimeCategory::Work);
            working_[at] = state_.live.stationCycleOn[at];
        } else if (config.timeMode == TimeMode::TaktPerCycle) {
            if (taktSecondsLeft_[at] > 0)
                --taktSecondsLeft_[at];
            if (taktSecondsLeft_[at] != 0)
                addSecond(counters, TimeCategory::Work);
            working_[at] = taktSecondsLeft_[at] != 0;
        }

        bool micro = false;
        if (!working_[at] && recent) {
            addSecond(counters, TimeCategory::MicroStop);
            micro = true;
        }
        // A second without work is a micro-stop while the work end is recent, and unexplained
        // otherwise.
        if (!working_[at] && !micro)
            addSecond(counters, TimeCategory::Unexplained);
    }
}

void ProductionEngine::resetCounterSet(const RecordsLock&, int station, CounterSet which)
{
    const int setIndex = index(which);
    // A station or set out of range is ignored.
    if (!isStation(station) || setIndex < 0 || setIndex >= kCounterSets)
        return;
    CounterSetRecord& set = state_.countersOf(station).sets[setIndex];
    set.cycles = 0;
    set.parts = 0.0f;
    set.exactParts = 0.0;
    set.rejects = 0;
    for (int32_t& seconds : set.secondsIn)
        seconds = 0;
}

void ProductionEngine::closeHourBar(const RecordsLock& lock, int station)
{
    if (!isStation(station))
        return;
    StationCounters& counters = state_.countersOf(station);
    // Moves every bar one place toward the front, dropping the oldest; the newest goes into the
    // last place.
    for (int bar = 0; bar < kHourBars - 1; ++bar)
        counters.hourBars[bar] = counters.hourBars[bar + 1];
    StationLive& live = state_.liveOf(station);
    // The shares come from the hour set before the reset at the end clears it.
    computeStatusShares(counters, live);
    const auto& percent = live.shares[static_cast<size_t>(index(CounterSet::Hour))].percent;
    HourBar newest{};
    newest.hour = static_cast<uint8_t>(hourOf(currentTime()));
    // Categories 0..3 of the hour set give planned stop, failure, setup and work, each rounded to
    // a byte.
    newest.plannedStopPercent = roundPercent(percent[0]);
    newest.failurePercent = roundPercent(percent[1]);
    newest.setupPercent = roundPercent(percent[2]);
    newest.workPercent = roundPercent(percent[3]);
    counters.hourBars[kHourBars - 1] = newest;
    // The whole figures of the hour, before its set is cleared, for the history.
    ClosedHour& closed = state_.live.closedHour[static_cast<size_t>(station)];
    const CounterSetRecord& hour = counters.set(CounterSet::Hour);
    const double now = currentTime();
    // The number only ever grows, so a follower that compares it sees each closed bar once.
    closed.number += 1;
    // The hour's start as a day fraction: hour 14 adds 14/24 to the day's stamp.
    closed.hourStart = dateOf(now) + newest.hour / 24.0;
    std::copy_n(percent.begin(), closed.percent.size(), closed.percent.begin());
    closed.cycles = hour.cycles;
    closed.products = partsOf(hour);
    resetCounterSet(lock, station, CounterSet::Hour);
}

int32_t ProductionEngine::takePartsSinceRateUpdate(const RecordsLock&, int station)
{
    if (!isStation(station))
        return 0;
    const auto at = static_cast<size_t>(station);
    // Hands over the parts counted since the last take and starts a new count from zero.
    const int32_t parts = partsSinceRate_[at];
    partsSinceRate_[at] = 0;
    return parts;
}

} // namespace andon
