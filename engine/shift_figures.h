#pragma once
// What a plant manager measures for one station over one shift: the OEE and
// its factors, target against actual, the times to repair and between
// failures, and the help calls. One implementation for every screen, the
// JSON, MQTT and the metrics: pure functions over a copy of the station's
// records (a snapshot), no lock and no clock inside, so the caller decides
// when they run (never in the engine's pass) and a test gives every input.
//
// Definitions, on the board's time categories (the README has the table):
//   shift time so far   = the seconds counted in the shift set's categories
//   planned busy time   = shift time so far − planned stop
//   run time            = work + micro stops (a short stop is a speed loss)
//   availability        = run time ÷ planned busy time
//   performance         = ideal cycle time × cycles ÷ run time, shown at most 100 %
//   quality             = (products − rejects, at least 0) ÷ products
//   OEE                 = availability × performance × quality
// Unknown figures are empty optionals: nothing is ever divided by zero.
#include <array>
#include <optional>

#include "engine/shift_calendar.h"
#include "records/records.h"

namespace andon {

// One kind of help call over the shift. A call counts in every shift it ran
// in (made in it or still open at its start), with its time inside the shift,
// as the category seconds are split at the change.
struct CallFigures {
    int count = 0;
    double totalSeconds = 0.0;
    double longestSeconds = 0.0;
    // The call open now: how long it has waited, from when it was made.
    std::optional<double> openSeconds;
};

struct ShiftFigures {
    // What the figures are made of, from the shift counter set.
    double shiftSeconds = 0.0;       // shift time so far (time the board was off is not in it)
    double plannedBusySeconds = 0.0; // shift time so far − planned stop
    double runSeconds = 0.0;         // work + micro stops
    double failureSeconds = 0.0;
    double cycles = 0.0;
    double products = 0.0;
    double rejects = 0.0;

    // Fractions, 0..1.
    std::optional<double> availability;
    std::optional<double> performance; // at most 1
    std::optional<double> quality;
    std::optional<double> oee;
    // Measured performance above 100 %: the ideal cycle time is probably too long.
    bool performanceCapped = false;

    // Products.
    std::optional<double> targetSoFar;
    std::optional<double> shiftTarget;
    std::optional<double> forecast;
    std::optional<double> paceNeededPerHour;

    // Failure episodes that ran in the shift (one open at its start included).
    int failureEpisodes = 0;
    std::optional<double> mttrSeconds;
    std::optional<double> mtbfSeconds;

    // Help, technical help.
    std::array<CallFigures, 2> calls{};
    const CallFigures& call(AndonCall kind) const { return calls[kind == AndonCall::TechnicalHelp ? 1 : 0]; }

    // The event log reaches back to the shift's start. When it does not (a
    // full log whose oldest entry is newer), the call figures count only what
    // it still holds and the failure episodes are not known.
    bool historyComplete = true;
};

// The station's ideal cycle time in seconds; none while it is not set, and
// none for an event-only station, which counts no cycles.
std::optional<double> idealCycleSeconds(const StationConfig& config);

// The figures of station `config` with `counters` for the shift `window` at
// time `now` (inside the window; the shift counter set belongs to it).
ShiftFigures shiftFigures(const StationConfig& config, const StationCounters& counters, const ShiftWindow& window,
                          double now);

} // namespace andon
