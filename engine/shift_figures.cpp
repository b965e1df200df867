#include "engine/shift_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace andon {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// After a restart the engine confirms the status and the call the inputs
// show afresh, within a few seconds, and logs them again. The same status or
// call confirmed that soon after a restart is the one that was there before
// it, not a new failure or a new call.
constexpr double kResumeSeconds = 10.0;

// The counters wrap like unsigned registers; read that way, a wrapped counter
// never turns into a negative time or count.
double registerValue(int32_t v) { return static_cast<double>(static_cast<uint32_t>(v)); }

double secondsFrom(double from, double to) { return (to - from) * kSecondsPerDay; }

std::optional<double> ratio(double part, double whole)
{
    if (!(whole > 0.0))
        return std::nullopt;
    return part / whole;
}

// One stretch of a status or a call, [start, end); an open one ends at now.
struct Episode {
    double start = 0.0;
    double end = 0.0;
    bool open = false;
};

// The failure episodes and the calls of each kind, rebuilt from the event
// log: the board keeps no other history of them, and the log is in the
// stored counters, so the figures survive a restart. Entries oldest first.
struct History {
    std::vector<Episode> failures;
    std::array<std::vector<Episode>, 2> calls; // Help, TechnicalHelp
};

int callSlot(AndonCall c) { return c == AndonCall::TechnicalHelp ? 1 : 0; }
bool isCall(AndonCall c) { return c == AndonCall::Help || c == AndonCall::TechnicalHelp; }

// Follows one code (a status, a call) through the log. `begins` says which
// codes open an episode of the kind wanted; `slotOf` where it goes.
template <class Code>
class Follower {
public:
    // A change to `code` at `time`.
    template <class Store>
    void change(Code code, double time, Store store)
    {
        if (restarted_ && withinResume(time) && haveCode_ && code == code_) {
            restarted_ = false; // confirmed again after the restart: the same episode goes on
            return;
        }
        settleRestart(store);
        if (haveCode_ && code == code_)
            return; // no change
        close(time, store);
        haveCode_ = true;
        code_ = code;
        start_ = time;
    }
    // The board restarted at `time`: nothing is known until it confirms again.
    template <class Store>
    void restart(double time, Store store)
    {
        settleRestart(store);
        restarted_ = true;
        restartedAt_ = time;
    }
    // Any entry at `time`: a restart not confirmed again within the window
    // ended what was open at the restart.
    template <class Store>
    void passTime(double time, Store store)
    {
        if (restarted_ && !withinResume(time))
            settleRestart(store);
    }
    template <class Store>
    void finish(double now, Store store)
    {
        if (restarted_ && !withinResume(now))
            settleRestart(store);
        if (haveCode_)
            store(code_, Episode{start_, now, true});
        haveCode_ = false;
    }

private:
    template <class Store>
    void close(double time, Store store)
    {
        if (haveCode_)
            store(code_, Episode{start_, time, false});
        haveCode_ = false;
    }
    template <class Store>
    void settleRestart(Store store)
    {
        if (!restarted_)
            return;
        close(restartedAt_, store);
        restarted_ = false;
    }
    bool withinResume(double time) const { return time - restartedAt_ <= kResumeSeconds / kSecondsPerDay; }

    bool haveCode_ = false;
    Code code_{};
    double start_ = 0.0;
    bool restarted_ = false;
    double restartedAt_ = 0.0;
};

History historyOf(const EventList& events, double now)
{
    History h;
    auto storeStatus = [&h](StationStatus s, const Episode& e) {
        if (s == StationStatus::Failure)
            h.failures.push_back(e);
    };
    auto storeCall = [&h](AndonCall c, const Episode& e) {
        if (isCall(c))
            h.calls[static_cast<size_t>(callSlot(c))].push_back(e);
    };
    Follower<StationStatus> status;
    Follower<AndonCall> call;
    for (int slot = kEvents; slot >= 1; --slot) {
        const EventEntry& e = events[slot];
        if (e.kind == EventKind::Empty)
            continue;
        status.passTime(e.time, storeStatus);
        call.passTime(e.time, storeCall);
        switch (e.kind) {
        case EventKind::StatusChange: status.change(e.status(), e.time, storeStatus); break;
        case EventKind::Andon: call.change(e.andonCall(), e.time, storeCall); break;
        case EventKind::Restart:
            status.restart(e.time, storeStatus);
            call.restart(e.time, storeCall);
            break;
        default: break;
        }
    }
    status.finish(now, storeStatus);
    call.finish(now, storeCall);
    return h;
}

// The oldest entry is newer than `since` in a full log: older ones are gone.
bool reachesBack(const EventList& events, double since)
{
    const EventEntry& oldest = events[kEvents];
    return oldest.kind == EventKind::Empty || oldest.time <= since;
}

bool overlaps(const Episode& e, const ShiftWindow& w, double now)
{
    return e.start <= now && (e.open || e.end > w.start);
}

} // namespace

std::optional<double> idealCycleSeconds(const StationConfig& config)
{
    if (config.mode == StationMode::EventsOnly)
        return std::nullopt;
    const float ideal = config.idealCycleSeconds;
    // What loading lets through; a record filled by hand may hold anything.
    if (!(ideal > 0.0f && std::isfinite(ideal)))
        return std::nullopt;
    return static_cast<double>(ideal);
}

ShiftFigures shiftFigures(const StationConfig& config, const StationCounters& counters, const ShiftWindow& window,
                          double now)
{
    ShiftFigures f;
    const CounterSetRecord& set = counters.set(CounterSet::Shift);
    auto seconds = [&set](TimeCategory c) { return registerValue(set.secondsIn[index(c)]); };
    for (TimeCategory c : {TimeCategory::PlannedStop, TimeCategory::Failure, TimeCategory::Setup, TimeCategory::Work,
                           TimeCategory::MicroStop, TimeCategory::Unexplained})
        f.shiftSeconds += seconds(c);
    const double plannedStop = seconds(TimeCategory::PlannedStop);
    f.plannedBusySeconds = f.shiftSeconds - plannedStop;
    f.runSeconds = seconds(TimeCategory::Work) + seconds(TimeCategory::MicroStop);
    f.failureSeconds = seconds(TimeCategory::Failure);
    f.cycles = registerValue(set.cycles);
    const double parts = partsOf(set);
    f.products = parts > 0.0 ? parts : 0.0; // a damaged count is no negative product
    f.rejects = registerValue(set.rejects);

    const std::optional<double> ideal = idealCycleSeconds(config);
    const double partsPerCycle = config.partsPerCycle > 0 ? config.partsPerCycle : 1;
    const bool busy = f.plannedBusySeconds > 0.0;

    // ---- OEE ----
    if (busy) {
        f.availability = std::clamp(f.runSeconds / f.plannedBusySeconds, 0.0, 1.0);
        const double good = std::max(0.0, f.products - f.rejects);
        f.quality = ratio(good, f.products);
        if (ideal) {
            if (const auto p = ratio(*ideal * f.cycles, f.runSeconds)) {
                f.performanceCapped = *p > 1.0;
                f.performance = std::min(*p, 1.0);
            }
            if (good == 0.0)
                f.oee = 0.0; // no good product in planned busy time, whatever factor is unknown
            else if (f.performance && f.quality)
                f.oee = *f.availability * *f.performance * *f.quality;
            f.targetSoFar = f.plannedBusySeconds / *ideal * partsPerCycle;
        }
    }

    // ---- target against actual ----
    const double shiftLength = std::max(0.0, secondsFrom(window.start, window.end));
    const double secondsLeft = std::clamp(secondsFrom(now, window.end), 0.0, shiftLength);
    if (ideal)
        f.shiftTarget = std::max(0.0, shiftLength - plannedStop) / *ideal * partsPerCycle;
    if (config.rateBase != RateBase::None)
        f.forecast = f.products + std::max(0, counters.ratePerHour) * secondsLeft / 3600.0;
    if (f.shiftTarget && secondsLeft > 0.0)
        f.paceNeededPerHour = std::max(0.0, *f.shiftTarget - f.products) / secondsLeft * 3600.0;

    // ---- failures and calls, from the event log ----
    const History history = historyOf(counters.events, now);
    f.historyComplete = reachesBack(counters.events, window.start);
    for (const Episode& e : history.failures)
        if (overlaps(e, window, now))
            ++f.failureEpisodes;
    // Failure time with no episode in the log began before what the log holds.
    if (f.failureEpisodes == 0 && f.failureSeconds > 0.0)
        f.failureEpisodes = 1;
    if (busy && f.historyComplete && f.failureEpisodes > 0) {
        f.mttrSeconds = f.failureSeconds / f.failureEpisodes;
        f.mtbfSeconds = f.runSeconds / f.failureEpisodes;
    }
    for (AndonCall kind : {AndonCall::Help, AndonCall::TechnicalHelp}) {
        CallFigures& c = f.calls[static_cast<size_t>(callSlot(kind))];
        for (const Episode& e : history.calls[static_cast<size_t>(callSlot(kind))]) {
            if (!overlaps(e, window, now))
                continue;
            const double inShift = std::max(0.0, secondsFrom(std::max(e.start, window.start), std::min(e.end, now)));
            ++c.count;
            c.totalSeconds += inShift;
            c.longestSeconds = std::max(c.longestSeconds, inShift);
            if (e.open)
                c.openSeconds = std::max(0.0, secondsFrom(e.start, now));
        }
    }
    return f;
}

} // namespace andon
