#pragma once
// Which events of each station's log the broker has acknowledged, kept in
// "mqtt_delivered.dat" beside the program so that a restart resumes where
// the broker left off: every logged event after a station's stamp is still
// to be published, in order.
//
// A stamp names the newest delivered entry: its time, and its place in the
// run of entries of that very time (1 the oldest), as one scan of the engine
// may log two events in the same millisecond. Every entry in front of it in
// the log is still to be delivered.
#include <QString>

#include <cstdint>
#include <vector>

#include "records/records.h"

namespace andon {

struct EventStamp {
    double time = 0.0;
    uint32_t sameTime = 0;
    bool operator==(const EventStamp&) const = default;
};

#pragma pack(push, 1)
struct DeliveredStampRecord {
    double time;         // 0
    uint32_t sameTime;   // 8
    uint32_t reserved12; // 12
};
struct DeliveredEventsRecord {
    char magic[8];                                // 0: "ANDONMQ1"
    DeliveredStampRecord stations[kStations + 1]; // 8: index 0 unused
};
#pragma pack(pop)
static_assert(sizeof(DeliveredStampRecord) == 16);
static_assert(offsetof(DeliveredStampRecord, time) == 0);
static_assert(offsetof(DeliveredStampRecord, sameTime) == 8);
static_assert(offsetof(DeliveredStampRecord, reserved12) == 12);
static_assert(sizeof(DeliveredEventsRecord) == 8 + 13 * 16);
static_assert(offsetof(DeliveredEventsRecord, stations) == 8);

inline const QString kDeliveredEventsFile = QStringLiteral("mqtt_delivered.dat");

struct PendingEvent {
    EventEntry entry;
    EventStamp stamp; // the station's stamp once this entry is delivered
    int position = 0; // in the log it was found in, 1 the newest (gives its number)
};

// The entries of `log` after `from`, oldest first.
std::vector<PendingEvent> eventsAfter(const EventList& log, EventStamp from);
// The stamp that marks every entry of `log` delivered.
EventStamp newestStamp(const EventList& log);

using DeliveredStamps = PerStation<EventStamp>;

// false when the file is missing or not a delivered-events record.
bool loadDeliveredStamps(const QString& path, DeliveredStamps& out);
// Atomically; `error` says why not.
bool saveDeliveredStamps(const QString& path, const DeliveredStamps& stamps, QString* error = nullptr);

} // namespace andon
