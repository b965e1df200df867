/*
 * Builds a sample configuration and a sample board state for the renderers and tools.
 * fillSampleConfig fills all twelve stations from one table row each plus a fixed rule for input
 * numbers, and fillSampleBoard clears a state, applies that configuration and then derives live
 * status, counters, hour bars and the event log from formulas in the station number. Every time is
 * placed relative to `now`, counted in days (a minute is 1/1440), so a fixed `now` gives the same
 * board on every call.
 */
#include "tools/sample_board.h"

#include "engine/shift_calendar.h"

#include "records/record_files.h"

#include <algorithm>
#include <cstring>

namespace andon {

namespace {
// One row per station, copied field by field into its StationConfig.
struct SampleStation {
    const char* name;
    const char* shortName;
    StationMode mode;
    StatusMode statusMode;
    AndonMode andonMode;
    bool counters;
    bool rejects;
    bool resettable;
    const char* unit;
    int partsPerCycle;
    RateBase rate;
    PanelColourMode colour;
};

// Inputs: station s counts on input s; status A/B on 12+s / 24+s; andon A/B
// on 36+s / 48+s; the shared reset and scrap inputs on 61 and 62.
const SampleStation kStationsTable[kStations] = {
    // clang-format off
    {"Prasa krawędziowa 1", "PK1", StationMode::Machine, StatusMode::WorkInput, AndonMode::OneInput, true, true, true, "szt.", 1, RateBase::ThreeMinutes, PanelColourMode::AlwaysLight},
    {"Wtryskarka 2", "WT2", StationMode::Machine, StatusMode::TwoInputs, AndonMode::TwoInputs, true, true, false, "szt.", 4, RateBase::SixMinutes, PanelColourMode::AlwaysLight},
    {"Spawalnia robot", "SR3", StationMode::Machine, StatusMode::TwoInputs, AndonMode::TwoInputs, true, false, true, "kpl.", 1, RateBase::ThirtyMinutes, PanelColourMode::AlwaysLight},
    {"Pakowanie", "PAK", StationMode::Machine, StatusMode::AlwaysWork, AndonMode::OneInput, true, false, false, "kartonów", 12, RateBase::ThreeMinutes, PanelColourMode::AlwaysLight},
    {"Lakiernia", "LAK", StationMode::Machine, StatusMode::FailureInput, AndonMode::OneInput, false, false, false, "", 1, RateBase::None, PanelColourMode::AlwaysLight},
    {"Montaż A", "MA6", StationMode::Machine, StatusMode::WorkInput, AndonMode::TwoInputs, true, true, true, "szt.", 2, RateBase::SixMinutes, PanelColourMode::AlwaysLight},
    {"Kontrola jakości", "KJ", StationMode::EventsOnly, StatusMode::AlwaysWork, AndonMode::None, false, false, false, "", 1, RateBase::None, PanelColourMode::LightOrGreen},
    {"Suszarnia", "SUS", StationMode::EventsOnly, StatusMode::AlwaysWork, AndonMode::None, false, false, false, "", 1, RateBase::None, PanelColourMode::LightOrRed},
    {"Tokarka CNC 9", "T9", StationMode::Machine, StatusMode::TwoInputs, AndonMode::OneInput, true, true, false, "szt.", 1, RateBase::ThreeMinutes, PanelColourMode::AlwaysLight},
    {"Frezarka 10", "F10", StationMode::Machine, StatusMode::WorkInput, AndonMode::OneInput, true, false, false, "szt.", 1, RateBase::SixMinutes, PanelColourMode::AlwaysLight},
    {"Zgrzewarka 11", "Z11", StationMode::Machine, StatusMode::TwoInputs, AndonMode::TwoInputs, true, true, true, "szt.", 3, RateBase::ThreeMinutes, PanelColourMode::AlwaysLight},
    {"Linia montażowa", "LM", StationMode::Machine, StatusMode::WorkInput, AndonMode::OneInput, true, false, false, "szt.", 1, RateBase::ThirtyMinutes, PanelColourMode::AlwaysLight},
    // clang-format on
};

// Parts are cycles times parts per cycle, kept exactly as a double and again as a float: 153340
// cycles at 4 per cycle gives 613360.
void fillSet(CounterSetRecord& set, int cycles, int partsPerCycle, int rejects, int work, int micro, int other,
             int failure, int setup, int planned)
{
    set.cycles = cycles;
    set.exactParts = static_cast<double>(cycles) * partsPerCycle;
    set.parts = static_cast<float>(set.exactParts);
    set.rejects = rejects;
    set.secondsIn[index(TimeCategory::Work)] = work;
    set.secondsIn[index(TimeCategory::MicroStop)] = micro;
    set.secondsIn[index(TimeCategory::Unexplained)] = other;
    set.secondsIn[index(TimeCategory::Failure)] = failure;
    set.secondsIn[index(TimeCategory::Setup)] = setup;
    set.secondsIn[index(TimeCategory::PlannedStop)] = planned;
}
} // namespace

void fillSampleConfig(BoardConfig& config)
{
    // Defaults first, so every field not set below keeps its default.
    setConfigDefaults(config);
    for (int s = 1; s <= kStations; ++s) {
        // The table counts from 0, config.stations from station number 1.
        const SampleStation& t = kStationsTable[s - 1];
        StationConfig& c = config.stations[static_cast<size_t>(s)];
        c.active = true;
        c.mode = t.mode;
        c.name.set(QString::fromUtf8(t.name));
        c.shortName.set(QString::fromUtf8(t.shortName));
        c.unit.set(QString::fromUtf8(t.unit));
        c.description.set(QStringLiteral("Stanowisko %1").arg(s));
        // Station 3 counts on input 3, has status 15/27 and andon 39/51; station 12 reaches 60,
        // leaving 61 and 62 for reset and scrap.
        c.cycleInput = static_cast<uint16_t>(s);
        c.statusMode = t.statusMode;
        c.statusInputA = static_cast<uint16_t>(12 + s);
        c.statusInputB = static_cast<uint16_t>(24 + s);
        c.andonMode = t.andonMode;
        c.andonInputA = static_cast<uint16_t>(36 + s);
        c.andonInputB = static_cast<uint16_t>(48 + s);
        c.resetInput = t.resettable ? 61 : 0;
        c.rejectInput = t.rejects ? 62 : 0;
        c.showCounters = t.counters;
        c.partsPerCycle = t.partsPerCycle;
        c.rateBase = t.rate;
        c.panelColourMode = t.colour;
        // Only stations 5 and 10 time by takt.
        c.timeMode = s % 5 == 0 ? TimeMode::TaktPerCycle : TimeMode::WhileInputOn;
        c.taktSeconds = 20;
        c.microStopSeconds = 15;
        c.resumeMessage = true;
        c.resumeSeconds = 300;
        c.shiftSummary = true;
        // Ideal cycle times for the OEE: one station at each colour, one whose
        // time is too long (performance capped) and one without.
        static const float kIdealCycleSeconds[kStations] = {39.0f, 29.6f, 44.0f, 17.0f, 0.0f,  30.0f,
                                                            0.0f,  0.0f,  34.0f, 38.0f, 28.0f, 31.0f};
        c.idealCycleSeconds = kIdealCycleSeconds[s - 1];
        // The two events-only stations are 7 and 8; s == 7 picks between their texts.
        if (t.mode == StationMode::EventsOnly) {
            c.switchOnMessage = c.switchOffMessage = true;
            c.switchOnText.set(s == 7 ? QStringLiteral("Kontrola rozpoczęta") : QStringLiteral("Suszenie start"));
            c.switchOffText.set(s == 7 ? QStringLiteral("Kontrola zakończona") : QStringLiteral("Suszenie stop"));
        }
    }
    config.topCaption.set(QStringLiteral("Hala produkcyjna B"));
}

void fillSampleBoard(BoardState& state, double now, int panelCount)
{
    // Cleared first because one state is filled again and again with different panel counts.
    state.clear();
    fillSampleConfig(state.config);
    state.live.panelCount = panelCount;
    // The shift the board would place its counters in at `now`.
    ShiftCalendar calendar;
    calendar.setScheme(state.config.shiftScheme);
    // Uses the configured shift scheme at `now`.
    state.live.shiftWindow = calendar.windowAt(now);
    const double minute = 1.0 / 1440.0;
    static const StationStatus statuses[kStations] = {
        StationStatus::Work,        StationStatus::Failure, StationStatus::Setup,   StationStatus::Work,
        StationStatus::PlannedStop, StationStatus::Work,    StationStatus::Work,    StationStatus::Work,
        StationStatus::Work,        StationStatus::Work,    StationStatus::Failure, StationStatus::Work};
    static const AndonCall calls[kStations] = {AndonCall::None,          AndonCall::Help, AndonCall::TechnicalHelp,
                                               AndonCall::None,          AndonCall::None, AndonCall::Help,
                                               AndonCall::None,          AndonCall::None, AndonCall::None,
                                               AndonCall::TechnicalHelp, AndonCall::None, AndonCall::None};
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& cfg = state.station(s);
        StationCounters& c = state.countersOf(s);
        StationLive& live = state.liveOf(s);
        live.status = statuses[s - 1];
        live.andon = calls[s - 1];
        const bool working = live.status == StationStatus::Work;
        // Working stations get green unless their number is a multiple of 3, then yellow, except
        // 12; the rest red. Station 6 working is yellow, 12 working is red, 2 in failure is red.
        live.greenLamp = working && s % 3 != 0;
        live.yellowLamp = working && s % 3 == 0 && s != 12;
        live.redLamp = !live.greenLamp && !live.yellowLamp;
        // Station 7 is also on although its lamp is not green.
        state.live.stationDebounced[static_cast<size_t>(s)] = live.greenLamp || s == 7;
        state.live.stationCycleOn[static_cast<size_t>(s)] = live.greenLamp || s == 7;

        const int k = cfg.partsPerCycle;
        // Station 1 in set 1: 429 cycles, 4 rejects, 16900 seconds of work; the work stays
        // positive up to station 12 (10300).
        fillSet(c.sets[0], 152340 + 1000 * s, k, 812 + s, 1843200, 52000, 61000, 40300 + 900 * s, 23400, 86400);
        fillSet(c.sets[1], 412 + 17 * s, k, 3 + s % 4, 17500 - 600 * s, 1300, 900, s * 280, s % 3 == 0 ? 2400 : 0, 600);
        fillSet(c.sets[2], 1234 + 9 * s, k, 9, 86000, 3100, 2200, 5400, 1800, 12000);
        fillSet(c.sets[3], 23 + s, k, 0, 2900, 200, 100, s * 20, 0, 0);
        // Station 1's last cycle was 15 seconds ago, its status set 21 min 17 s ago.
        c.lastCycleTime = now - (8 + 7 * s) / 86400.0;
        c.workEndTime = now - 20 * minute;
        c.statusSince = now - (12 + 9 * s) * minute - 17 / 86400.0;
        c.andonSince = now - (2 + s) * minute - 5 / 86400.0;
        c.lastResetTime = now - (3 * 60 + 11) * minute;
        c.averageCycleSeconds = 12.345f + static_cast<float>(s);
        c.ratePerHour = 120 + 97 * s;
        for (int h = 0; h < kHourBars; ++h) {
            HourBar& b = c.hourBars[h];
            // Bars start at hour 8 and wrap at 24.
            b.hour = static_cast<uint8_t>((h + 8) % 24);
            const int failure = (h + s) % 5 == 0 ? 12 : 3;
            const int setup = (h + s) % 7 == 0 ? 15 : 0;
            // Work is capped so work, failure and setup stay within 100, and planned stop takes
            // the rest less 8, never below 0. For h 0, s 1: failure 3, setup 0, work 66, planned
            // 23.
            const int work = std::min(55 + (h * 7 + s * 11) % 43, 100 - failure - setup);
            b.workPercent = static_cast<uint8_t>(work);
            b.failurePercent = static_cast<uint8_t>(failure);
            b.setupPercent = static_cast<uint8_t>(setup);
            b.plannedStopPercent = static_cast<uint8_t>(std::max(0, 100 - work - failure - setup - 8));
        }
        // The newest events first.
        const struct {
            EventKind kind;
            int value;
            double ago; // minutes
        } events[] = {
            {EventKind::SwitchOn, 0, 1.0},      {EventKind::SwitchOff, 0, 3.5},     {EventKind::Andon, 1, 4.0},
            {EventKind::StatusChange, 3, 9.0},  {EventKind::Resume, 754, 9.5},      {EventKind::Andon, 0, 14.0},
            {EventKind::StatusChange, 1, 31.0}, {EventKind::CounterReset, 0, 62.0}, {EventKind::ShiftSummary, 1, 95.0},
            {EventKind::Restart, 0, 140.0},
        };
        // Starts at slot 1; three rounds of ten events, each round 150 minutes older, fill slots 1
        // to 30.
        int i = 1;
        for (int round = 0; round < 3; ++round) {
            for (const auto& e : events) {
                EventEntry& entry = c.events[i++];
                entry.time = now - (e.ago + round * 150.0) * minute;
                entry.kind = e.kind;
                entry.value = static_cast<uint8_t>(e.value);
                // value holds only 8 bits, so the full 754 stop seconds go through setStopSeconds.
                if (e.kind == EventKind::Resume)
                    entry.setStopSeconds(static_cast<uint32_t>(e.value));
                if (e.kind == EventKind::ShiftSummary)
                    entry.setShiftSummary(e.value, 4120, 17, 25953);
            }
        }
        reconcileEventSeq(c); // numbered as a loaded log is
    }
}

} // namespace andon
