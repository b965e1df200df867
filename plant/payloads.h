#pragma once
// The board's public contract in JSON (UTF-8, English keys): the state of a
// station, one event of its log and the concentrator link. The MQTT topics
// and the web API carry the same objects.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "engine/live_state.h"
#include "records/records.h"

namespace andon {

class LinkState;
struct PortSettings;

// A stored time stamp as ISO 8601 local time with its UTC offset
// ("2026-12-13T06:00:00.250+01:00").
QString isoTime(double dt);

const char* statusName(StationStatus s);       // planned_stop, failure, setup, work
const char* andonName(AndonCall a);            // none, help, technical_help
const char* eventKindName(EventKind k);        // status, andon, reset, resume, ...

// PREFIX/station/N/state: station N (active or not) as the board sees it now.
QJsonObject stationState(const BoardState& state, int station);
// PREFIX/station/N/event: one entry of station N's log.
QJsonObject eventObject(const EventEntry& e, const StationConfig& station, int stationNumber);
// PREFIX/link.
QJsonObject linkObject(const PortSettings& port, const LinkState& link);

QByteArray compactJson(const QJsonObject& o);
// `PREFIX/board`, retained, published with the birth: the board's version.
QJsonObject boardInfo();

} // namespace andon
