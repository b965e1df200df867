/*
 * Turns copies of the board's records into plain history rows. Event rows are read from a
 * station's log, where position 1 is the newest entry, and are emitted oldest first. Each row's
 * UTC milliseconds come from its local stamp and an offset. Configuration changes come from a
 * table of named field readers: each reader renders one field as text, and a change is recorded
 * only where the before and after texts differ. Shift cards and hour rows copy the figures field
 * by field.
 */
#include "history/history_capture.h"

#include <QDate>

#include <cmath>
#include <functional>
#include <type_traits>

#include "engine/event_log.h"
#include "support/clock.h"
#include "support/date_time.h"

namespace andon {

namespace {

constexpr double kUnixEpochStamp = 25569.0; // 1970-01-01 as a stored stamp

QDate dateOfStamp(double stamp)
{
    const DateParts p = decodeDateTime(stamp);
    return QDate(p.year, p.month, p.day);
}

// Bools become "1" or "0", enums their integer value, floating values 9 significant digits, and
// other integers plain decimal; any other type must offer get(), as stored strings do. Changes are
// found by comparing these texts, so two doubles that agree to 9 significant digits count as
// unchanged.
template <typename T>
QString fieldText(T v)
{
    if constexpr (std::is_same_v<T, bool>)
        return v ? QStringLiteral("1") : QStringLiteral("0");
    else if constexpr (std::is_enum_v<T>)
        return QString::number(static_cast<int64_t>(v));
    else if constexpr (std::is_floating_point_v<T>)
        return QString::number(static_cast<double>(v), 'g', 9);
    else if constexpr (std::is_integral_v<T>)
        return QString::number(v);
    else
        return v.get(); // a stored string
}

template <typename Record>
struct Field {
    const char* name;
    std::function<QString(const Record&)> text;
};

// #f turns the member's name into the field name that ends up in a change row. Because of this,
// renaming a member renames the field in new history rows.
#define ANDON_FIELD(Record, f) Field<Record>{#f, [](const Record& r) { return fieldText(r.f); }}

const std::vector<Field<StationConfig>>& stationFields()
{
    static const std::vector<Field<StationConfig>> fields{
        ANDON_FIELD(StationConfig, active),
        ANDON_FIELD(StationConfig, mode),
        ANDON_FIELD(StationConfig, name),
        ANDON_FIELD(StationConfig, shortName),
        ANDON_FIELD(StationConfig, unit),
        ANDON_FIELD(StationConfig, description),
        ANDON_FIELD(StationConfig, cycleInput),
        ANDON_FIELD(StationConfig, cycleInputInverted),
        ANDON_FIELD(StationConfig, onDelaySeconds),
        ANDON_FIELD(StationConfig, offDelaySeconds),
        ANDON_FIELD(StationConfig, blockSeconds),
        ANDON_FIELD(StationConfig, resetInput),
        ANDON_FIELD(StationConfig, rejectInput),
        ANDON_FIELD(StationConfig, pageButtonInput),
        ANDON_FIELD(StationConfig, statusInputA),
        ANDON_FIELD(StationConfig, statusInputB),
        ANDON_FIELD(StationConfig, andonInputA),
        ANDON_FIELD(StationConfig, andonInputB),
        ANDON_FIELD(StationConfig, resetInputInverted),
        ANDON_FIELD(StationConfig, partsPerCycle),
        ANDON_FIELD(StationConfig, timeMode),
        ANDON_FIELD(StationConfig, taktSeconds),
        ANDON_FIELD(StationConfig, microStopSeconds),
        ANDON_FIELD(StationConfig, cycleTimeMode),
        ANDON_FIELD(StationConfig, rateBase),
        ANDON_FIELD(StationConfig, statusMode),
        ANDON_FIELD(StationConfig, andonMode),
        ANDON_FIELD(StationConfig, resumeMessage),
        ANDON_FIELD(StationConfig, resumeSeconds),
        ANDON_FIELD(StationConfig, switchOnMessage),
        ANDON_FIELD(StationConfig, switchOffMessage),
        ANDON_FIELD(StationConfig, switchOffText),
        ANDON_FIELD(StationConfig, switchOnText),
        ANDON_FIELD(StationConfig, panelColourMode),
        ANDON_FIELD(StationConfig, idealCycleSeconds),
        ANDON_FIELD(StationConfig, shiftSummary),
        ANDON_FIELD(StationConfig, showCounters),
    };
    return fields;
}

const std::vector<Field<BoardConfig>>& boardFields()
{
    static const std::vector<Field<BoardConfig>> fields{
        ANDON_FIELD(BoardConfig, returnSeconds),
        ANDON_FIELD(BoardConfig, oeeGoodPercent),
        ANDON_FIELD(BoardConfig, oeeFairPercent),
        ANDON_FIELD(BoardConfig, startWithButtonNavigation),
        ANDON_FIELD(BoardConfig, largeEventLayout),
        ANDON_FIELD(BoardConfig, shiftScheme),
        ANDON_FIELD(BoardConfig, topCaption),
    };
    return fields;
}

#undef ANDON_FIELD

// Walks the fields in table order and appends one row for each field whose text differs, so the
// table order is the order of the output.
template <typename Record>
void addChanges(const std::vector<Field<Record>>& fields, const Record& before, const Record& after, int station,
                double time, std::vector<HistoryConfigChange>& out)
{
    for (const Field<Record>& f : fields) {
        QString was = f.text(before);
        QString now = f.text(after);
        if (was != now)
            out.push_back({time, station, QString::fromLatin1(f.name), std::move(was), std::move(now)});
    }
}

// Uses the UTC offset the live state recorded for this station and number, and falls back to the
// zone's offset at the event's own local time. Only Resume entries carry stop seconds; every other
// kind gets 0.
HistoryEvent historyEvent(const BoardState& state, int s, int position, uint32_t seq)
{
    const EventEntry& e = state.countersOf(s).events[position];
    HistoryEvent h;
    h.station = s;
    h.seq = seq;
    h.time = e.time;
    h.utcMs = utcMsOf(e.time, state.live.eventUtcOffset(s, seq).value_or(zoneOffsetSeconds(e.time)));
    h.kind = e.kind;
    h.value = e.value;
    h.stopSeconds = e.kind == EventKind::Resume ? e.stopSeconds() : 0;
    h.text = EventLog::text(e, state.station(s));
    return h;
}

} // namespace

int64_t utcMsOf(double localStamp, int utcOffsetSeconds)
{
    // Stamps count days as a double. For example, stamp 25570.5 with offset 3600 gives llround(1.5
    // × 86400000) = 129600000, minus 3600000, which is 126000000.
    return std::llround((localStamp - kUnixEpochStamp) * 86400000.0) - int64_t{utcOffsetSeconds} * 1000;
}

// An invalid station yields an empty list.
std::vector<HistoryEvent> eventsAfterSeq(const BoardState& state, int s, uint32_t afterSeq)
{
    std::vector<HistoryEvent> out;
    if (!isStation(s))
        return out;
    const StationCounters& counters = state.countersOf(s);
    const EventNumbering numbering = eventNumbering(counters);
    // From the newest back to the first one the history has (or one with no number).
    int oldest = 0;
    const int used = usedEvents(counters.events);
    // The scan stops at the first unnumbered entry or the first number already taken. For example,
    // with numbers 10, 9, 8, 7 at positions 1 to 4 and afterSeq 8, oldest ends at 2, and the next
    // loop emits 9 and then 10.
    for (int position = 1; position <= used; ++position) {
        const uint32_t seq = numbering.seqAt(position);
        if (seq == 0 || seq <= afterSeq)
            break;
        oldest = position;
    }
    // Numbers come from handOutSeq here, not from the numbering scan above, and the first 0 ends
    // the list. The newer entries behind it are left for a later call.
    for (int position = oldest; position >= 1; --position) {
        const uint32_t seq = state.handOutSeq(s, numbering, position);
        if (seq == 0)
            break; // not yet safe on the disk: it and those after it wait
        out.push_back(historyEvent(state, s, position, seq));
    }
    return out;
}

std::vector<HistoryEvent> eventsAsLoaded(const BoardState& state, int s)
{
    std::vector<HistoryEvent> out;
    if (!isStation(s))
        return out;
    const EventNumbering& numbering = state.live.loadedNumbering[static_cast<size_t>(s)];
    // Unlike eventsAfterSeq, an entry without a loaded number is skipped rather than ending the
    // walk.
    for (int position = usedEvents(state.countersOf(s).events); position >= 1; --position)
        if (const uint32_t seq = numbering.seqAt(position))
            out.push_back(historyEvent(state, s, position, seq));
    return out;
}

HistoryShiftCard shiftCard(const StationConfig& config, int station, const EndedShift& ended, bool closedLate)
{
    const ShiftFigures& f = ended.figures;
    HistoryShiftCard c;
    c.station = station;
    c.stationName = config.name.get();
    c.shortName = config.shortName.get();
    c.shiftDate = dateOfStamp(ended.date);
    c.shiftNumber = ended.number;
    c.start = ended.window.start;
    c.end = ended.window.end;
    // Start and end each take the zone offset at their own local time, so a shift that spans a
    // clock change gets two different offsets.
    c.startUtcMs = utcMsOf(c.start, zoneOffsetSeconds(c.start));
    c.endUtcMs = utcMsOf(c.end, zoneOffsetSeconds(c.end));
    c.cycles = f.cycles;
    c.products = f.products;
    c.rejects = f.rejects;
    // Copies as many elements as the card's array holds.
    for (size_t i = 0; i < c.secondsIn.size(); ++i)
        c.secondsIn[i] = ended.secondsIn[i];
    c.availability = f.availability;
    c.performance = f.performance;
    c.quality = f.quality;
    c.oee = f.oee;
    c.performanceCapped = f.performanceCapped;
    c.shiftTarget = f.shiftTarget;
    c.failureEpisodes = f.failureEpisodes;
    c.mttrSeconds = f.mttrSeconds;
    c.mtbfSeconds = f.mtbfSeconds;
    // Two call kinds, each with its own count and total seconds, are copied.
    for (size_t i = 0; i < 2; ++i) {
        c.callCount[i] = f.calls[i].count;
        c.callSeconds[i] = f.calls[i].totalSeconds;
    }
    c.closedLate = closedLate;
    return c;
}

std::vector<HistoryShiftCard> endedShiftCards(const BoardState& state, bool closedLate)
{
    std::vector<HistoryShiftCard> out;
    // A station with no ended shift in the live state contributes no card.
    for (int s = 1; s <= kStations; ++s)
        if (const std::optional<EndedShift>& ended = state.live.previousShift[static_cast<size_t>(s)])
            out.push_back(shiftCard(state.station(s), s, *ended, closedLate));
    return out;
}

HistoryHour hourRow(int station, const ClosedHour& hour)
{
    HistoryHour h;
    h.station = station;
    h.hourStart = hour.hourStart;
    for (size_t i = 0; i < h.percent.size(); ++i)
        h.percent[i] = hour.percent[i];
    h.cycles = hour.cycles;
    h.products = hour.products;
    return h;
}

std::vector<HistoryConfigChange> configChanges(const BoardConfig& before, const BoardConfig& after, double time)
{
    std::vector<HistoryConfigChange> out;
    // Rows for stations 1 to kStations come first, then the board's own settings under station 0.
    for (int s = 1; s <= kStations; ++s)
        addChanges(stationFields(), before.stations[static_cast<size_t>(s)], after.stations[static_cast<size_t>(s)],
                   s, time, out);
    addChanges(boardFields(), before, after, 0, time, out);
    return out;
}

} // namespace andon
