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
    const DateParts p = decodeDateTime(dt);
    const QDateTime t(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::LocalTime);
    if (!t.isValid())
        return QString();
    // Qt writes a local time without its offset: add it, as a reader in
    // another time zone needs it.
    QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int off = utcOffsetSeconds ? *utcOffsetSeconds : t.offsetFromUtc();
    const int a = std::abs(off) / 60;
    s += (off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0'));
    return s;
}

const char* statusName(StationStatus s)
{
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
    case EventKind::Empty: break;
    }
    return "unknown";
}

namespace {
QString shiftDateText(double date)
{
    const DateParts p = decodeDateTime(date);
    return QDate(p.year, p.month, p.day).toString(Qt::ISODate);
}

// Counts are whole; a part count may be fractional (parts per cycle).
QJsonValue number(double v)
{
    if (!std::isfinite(v))
        return QJsonValue();
    return std::round(v * 1000.0) / 1000.0;
}
} // namespace

QJsonObject stationState(const BoardState& state, int s)
{
    const StationConfig& cfg = state.station(s);
    const StationCounters& c = state.countersOf(s);
    const StationLive& live = state.liveOf(s);
    const CounterSetRecord& shift = c.set(CounterSet::Shift);
    return QJsonObject{
        {QStringLiteral("station"), s},
        {QStringLiteral("name"), cfg.name.get()},
        {QStringLiteral("short"), cfg.shortName.get()},
        {QStringLiteral("status"), QLatin1String(statusName(live.status))},
        {QStringLiteral("andon"), QLatin1String(andonName(live.andon))},
        {QStringLiteral("lamps"), QJsonObject{{QStringLiteral("red"), live.redLamp},
                                               {QStringLiteral("yellow"), live.yellowLamp},
                                               {QStringLiteral("green"), live.greenLamp}}},
        {QStringLiteral("shift"), QJsonObject{{QStringLiteral("number"), state.live.shift > 0 ? QJsonValue(state.live.shift) : QJsonValue()},
                                               {QStringLiteral("date"), state.live.shift > 0 ? QJsonValue(shiftDateText(state.live.shiftDate)) : QJsonValue()},
                                               {QStringLiteral("cycles"), shift.cycles},
                                               {QStringLiteral("parts"), number(partsOf(shift))},
                                               {QStringLiteral("rejects"), shift.rejects},
                                               {QStringLiteral("work_s"), shift.secondsIn[index(TimeCategory::Work)]}}},
        {QStringLiteral("cycle_time_s"), number(c.averageCycleSeconds)},
        {QStringLiteral("rate_per_h"), c.ratePerHour},
        {QStringLiteral("since_status"), c.statusSince > 0 ? QJsonValue(isoTime(c.statusSince)) : QJsonValue()},
        {QStringLiteral("time"), state.live.takenAt > 0 ? QJsonValue(isoTime(state.live.takenAt, state.live.takenAtUtcOffset)) : QJsonValue()},
    };
}

QJsonObject eventObject(const EventEntry& e, const StationConfig& station, int stationNumber, const EventIdentity& id)
{
    QJsonValue value;
    switch (e.kind) {
    case EventKind::StatusChange:
        value = e.value <= 3 ? QJsonValue(QLatin1String(statusName(e.status()))) : QJsonValue(e.value);
        break;
    case EventKind::Andon:
        value = e.value <= 2 ? QJsonValue(QLatin1String(andonName(e.andonCall()))) : QJsonValue(e.value);
        break;
    case EventKind::Resume: // how long the station stood, in seconds
        value = static_cast<qint64>(e.stopSeconds());
        break;
    case EventKind::ShiftSummary:
        value = QJsonObject{{QStringLiteral("shift"), e.endedShift()},
                            {QStringLiteral("parts"), e.shiftParts()},
                            {QStringLiteral("rejects"), e.shiftRejects()},
                            {QStringLiteral("work_s"), e.shiftWorkSeconds()}};
        break;
    default:
        break;
    }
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
    const uint32_t seq = eventSeq(c, position);
    return eventObject(c.events[position], state.station(stationNumber), stationNumber,
                       {board, seq, state.live.eventUtcOffset(stationNumber, seq)});
}

QJsonObject linkObject(const PortSettings& port, const LinkState& link)
{
    const bool concentrator = port.usesConcentrator();
    return QJsonObject{
        {QStringLiteral("mode"), concentrator ? QStringLiteral("%1in").arg(port.modules * 16) : QStringLiteral("simulator")},
        {QStringLiteral("ok"), !concentrator || !link.lost()},
        {QStringLiteral("good_frames"), link.goodFrames()},
        {QStringLiteral("bad_frames"), link.badFrames()},
    };
}

QByteArray compactJson(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonObject boardInfo() { return QJsonObject{{QStringLiteral("version"), QString::fromLatin1(kVersion)}}; }

} // namespace andon
