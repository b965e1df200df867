/*
 * Answers each HistoryReader query by filtering the public vectors a test fills directly, sorting
 * the matches by time and then station, and returning nullopt from every query while
 * healthNow.usable is false. Event queries come in pages. A cursor of the form time|station|seq
 * names the last event given, and the next page resumes strictly after it in the (time, station,
 * seq) order that key builds. health hands back healthNow as the test set it.
 */
#pragma once
// A history held in memory, for tests of what reads the history (reports,
// web pages) without a database: fill the vectors, read through the
// HistoryReader interface. Not thread-safe for writes; fill it first.
#include <QStringList>

#include <algorithm>
#include <tuple>

#include "history/history_records.h"

namespace andon::test {

class MemoryHistory : public HistoryReader {
public:
    std::vector<HistoryShiftCard> cards;
    std::vector<HistoryEvent> eventList;
    std::vector<HistoryHour> hourList;
    HistoryHealth healthNow;

    // Station 0 matches every station, and both dates are inclusive, so a from equal to to selects
    // the cards of one shift date.
    std::optional<std::vector<HistoryShiftCard>> shifts(int station, QDate from, QDate to) const override
    {
        if (!healthNow.usable)
            return std::nullopt;
        std::vector<HistoryShiftCard> out;
        for (const auto& c : cards)
            if ((station == 0 || c.station == station) && c.shiftDate >= from && c.shiftDate <= to)
                out.push_back(c);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return std::tie(a.start, a.station) < std::tie(b.start, b.station);
        });
        return out;
    }

    std::optional<HistoryEventPage> events(const HistoryEventQuery& q) const override
    {
        if (!healthNow.usable)
            return std::nullopt;
        std::vector<HistoryEvent> all;
        // Unlike the shift query, the event window is half-open, so an event stamped exactly at
        // q.to is left out; an empty q.kind matches every kind.
        for (const auto& e : eventList)
            if ((q.station == 0 || e.station == q.station) && e.time >= q.from && e.time < q.to &&
                (!q.kind || e.kind == *q.kind))
                all.push_back(e);
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return key(a) < key(b); });
        auto it = all.begin();
        // A cursor that does not split into exactly three parts is ignored, and the page starts at
        // the first event. A good cursor starts the page at the first event ordered after it, so
        // the event it names is not repeated.
        if (!q.after.isEmpty()) {
            const QStringList parts = q.after.split(u'|');
            if (parts.size() == 3) {
                const auto cursor = std::make_tuple(parts[0].toDouble(), parts[1].toInt(), parts[2].toUInt());
                it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return key(e) > cursor; });
            }
        }
        HistoryEventPage page;
        for (; it != all.end() && static_cast<int>(page.events.size()) < q.limit; ++it)
            page.events.push_back(*it);
        if (it != all.end() && !page.events.empty()) {
            const auto& last = page.events.back();
            page.nextCursor = QStringLiteral("%1|%2|%3").arg(last.time, 0, 'g', 17).arg(last.station).arg(last.seq);
        }
        return page;
    }

    std::optional<std::vector<HistoryHour>> hours(int station, double from, double to) const override
    {
        if (!healthNow.usable)
            return std::nullopt;
        std::vector<HistoryHour> out;
        // Half-open over hourStart like the event window, while the shift query is inclusive at
        // both ends.
        for (const auto& h : hourList)
            if ((station == 0 || h.station == station) && h.hourStart >= from && h.hourStart < to)
                out.push_back(h);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return std::tie(a.hourStart, a.station) < std::tie(b.hourStart, b.station);
        });
        return out;
    }

    HistoryHealth health() const override { return healthNow; }

private:
    // seq breaks ties between events of one station at one time, which makes the order total for
    // both the sort and the cursor.
    static std::tuple<double, int, uint32_t> key(const HistoryEvent& e) { return {e.time, e.station, e.seq}; }
};

} // namespace andon::test
