#include "plant/delivered_events.h"

#include "support/atomic_file.h"

#include <QFile>

#include <cstring>

namespace andon {

namespace {
constexpr char kMagic[8] = {'A', 'N', 'D', 'O', 'N', 'M', 'Q', '1'};

// The used slots of `log` (newest first) and each entry's place in its run
// of equal times, counted from the oldest of the run: the place stays the
// same while newer entries are added in front.
struct Numbered {
    int used = 0;
    std::vector<uint32_t> ordinal;
};

Numbered numbered(const EventList& log)
{
    Numbered n;
    while (n.used < kEvents && log.entries[n.used].kind != EventKind::Empty)
        ++n.used;
    n.ordinal.resize(static_cast<size_t>(n.used));
    for (int i = n.used - 1; i >= 0; --i) {
        const bool sameAsOlder = i + 1 < n.used && log.entries[i].time == log.entries[i + 1].time;
        n.ordinal[static_cast<size_t>(i)] = sameAsOlder ? n.ordinal[static_cast<size_t>(i) + 1] + 1 : 1;
    }
    return n;
}
} // namespace

std::vector<PendingEvent> eventsAfter(const EventList& log, EventStamp from)
{
    const Numbered n = numbered(log);
    // The delivered entry is found by its stamp, so that entries logged
    // after the clock went back (the end of summer time) still count as
    // new. Where it is gone (rolled out of the log, or another log), the
    // entries later than its time are new.
    int firstOld = n.used;
    if (!(from == EventStamp{})) {
        firstOld = -1;
        for (int i = 0; i < n.used && firstOld < 0; ++i) {
            if (log.entries[i].time == from.time && n.ordinal[static_cast<size_t>(i)] == from.sameTime)
                firstOld = i;
        }
        if (firstOld < 0) {
            firstOld = 0;
            while (firstOld < n.used && log.entries[firstOld].time > from.time)
                ++firstOld;
        }
    }
    std::vector<PendingEvent> out;
    out.reserve(static_cast<size_t>(firstOld));
    for (int i = firstOld - 1; i >= 0; --i)
        out.push_back({log.entries[i], {log.entries[i].time, n.ordinal[static_cast<size_t>(i)]}, i + 1});
    return out;
}

EventStamp newestStamp(const EventList& log)
{
    const Numbered n = numbered(log);
    if (n.used == 0)
        return {};
    return {log.entries[0].time, n.ordinal[0]};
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
