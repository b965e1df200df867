/*
 * Turns a BoardState snapshot into the contract's JSON objects, keeping no state between calls.
 * stationState gathers a station's config, counters and live values, then putFigures and
 * previousShiftObject add the current and the previous shift's figures under the same keys. The
 * snapshot overload of eventObject first settles the entry's identity (seq, UTC offset, summary
 * OEE) and then hands it to the entry overload. Every figure passes through number or fraction,
 * which round it and turn a missing or non-finite value into JSON null, every stamp through
 * isoTime, and compactJson gives the bytes that are sent.
 */
#include "plant/payloads.h"

#include "support/date_time.h"
#include "engine/event_log.h"
#include "acquisition/link_state.h"
#include "records/port_settings.h"
#include "support/version.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QTime>

#include <cmath>

namespace andon {

QString isoTime(double dt, std::optional<int> utcOffsetSeconds)
{
    // Years 100 to 9999, what a stored stamp can name; a damaged one has no text.
    if (!(dt >= -657434.0 && dt < 2958466.0))
        return QString();
    // Reaching here, dt is finite and in range; the negated test above also turns away NaN, which
    // fails both comparisons. The decoded fields are read as local wall-clock time.
    const DateParts p = decodeDateTime(dt);
    const QDateTime t(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::LocalTime);
    // Fields that the QDate or QTime constructors reject leave t invalid, and such a stamp gets no
    // text either.
    if (!t.isValid())
        return QString();
    // Qt writes a local time without its offset: add it, as a reader in
    // another time zone needs it.
    QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Example: off = -5400 gives a = 90 minutes and the suffix -01:30, while off = 3600 gives
    // +01:00; the sign comes from off, so a zero offset is written +00:00.
    const int off = utcOffsetSeconds ? *utcOffsetSeconds : t.offsetFromUtc();
    const int a = std::abs(off) / 60;
    s += (off < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2").arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0'));
    return s;
}

const char* statusName(StationStatus s)
{
    // A value outside the four enumerators falls out of the switch and is named unknown.
    switch (s) {
    case StationStatus::PlannedStop: return "planned_stop";
    case StationStatus::Failure: return "failure";
    case StationStatus::Setup: return "setup";
    case StationStatus::Work: return "work";
    }
    return "unknown";
}

const char* andonName(AndonCall a)
{
    // A value outside the three enumerators falls out of the switch and is named unknown.
    switch (a) {
    case AndonCall::None: return "none";
    case AndonCall::Help: return "help";
    case AndonCall::TechnicalHelp: return "technical_help";
    }
    return "unknown";
}

const char* eventKindName(EventKind k)
{
    switch (k) {
    case EventKind::StatusChange: return "status";
    case EventKind::Andon: return "andon";
    case EventKind::CounterReset: return "reset";
    case EventKind::Resume: return "resume";
    case EventKind::SwitchOn: return "switch_on";
    case EventKind::SwitchOff: return "switch_off";
    case EventKind::ShiftSummary: return "shift_summary";
    case EventKind::Restart: return "restart";
    // Empty breaks out and is named unknown, the same as any value that the switch does not list.
    case EventKind::Empty: break;
    }
    return "unknown";
}

namespace {
QString shiftDateText(double date)
{
    // Only the date part of the stamp is used; the time of day is dropped.
    const DateParts p = decodeDateTime(date);
    return QDate(p.year, p.month, p.day).toString(Qt::ISODate);
}

// Counts are whole; a part count may be fractional (parts per cycle).
QJsonValue number(double v)
{
    // Example: 12.34567 becomes 12.346 and 2.0 stays 2; NaN or infinity becomes null, because JSON
    // has no way to write them.
    if (!std::isfinite(v))
        return QJsonValue();
    return std::round(v * 1000.0) / 1000.0;
}
// Fractions to four places: 0.8333 is 83.33 %.
QJsonValue fraction(const std::optional<double>& v)
{
    // Example: 0.83333 becomes 0.8333; a missing and a non-finite value both give null.
    if (!v || !std::isfinite(*v))
        return QJsonValue();
    return std::round(*v * 10000.0) / 10000.0;
}

// For optional figures: absent is null, and a present one goes through the rounding above.
QJsonValue number(const std::optional<double>& v) { return v ? number(*v) : QJsonValue(); }

QJsonObject callObject(const CallFigures& c)
{
    // count is written as given, while the three durations go through number, so an unknown or
    // non-finite one is null.
    return QJsonObject{{QStringLiteral("count"), c.count},
                       {QStringLiteral("total_s"), number(c.totalSeconds)},
                       {QStringLiteral("longest_s"), number(c.longestSeconds)},
                       {QStringLiteral("open_s"), number(c.openSeconds)}};
}

// The figures' keys, the same for the current shift and the one before.
void putFigures(QJsonObject& o, const std::optional<ShiftFigures>& figures)
{
    // Without figures the same five keys are still written, as null, so a consumer finds every key
    // whether or not the shift's figures are known.
    if (!figures) {
        for (const char* key : {"oee", "target", "calls", "mttr_s", "mtbf_s"})
            o.insert(QLatin1String(key), QJsonValue());
        return;
    }
    const ShiftFigures& f = *figures;
    o.insert(QStringLiteral("oee"), oeeObject(f.availability, f.performance, f.quality, f.oee, f.performanceCapped));
    o.insert(QStringLiteral("target"), QJsonObject{{QStringLiteral("so_far"), number(f.targetSoFar)},
                                                   {QStringLiteral("shift"), number(f.shiftTarget)},
                                                   {QStringLiteral("forecast"), number(f.forecast)},
                                                   {QStringLiteral("pace_needed_per_h"), number(f.paceNeededPerHour)}});
    QJsonObject calls;
    // Only help and technical_help get an entry under calls; none never becomes a key there.
    for (AndonCall kind : {AndonCall::Help, AndonCall::TechnicalHelp})
        calls.insert(QLatin1String(andonName(kind)), callObject(f.call(kind)));
    o.insert(QStringLiteral("calls"), calls);
    o.insert(QStringLiteral("mttr_s"), number(f.mttrSeconds));
    o.insert(QStringLiteral("mtbf_s"), number(f.mtbfSeconds));
}

QJsonValue previousShiftObject(const std::optional<EndedShift>& ended)
{
    if (!ended)
        return QJsonValue();
    // The ended shift's number and date come first; its figures follow under the same keys as the
    // current shift's.
    QJsonObject o{{QStringLiteral("number"), ended->number}, {QStringLiteral("date"), shiftDateText(ended->date)}};
    putFigures(o, ended->figures);
    return o;
}
} // namespace

// Public name for number on an optional, so that other files round figures the same way.
QJsonValue figureJson(const std::optional<double>& v) { return number(v); }

QJsonObject oeeObject(const std::optional<double>& availability, const std::optional<double>& performance,
                      const std::optional<double>& quality, const std::optional<double>& oee, bool capped)
{
    // performance_capped is a plain boolean and is never null, unlike the four fractions.
    return QJsonObject{{QStringLiteral("availability"), fraction(availability)},
                       {QStringLiteral("performance"), fraction(performance)},
                       {QStringLiteral("quality"), fraction(quality)},
                       {QStringLiteral("oee"), fraction(oee)},
                       {QStringLiteral("performance_capped"), capped}};
}

std::optional<ShiftFigures> currentShiftFigures(const BoardState& state, int s)
{
    // A zero, negative or NaN takenAt gives nullopt without calling the three-argument overload.
    if (!(state.live.takenAt > 0.0))
        return std::nullopt;
    return currentShiftFigures(state, s, state.live.takenAt);
}

QJsonObject stationState(const BoardState& state, int s)
{
    // All three references come from the same snapshot, so the fields written below agree with one
    // another.
    const StationConfig& cfg = state.station(s);
    const StationCounters& c = state.countersOf(s);
    const StationLive& live = state.liveOf(s);
    const CounterSetRecord& shift = c.set(CounterSet::Shift);
    QJsonObject o{
        {QStringLiteral("station"), s},
        {QStringLiteral("name"), cfg.name.get()},
        {QStringLiteral("short"), cfg.shortName.get()},
        {QStringLiteral("status"), QLatin1String(statusName(live.status))},
        {QStringLiteral("andon"), QLatin1String(andonName(live.andon))},
        {QStringLiteral("lamps"), QJsonObject{{QStringLiteral("red"), live.redLamp},
                                              // clang-format off
                                               {QStringLiteral("yellow"), live.yellowLamp},
                                               {QStringLiteral("green"), live.greenLamp}}},
        {QStringLiteral("shift"), QJsonObject{{QStringLiteral("number"), state.live.shift > 0 ? QJsonValue(state.live.shift) : QJsonValue()},
                                               {QStringLiteral("date"), state.live.shift > 0 ? QJsonValue(shiftDateText(state.live.shiftDate)) : QJsonValue()},
                                               {QStringLiteral("cycles"), shift.cycles},
                                               {QStringLiteral("parts"), number(partsOf(shift))},
                                               {QStringLiteral("rejects"), shift.rejects},
                                               {QStringLiteral("work_s"), shift.secondsIn[index(TimeCategory::Work)]}}},
        // clang-format on
        {QStringLiteral("cycle_time_s"), number(c.averageCycleSeconds)},
        {QStringLiteral("rate_per_h"), c.ratePerHour},
        {QStringLiteral("since_status"), c.statusSince > 0 ? QJsonValue(isoTime(c.statusSince)) : QJsonValue()},
        {QStringLiteral("time"),
         state.live.takenAt > 0 ? QJsonValue(isoTime(state.live.takenAt, state.live.takenAtUtcOffset)) : QJsonValue()},
    };
    // When takenAt is not positive, currentShiftFigures gives nullopt here and every figure key is
    // written as null.
    putFigures(o, currentShiftFigures(state, s));
    // previousShift is indexed by the station number itself; previousShiftObject gives null when
    // that station has no ended shift.
    o.insert(QStringLiteral("previous_shift"), previousShiftObject(state.live.previousShift[static_cast<size_t>(s)]));
    return o;
}

QJsonObject eventObject(const EventEntry& e, const StationConfig& station, int stationNumber, const EventIdentity& id)
{
    QJsonValue value;
    switch (e.kind) {
    case EventKind::StatusChange:
        // Values 0..3 are written as the status names; any larger value, for example 7, goes out
        // as the raw number 7.
        value = e.value <= 3 ? QJsonValue(QLatin1String(statusName(e.status()))) : QJsonValue(e.value);
        break;
    case EventKind::Andon:
        // Values 0..2 are written as the call names; any larger value goes out as the raw number.
        value = e.value <= 2 ? QJsonValue(QLatin1String(andonName(e.andonCall()))) : QJsonValue(e.value);
        break;
    case EventKind::Resume: // how long the station stood, in seconds
        value = static_cast<qint64>(e.stopSeconds());
        break;
    case EventKind::ShiftSummary:
        // oee is null when the identity carries no summary OEE.
        value = QJsonObject{{QStringLiteral("shift"), e.endedShift()},
                            {QStringLiteral("parts"), e.shiftParts()},
                            {QStringLiteral("rejects"), e.shiftRejects()},
                            {QStringLiteral("work_s"), e.shiftWorkSeconds()},
                            // clang-format off
                            {QStringLiteral("oee"), id.summaryOee ? QJsonValue(oeeObject(id.summaryOee->availability,
                                                                                      id.summaryOee->performance,
                                                                                      id.summaryOee->quality,
                                                                                      id.summaryOee->oee,
                                                                                      id.summaryOee->performanceCapped))
                                                                 : QJsonValue()}};
        break;
    // Every other kind leaves value default-constructed, which is JSON null.
    default:
        // clang-format on
        break;
    }
    // text comes from EventLog::text, which is given this station's config.
    return QJsonObject{
        {QStringLiteral("board"), id.board},
        {QStringLiteral("station"), stationNumber},
        {QStringLiteral("seq"), static_cast<qint64>(id.seq)},
        {QStringLiteral("time"), isoTime(e.time, id.utcOffsetSeconds)},
        {QStringLiteral("kind"), QLatin1String(eventKindName(e.kind))},
        {QStringLiteral("value"), value},
        {QStringLiteral("text"), EventLog::text(e, station)},
    };
}

QJsonObject eventObject(const BoardState& state, int stationNumber, int position, const QString& board)
{
    const StationCounters& c = state.countersOf(stationNumber);
    // eventSeq turns the log position into the event's sequence number, and that number keys both
    // the UTC-offset lookup and the summary-OEE lookup.
    const uint32_t seq = eventSeq(c, position);
    EventIdentity id{board, seq, state.live.eventUtcOffset(stationNumber, seq)};
    if (c.events[position].kind == EventKind::ShiftSummary) {
        // The live state holds the summaries logged in this run. A summary from before a restart
        // is found only if it is the newest one saved in the counters, matched on seq; seq 0 never
        // matches.
        if (const SummaryOee* oee = state.live.shiftSummaryOee(stationNumber, seq))
            id.summaryOee = *oee;
        else if (seq != 0 && c.newestSummaryOee.seq == seq) // logged before a restart
            id.summaryOee = summaryOeeOf(c.newestSummaryOee);
    }
    return eventObject(c.events[position], state.station(stationNumber), stationNumber, id);
}

QJsonObject linkObject(const PortSettings& port, const LinkState& link)
{
    // Example: a concentrator with 2 modules gives mode "32in". Without a concentrator the mode is
    // simulator, and ok is true whatever the link reports.
    const bool concentrator = port.usesConcentrator();
    return QJsonObject{
        {QStringLiteral("mode"),
         concentrator ? QStringLiteral("%1in").arg(port.modules * 16) : QStringLiteral("simulator")},
        {QStringLiteral("ok"), !concentrator || !link.lost()},
        {QStringLiteral("good_frames"), link.goodFrames()},
        {QStringLiteral("bad_frames"), link.badFrames()},
    };
}

// Compact form, with no indentation or newlines; Qt writes the bytes as UTF-8.
QByteArray compactJson(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// kVersion is read as Latin-1, so it is taken byte for byte.
QJsonObject boardInfo() { return QJsonObject{{QStringLiteral("version"), QString::fromLatin1(kVersion)}}; }

} // namespace andon
