#pragma once
// Every numbered entry of a counters file's event logs, by (station, seq):
// what a follower of the log (the history, the plant) must have received.
// Empty when the file is missing or not one whole record.
#include <QFile>
#include <QString>

#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "records/records.h"

namespace andon::test {

using EventKey = std::pair<int, uint32_t>;

inline std::map<EventKey, EventEntry> numberedEvents(const QString& countersFile)
{
    std::map<EventKey, EventEntry> out;
    QFile f(countersFile);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = f.readAll();
    if (bytes.size() != static_cast<qsizetype>(sizeof(BoardCounters)))
        return out;
    auto counters = std::make_unique<BoardCounters>();
    std::memcpy(counters.get(), bytes.constData(), sizeof(BoardCounters));
    for (int s = 1; s <= kStations; ++s) {
        const StationCounters& c = counters->stations[static_cast<size_t>(s)];
        const EventNumbering numbering = eventNumbering(c);
        for (int p = 1; p <= usedEvents(c.events); ++p)
            if (const uint32_t seq = numbering.seqAt(p))
                out[{s, seq}] = c.events[p];
    }
    return out;
}

} // namespace andon::test
