#include "tools/demo_script.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace andon {

namespace {

struct Span {
    double from, to;
};
struct StopSpan {
    double from, to;
    StationStatus status;
};
struct CallSpan {
    double from, to;
    AndonCall call;
};

// What station s does in a round. A machine station cycles every `period`
// seconds with its cycle input on for `on` seconds, from `phase` on, except
// in its stops (another status) and its pauses (working, but no cycle: the
// board shows a micro stop, and after the micro-stop time unexplained time).
// An event-only station is switched on in `switchedOn`. Every span lies
// inside the round and ends before it does.
struct StationPlan {
    double period, on, phase;
    std::vector<StopSpan> stops;
    std::vector<Span> pauses;
    std::vector<CallSpan> calls;
    std::vector<Span> switchedOn;
};

using S = StationStatus;
using A = AndonCall;

// Indexed by station number - 1. Both kinds of plan are given for every
// station, so that a station changed to the other mode still gets signals.
const StationPlan kPlans[kStations] = {
    {5, 1, 2, {{200, 245, S::PlannedStop}}, {{60, 72}, {110, 135}}, {{150, 170, A::Help}}, {{10, 60}}},
    // clang-format off
    {8, 6, 2, {{70, 115, S::Failure}, {220, 260, S::Setup}}, {}, {{75, 105, A::TechnicalHelp}, {230, 245, A::Help}}, {{20, 90}}},
    // clang-format on
    {12, 9, 2.5, {{40, 95, S::Setup}, {250, 290, S::PlannedStop}}, {}, {{50, 62, A::Help}}, {{30, 120}}},
    {15, 1, 3, {}, {{90, 125}}, {{95, 115, A::Help}}, {{40, 100}}},
    {20, 2, 2, {{130, 175, S::Failure}}, {}, {{135, 160, A::Help}}, {{50, 150}}},
    // clang-format off
    {7, 4, 2.5, {{150, 185, S::PlannedStop}}, {{230, 243}}, {{20, 45, A::TechnicalHelp}, {100, 120, A::Help}}, {{60, 130}}},
    // clang-format on
    {11, 5, 4, {{100, 140, S::Failure}}, {}, {{105, 125, A::Help}}, {{8, 70}, {120, 200}}},
    {13, 3, 3, {{190, 220, S::Setup}}, {}, {{195, 210, A::TechnicalHelp}}, {{4, 50}, {90, 160}, {210, 280}}},
    {10, 7, 2, {{30, 60, S::Setup}, {180, 230, S::Failure}}, {}, {{185, 215, A::Help}}, {{15, 75}}},
    {9, 3, 3.5, {{270, 295, S::PlannedStop}}, {{170, 186}}, {{60, 80, A::Help}}, {{25, 85}}},
    {6, 2, 2, {{25, 65, S::Failure}, {160, 200, S::Setup}}, {}, {{30, 55, A::TechnicalHelp}}, {{35, 95}}},
    {4, 2, 2, {{282, 298, S::PlannedStop}}, {{140, 152}}, {{255, 275, A::Help}}, {{45, 105}}},
};

// The shared inputs: scrap pulses and one counter reset a round.
const double kScrapAt[] = {45, 170, 265};
constexpr double kResetAt = 240;
constexpr double kPulseSeconds = 1;

// A cycle keeps this far from a status change: the change is confirmed about
// a second after the inputs move, and a cycle counts only during work.
constexpr double kClearOfStops = 2;

bool isInput(int n) { return n >= 1 && n <= kInputs; }

bool overlaps(double a, double b, double from, double to) { return a < to && from < b; }

class Signals {
public:
    void set(double at, int input, bool on)
    {
        if (isInput(input))
            out_.push_back({at, input, on});
    }
    void pulse(double at, int input, bool idle)
    {
        set(at, input, !idle);
        set(at + kPulseSeconds, input, idle);
    }
    std::vector<DemoSignal> take()
    {
        std::stable_sort(out_.begin(), out_.end(),
                         [](const DemoSignal& a, const DemoSignal& b) { return a.at < b.at; });
        return std::move(out_);
    }

private:
    std::vector<DemoSignal> out_;
};

// Status inputs A and B for a status. A mode with one status input shows
// every stop as the one other status it knows.
void statusInputs(StatusMode mode, S status, bool& a, bool& b)
{
    a = b = false;
    switch (mode) {
    case StatusMode::WorkInput: a = status == S::Work; break;
    case StatusMode::FailureInput: a = status != S::Work; break;
    case StatusMode::TwoInputs:
        a = status == S::Work || status == S::Setup;
        b = status == S::Setup || status == S::Failure;
        break;
    default: break;
    }
}

// With one andon input every call is a help call.
void andonInputs(AndonMode mode, A call, bool& a, bool& b)
{
    a = b = false;
    switch (mode) {
    case AndonMode::OneInput: a = call != A::None; break;
    case AndonMode::TwoInputs:
        a = call == A::TechnicalHelp;
        b = call == A::Help;
        break;
    default: break;
    }
}

void machineSignals(const StationConfig& c, const StationPlan& p, Signals& out)
{
    const bool hasStatus = c.statusMode == StatusMode::WorkInput || c.statusMode == StatusMode::FailureInput ||
                           c.statusMode == StatusMode::TwoInputs;
    const std::vector<StopSpan> stops = hasStatus ? p.stops : std::vector<StopSpan>{};
    bool a, b;
    const auto status = [&](double at, S st) {
        statusInputs(c.statusMode, st, a, b);
        out.set(at, c.statusInputA, a);
        if (c.statusMode == StatusMode::TwoInputs)
            out.set(at, c.statusInputB, b);
    };
    const auto andon = [&](double at, A call) {
        andonInputs(c.andonMode, call, a, b);
        if (c.andonMode != AndonMode::None)
            out.set(at, c.andonInputA, a);
        if (c.andonMode == AndonMode::TwoInputs)
            out.set(at, c.andonInputB, b);
    };

    if (hasStatus)
        status(0, S::Work);
    andon(0, A::None);
    const bool idle = c.cycleInputInverted;
    out.set(0, c.cycleInput, idle);

    for (const StopSpan& s : stops) {
        status(s.from, s.status);
        status(s.to, S::Work);
    }
    for (const CallSpan& k : p.calls) {
        andon(k.from, k.call);
        andon(k.to, A::None);
    }
    for (double t = p.phase; t + p.on <= kDemoRoundSeconds - 1; t += p.period) {
        bool free = true;
        for (const StopSpan& s : stops)
            free = free && !overlaps(t - kClearOfStops, t + p.on + kClearOfStops, s.from, s.to);
        for (const Span& s : p.pauses)
            free = free && !overlaps(t, t + p.on, s.from, s.to);
        if (free) {
            out.set(t, c.cycleInput, !idle);
            out.set(t + p.on, c.cycleInput, idle);
        }
    }
}

void eventSignals(const StationConfig& c, const StationPlan& p, Signals& out)
{
    const bool idle = c.cycleInputInverted;
    out.set(0, c.cycleInput, idle);
    for (const Span& s : p.switchedOn) {
        out.set(s.from, c.cycleInput, !idle);
        out.set(s.to, c.cycleInput, idle);
    }
}

std::string seconds(double at)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", at);
    std::string s = buf;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s;
}

} // namespace

std::vector<DemoSignal> demoSignals(const BoardConfig& config)
{
    Signals out;
    std::set<int> resets, scraps, inverted;
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& c = config.stations[static_cast<size_t>(s)];
        if (!c.active)
            continue;
        const StationPlan& p = kPlans[s - 1];
        if (c.mode == StationMode::EventsOnly)
            eventSignals(c, p, out);
        else
            machineSignals(c, p, out);
        if (isInput(c.resetInput))
            resets.insert(c.resetInput);
        if (c.resetInputInverted)
            inverted.insert(c.resetInput);
        if (isInput(c.rejectInput))
            scraps.insert(c.rejectInput);
    }
    for (int n : scraps) {
        out.set(0, n, false);
        for (double at : kScrapAt)
            out.pulse(at, n, false);
    }
    for (int n : resets) {
        const bool idle = inverted.count(n) != 0;
        out.set(0, n, idle);
        out.pulse(kResetAt, n, idle);
    }
    return out.take();
}

std::string demoScript(const BoardConfig& config)
{
    std::string s = "# The demo's signals for andon-concentrator-emu --script, made by\n"
                    "# andon-demo-setup from vacfg.dat at each demo start: five minutes of a\n"
                    "# shift, started over at the end.\n#\n";
    for (int n = 1; n <= kStations; ++n) {
        const StationConfig& c = config.stations[static_cast<size_t>(n)];
        if (!c.active)
            continue;
        s += "# " + std::to_string(n) + " " + c.name.get().toStdString() + ": ";
        if (c.mode == StationMode::EventsOnly) {
            s += "switched on and off on input " + std::to_string(c.cycleInput) + "\n";
            continue;
        }
        s += "cycles on input " + std::to_string(c.cycleInput);
        if (c.statusMode == StatusMode::WorkInput || c.statusMode == StatusMode::FailureInput)
            s += ", status on " + std::to_string(c.statusInputA);
        else if (c.statusMode == StatusMode::TwoInputs)
            s += ", status on " + std::to_string(c.statusInputA) + " and " + std::to_string(c.statusInputB);
        if (c.andonMode == AndonMode::OneInput)
            s += ", help calls on " + std::to_string(c.andonInputA);
        else if (c.andonMode == AndonMode::TwoInputs)
            s += ", help calls on " + std::to_string(c.andonInputA) + " and " + std::to_string(c.andonInputB);
        s += "\n";
    }
    s += "\n";
    for (const DemoSignal& d : demoSignals(config))
        s += seconds(d.at) + " set " + std::to_string(d.input) + (d.on ? " 1\n" : " 0\n");
    s += seconds(kDemoRoundSeconds) + " repeat\n";
    return s;
}

} // namespace andon
