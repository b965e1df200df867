#pragma once
// The board's public contract in JSON (UTF-8, English keys): the state of a
// station, one event of its log and the concentrator link. The MQTT topics
// and the web API carry the same objects.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

#include "engine/live_state.h"
#include "engine/shift_figures.h"
#include "records/records.h"

namespace andon {

class LinkState;
struct PortSettings;

// A stored time stamp as ISO 8601 local time with its UTC offset
// ("2026-12-13T06:00:00.250+01:00"): the one given, as the stamp alone
// cannot tell the two passes of the hour repeated at the end of summer
// time, or else the one the zone's rules give for it.
QString isoTime(double dt, std::optional<int> utcOffsetSeconds = std::nullopt);

const char* statusName(StationStatus s); // planned_stop, failure, setup, work
const char* andonName(AndonCall a);      // none, help, technical_help
const char* eventKindName(EventKind k);  // status, andon, reset, resume, ...

// A figure (products, seconds) to three decimals; null when unknown or not finite.
QJsonValue figureJson(const std::optional<double>& v);
// The OEE and its factors as the contract's "oee" object (fractions to four places).
QJsonObject oeeObject(const std::optional<double>& availability, const std::optional<double>& performance,
                      const std::optional<double>& quality, const std::optional<double>& oee, bool capped);

// Station N's figures for the current shift when `state` was taken; none
// while the board has not yet told which shift its counters belong to.
std::optional<ShiftFigures> currentShiftFigures(const BoardState& state, int station);

// PREFIX/station/N/state: station N (active or not) as the board sees it now,
// with its OEE, targets, calls, MTTR and MTBF for the current shift and the
// one before (fractions 0..1; unknown figures null).
QJsonObject stationState(const BoardState& state, int station);
// Who logged an event and its number: a consumer de-duplicates on
// (board, station, seq).
struct EventIdentity {
    QString board; // boardId(): the board's topic prefix
    uint32_t seq = 0;
    std::optional<int> utcOffsetSeconds; // in force when it was logged, if known
    // A shift summary's OEE and factors, if this run logged it.
    std::optional<SummaryOee> summaryOee = std::nullopt;
};
// PREFIX/station/N/event: one entry of station N's log.
QJsonObject eventObject(const EventEntry& e, const StationConfig& station, int stationNumber, const EventIdentity& id);
// The entry at `position` (1 the newest) of station N's log in `state`, with
// its number and, for an event of this run, the offset it was logged with.
QJsonObject eventObject(const BoardState& state, int stationNumber, int position, const QString& board);
// PREFIX/link.
QJsonObject linkObject(const PortSettings& port, const LinkState& link);

QByteArray compactJson(const QJsonObject& o);
// `PREFIX/board`, retained, published with the birth: the board's version.
QJsonObject boardInfo();

} // namespace andon
