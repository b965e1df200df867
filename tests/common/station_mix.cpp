/*
 * Builds a whole line for tests. wireLineInputs gives a station its inputs at fixed offsets, and
 * randomStations walks stations 1 to kStations, wiring each and drawing its settings from one
 * generator. Every draw consumes the generator in turn, so moving, adding or removing a draw
 * changes the settings of every later station.
 */
#include "common/station_mix.h"

namespace andon {

void wireLineInputs(StationConfig& config, int s)
{
    // Offsets of 12 keep the five input groups apart for twelve stations: station 3 uses 3, 15,
    // 27, 39 and 51.
    config.cycleInput = static_cast<uint16_t>(s);
    config.statusInputA = static_cast<uint16_t>(12 + s);
    config.statusInputB = static_cast<uint16_t>(24 + s);
    config.andonInputA = static_cast<uint16_t>(36 + s);
    config.andonInputB = static_cast<uint16_t>(48 + s);
}

void randomStations(BoardState& state, std::minstd_rand& rng, const MixTimes& times)
{
    // The order of the draws is part of the line: the simulated day's hash
    // depends on it.
    auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    // pick, above, reduces a raw draw modulo the span, so pick(0, 3) gives 0 to 3 inclusive.
    // chance takes one draw and compares its distance from the minimum with p times the
    // generator's range.
    auto chance = [&rng](double p) { return static_cast<double>(rng() - rng.min()) < p * (rng.max() - rng.min()); };
    for (int s = 1; s <= kStations; ++s) {
        StationConfig& c = state.station(s);
        wireLineInputs(c, s);
        c.statusMode = static_cast<StatusMode>(pick(0, 3));
        c.andonMode = static_cast<AndonMode>(pick(0, 2));
        // Odd stations reset on input 62 and even ones on 61.
        c.resetInput = static_cast<uint16_t>(61 + s % 2);
        c.resetInputInverted = s == 5;
        c.rejectInput = 63;
        c.pageButtonInput = 64;
        c.timeMode = static_cast<TimeMode>(pick(0, 1));
        c.taktSeconds = pick(times.taktMin, times.taktMax);
        c.microStopSeconds = pick(0, times.microStopMax);
        c.partsPerCycle = pick(0, 3);
        c.onDelaySeconds = pick(0, 2);
        c.blockSeconds = pick(0, 2);
        c.offDelaySeconds = pick(0, 2);
        c.switchOnMessage = chance(0.5);
        c.switchOffMessage = chance(0.5);
        c.resumeMessage = chance(0.5);
        c.resumeSeconds = pick(times.resumeMin, times.resumeMax);
        c.shiftSummary = chance(0.7);
        c.showCounters = chance(0.5);
        c.active = s != 7;
        // AlwaysWork stations start in Work; every other status mode starts in PlannedStop.
        state.liveOf(s).status =
            c.statusMode == StatusMode::AlwaysWork ? StationStatus::Work : StationStatus::PlannedStop;
    }
    state.live.buttonNavigation = true;
}

} // namespace andon
