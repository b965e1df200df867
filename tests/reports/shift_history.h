#pragma once
// A small history for the report tests: shift 1 of 2026-12-13 (06:00 to
// 14:00) with a busy station 3 (a failure carried over from the night, a
// setup, a long failure, a planned stop, a call open at the start, one
// cancelled and one still open at the end), an idle station 5 with no events
// at all, and hourly output of station 3 against a target of 400.
#include "common/memory_history.h"
#include "support/date_time.h"

namespace andon::test {

inline double at(int day, int hour, int minute) { return encodeDateTime(2026, 12, day, hour, minute); }

inline HistoryShiftCard shiftCard(int station, QString name, double start, double end, int shiftNumber = 1)
{
    HistoryShiftCard c;
    c.station = station;
    c.stationName = std::move(name);
    c.shortName = QStringLiteral("S%1").arg(station);
    c.shiftDate = QDate(2026, 12, 13);
    c.shiftNumber = shiftNumber;
    c.start = start;
    c.end = end;
    return c;
}

struct ShiftHistory : MemoryHistory {
    ShiftHistory()
    {
        HistoryShiftCard press = shiftCard(3, QStringLiteral("Prasa krawędziowa 1"), at(13, 6, 0), at(13, 14, 0));
        press.cycles = 420;
        press.products = 380;
        press.rejects = 4;
        press.shiftTarget = 400;
        press.availability = 0.8126;
        press.performance = 0.9;
        press.quality = 0.9895;
        press.oee = 0.7236;
        press.secondsIn = {1800, 3900, 1800, 21300, 0, 0};
        press.callCount = {2, 1};
        cards.push_back(press);
        cards.push_back(shiftCard(5, QStringLiteral("Pakowanie"), at(13, 6, 0), at(13, 14, 0)));
        // Another shift of the day and one of the day before: not in shift 1's report.
        cards.push_back(shiftCard(3, QStringLiteral("Prasa krawędziowa 1"), at(13, 14, 0), at(13, 22, 0), 2));
        HistoryShiftCard before = shiftCard(3, QStringLiteral("Prasa krawędziowa 1"), at(12, 6, 0), at(12, 14, 0));
        before.shiftDate = QDate(2026, 12, 12);
        cards.push_back(before);

        status(12, 21, 0, StationStatus::Failure); // in force when shift 1 begins
        call(13, 5, 50, AndonCall::TechnicalHelp); // open when it begins
        call(13, 6, 10, AndonCall::None);
        status(13, 6, 20, StationStatus::Work);
        status(13, 7, 0, StationStatus::Setup);
        status(13, 7, 30, StationStatus::Work);
        status(13, 9, 0, StationStatus::Failure);
        status(13, 9, 45, StationStatus::Work);
        call(13, 10, 0, AndonCall::Help);
        call(13, 10, 5, AndonCall::None);
        status(13, 12, 0, StationStatus::PlannedStop);
        status(13, 12, 30, StationStatus::Work);
        call(13, 13, 50, AndonCall::Help);          // still open at the shift's end
        status(13, 14, 30, StationStatus::Failure); // after the shift

        const double products[8] = {10, 55, 40, 20, 60, 52, 30, 48};
        for (int h = 0; h < 8; ++h) {
            HistoryHour hour;
            hour.station = 3;
            hour.hourStart = at(13, 6 + h, 0);
            hour.products = products[h];
            hourList.push_back(hour);
        }
    }
    void add(int day, int hour, int minute, EventKind kind, int value)
    {
        HistoryEvent e;
        e.station = 3;
        e.seq = ++seq;
        e.time = at(day, hour, minute);
        e.kind = kind;
        e.value = value;
        eventList.push_back(e);
    }
    void status(int day, int hour, int minute, StationStatus s)
    {
        add(day, hour, minute, EventKind::StatusChange, index(s));
    }
    void call(int day, int hour, int minute, AndonCall c) { add(day, hour, minute, EventKind::Andon, index(c)); }
    uint32_t seq = 0;
};

} // namespace andon::test
