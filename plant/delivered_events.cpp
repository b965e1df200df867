#include "delivered_events.h"

#include "atomic_file.h"

#include <QFile>

#include <cstring>

namespace andon {

namespace {
constexpr char kMagic[8] = {'A', 'N', 'D', 'O', 'N', 'M', 'Q', '1'};

// The slots of `log` from the newest back to the first that is empty or
// older than `time`, returned oldest first.
std::vector<const EventEntry*> entriesSince(const EventList& log, double time)
{
    std::vector<const EventEntry*> out;
    for (int i = 1; i <= kEvents; ++i) {
        const EventEntry& e = log.entries[i - 1];
        if (e.kind == EventKind::Empty || !(e.time >= time))
            break;
        out.push_back(&e);
    }
    return {out.rbegin(), out.rend()};
}
} // namespace

std::vector<PendingEvent> eventsAfter(const EventList& log, EventStamp from)
{
    std::vector<PendingEvent> out;
    uint32_t ordinal = 0;
    double previous = 0.0;
    bool first = true;
    for (const EventEntry* e : entriesSince(log, from.time)) {
        ordinal = (!first && e->time == previous) ? ordinal + 1 : 1;
        previous = e->time;
        first = false;
        if (e->time > from.time || ordinal > from.sameTime)
            out.push_back({*e, {e->time, ordinal}});
    }
    return out;
}

EventStamp newestStamp(const EventList& log)
{
    const EventEntry& newest = log.entries[0];
    if (newest.kind == EventKind::Empty)
        return {};
    return {newest.time, static_cast<uint32_t>(entriesSince(log, newest.time).size())};
}

bool loadDeliveredStamps(const QString& path, DeliveredStamps& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != static_cast<qint64>(sizeof(DeliveredEventsRecord)))
        return false;
    DeliveredEventsRecord r;
    if (f.read(reinterpret_cast<char*>(&r), sizeof r) != static_cast<qint64>(sizeof r))
        return false;
    if (std::memcmp(r.magic, kMagic, sizeof kMagic) != 0)
        return false;
    for (int s = 0; s <= kStations; ++s)
        out[static_cast<size_t>(s)] = {r.stations[s].time, r.stations[s].sameTime};
    return true;
}

bool saveDeliveredStamps(const QString& path, const DeliveredStamps& stamps, QString* error)
{
    DeliveredEventsRecord r{};
    std::memcpy(r.magic, kMagic, sizeof kMagic);
    for (int s = 0; s <= kStations; ++s) {
        r.stations[s].time = stamps[static_cast<size_t>(s)].time;
        r.stations[s].sameTime = stamps[static_cast<size_t>(s)].sameTime;
    }
    return writeFileAtomically(path, &r, sizeof r, {}, error);
}

} // namespace andon
