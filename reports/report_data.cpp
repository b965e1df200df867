/*
 * Builds a shift report from the history reader. For one shift number on one date it gathers each
 * station's shift card, then reads that station's events, the status and call in force at the
 * shift's start, and its hourly output bars. These become a status timeline, a list of help-call
 * spans and per-hour output with prorated targets, and the longest spans with a known status other
 * than Work are kept as stops. Any failed read ends the whole report with a Polish message built
 * from the reader's health. Times are counted in days, so spans are multiplied by seconds per day.
 */
#include "reports/report_data.h"

#include "support/date_time.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace andon {

namespace {
constexpr double kSecondsPerDay = 86400.0;
// How far back the state in force at a shift's start is looked for: a
// station may stand in one status for days (a holiday, a long repair).
constexpr double kLookBackDays[] = {1.0, 7.0, 31.0};
// A reader that keeps returning pages would otherwise hold the report forever.
constexpr int kMaxPages = 10000;

QString readError(const HistoryReader& history)
{
    const QString problem = history.health().problem;
    return problem.isEmpty() ? QStringLiteral("Nie można odczytać historii.")
                             : QStringLiteral("Nie można odczytać historii: %1").arg(problem);
}

// Every event the query matches, following the reader's pages.
std::optional<std::vector<HistoryEvent>> allEvents(const HistoryReader& history, HistoryEventQuery query)
{
    std::vector<HistoryEvent> out;
    // With 1000 events a page and kMaxPages pages, one query returns at most ten million events.
    query.limit = 1000;
    for (int page = 0; page < kMaxPages; ++page) {
        auto got = history.events(query);
        // A failure on any page discards the pages already read, so callers never see a partial
        // list.
        if (!got)
            return std::nullopt;
        out.insert(out.end(), got->events.begin(), got->events.end());
        // An empty page ends the loop even when a cursor is given, so a cursor that never advances
        // cannot keep it running.
        if (got->nextCursor.isEmpty() || got->events.empty())
            break;
        query.after = got->nextCursor;
    }
    return out;
}

// The last event of `kind` before `before`, looking back in widening steps.
std::optional<std::optional<HistoryEvent>> lastBefore(const HistoryReader& history, int station, EventKind kind,
                                                      double before)
{
    // Windows do not overlap: the first covers one day before `before`, the next the six days
    // before that, then the 24 days before those. The outer optional is empty on a read failure;
    // the inner one is empty when nothing is found within 31 days.
    double to = before;
    for (double days : kLookBackDays) {
        HistoryEventQuery q;
        q.station = station;
        q.kind = kind;
        q.from = before - days;
        q.to = to;
        auto got = allEvents(history, q);
        if (!got)
            return std::nullopt;
        if (!got->empty())
            return std::optional<HistoryEvent>(got->back());
        to = q.from;
    }
    return std::optional<HistoryEvent>();
}

double hourFloor(double t)
{
    const double day = dateOf(t);
    // Times are in days, so the fraction of the day is scaled to hours and floored. The 1e-7 hour
    // nudge keeps a time stored just under a full hour, such as 13.9999999 hours, from flooring to
    // the hour before.
    return day + std::floor((t - day) * 24.0 + 1e-7) / 24.0;
}

std::vector<StatusSpan> timelineOf(std::optional<StationStatus> atStart, const std::vector<HistoryEvent>& events,
                                   double start, double end)
{
    std::vector<StatusSpan> spans;
    StatusSpan open{start, end, atStart};
    for (const auto& e : events) {
        if (e.kind != EventKind::StatusChange)
            continue;
        const auto status = static_cast<StationStatus>(e.value);
        // A repeated status does not split the span, so Work, Failure, Failure yields two spans,
        // not three.
        if (open.status == status)
            continue;
        open.end = e.time;
        if (open.end > open.start)
            spans.push_back(open);
        open = StatusSpan{e.time, end, status};
    }
    open.end = end;
    // A zero-length span is normally dropped, but one is still pushed when no span exists, so a
    // shift with no length still has a single entry.
    if (open.end > open.start || spans.empty())
        spans.push_back(open);
    return spans;
}

std::vector<CallSpan> callsOf(AndonCall atStart, const std::vector<HistoryEvent>& events, double start, double end)
{
    std::vector<CallSpan> calls;
    std::optional<CallSpan> open;
    if (atStart != AndonCall::None)
        open = CallSpan{atStart, start, end, false};
    auto close = [&](double time, bool cancelled) {
        if (!open)
            return;
        open->end = time;
        open->cancelled = cancelled;
        calls.push_back(*open);
        open.reset();
    };
    for (const auto& e : events) {
        if (e.kind == EventKind::Restart) {
            // Closing here marks the call as not cancelled, and no new call opens until the next
            // Andon event.
            close(e.time, false); // what was called before the restart is not known to go on
            continue;
        }
        if (e.kind != EventKind::Andon)
            continue;
        const auto call = static_cast<AndonCall>(e.value);
        if (open && open->call == call)
            continue;
        // A change to None closes the open call as cancelled; a switch straight to the other kind
        // of call closes it as not cancelled and opens the new one just below.
        close(e.time, call == AndonCall::None);
        if (call == AndonCall::Help || call == AndonCall::TechnicalHelp)
            open = CallSpan{call, e.time, end, false};
    }
    close(end, false);
    return calls;
}

std::vector<HourOutput> hoursOf(const HistoryShiftCard& card, const std::vector<HistoryHour>& bars, double start,
                                double end)
{
    std::vector<HourOutput> hours;
    const double shiftSeconds = (end - start) * kSecondsPerDay;
    // Each step adds an hour plus 1e-6 day (under 0.1 s) before flooring, so rounding cannot land
    // just below the next hour and repeat the same hour.
    for (double h = hourFloor(start); h < end - 1e-7; h = hourFloor(h + 1.0 / 24.0 + 1e-6)) {
        HourOutput out;
        out.hourStart = h;
        if (card.shiftTarget && shiftSeconds > 0) {
            const double inShift = (std::min(end, h + 1.0 / 24.0) - std::max(start, h)) * kSecondsPerDay;
            // The target is split by the share of the shift inside this hour: an 8-hour shift with
            // target 480 gives 60 to a full hour and 30 to an hour holding only 30 minutes of the
            // shift.
            out.target = *card.shiftTarget * inShift / shiftSeconds;
        }
        for (const auto& bar : bars)
            if (std::abs(bar.hourStart - h) * kSecondsPerDay < 30.0)
                out.products += bar.products;
        hours.push_back(out);
    }
    return hours;
}
} // namespace

double StatusSpan::seconds() const { return std::max(0.0, (end - start) * kSecondsPerDay); }
double CallSpan::seconds() const { return std::max(0.0, (end - start) * kSecondsPerDay); }

std::optional<double> StationReport::longestStopSeconds() const
{
    if (longestStops.empty())
        return std::nullopt;
    // The front is the longest because buildShiftReport sorts the stops from longest to shortest.
    return longestStops.front().seconds();
}

std::optional<std::vector<int>> shiftsOfDay(const HistoryReader& history, QDate day, int station)
{
    auto cards = history.shifts(station, day, day);
    if (!cards)
        return std::nullopt;
    std::set<int> numbers;
    for (const auto& c : *cards)
        numbers.insert(c.shiftNumber);
    // The set drops repeated numbers and sorts them, so cards for shifts 2, 1 and 2 give {1, 2}.
    return std::vector<int>(numbers.begin(), numbers.end());
}

std::optional<ShiftReport> buildShiftReport(const HistoryReader& history, QDate shiftDate, int shiftNumber,
                                            int station, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    auto cards = history.shifts(station, shiftDate, shiftDate);
    if (!cards)
        return fail(readError(history));
    ShiftReport report;
    report.shiftDate = shiftDate;
    report.shiftNumber = shiftNumber;
    report.onlyStation = station;
    for (const auto& card : *cards) {
        // Cards for other shift numbers and cards with no positive length are skipped.
        if (card.shiftNumber != shiftNumber || card.end <= card.start)
            continue;
        StationReport s;
        s.card = card;
        report.stations.push_back(std::move(s));
    }
    if (report.stations.empty()) {
        const QString day = shiftDate.toString(QStringLiteral("yyyy-MM-dd"));
        return fail(station == 0 ? QStringLiteral("Historia nie zawiera zmiany %1 z dnia %2.").arg(shiftNumber).arg(day)
                                 : QStringLiteral("Historia nie zawiera zmiany %1 z dnia %2 dla stanowiska %3.")
                                       .arg(shiftNumber)
                                       .arg(day)
                                       .arg(station));
    }
    std::sort(report.stations.begin(), report.stations.end(),
              [](const auto& a, const auto& b) { return a.card.station < b.card.station; });
    // The report's span runs from the earliest start to the latest end among the kept station
    // cards.
    report.start = report.stations.front().card.start;
    report.end = report.stations.front().card.end;
    for (const auto& s : report.stations) {
        report.start = std::min(report.start, s.card.start);
        report.end = std::max(report.end, s.card.end);
    }

    for (auto& s : report.stations) {
        const int n = s.card.station;
        const double start = s.card.start, end = s.card.end;
        HistoryEventQuery q;
        q.station = n;
        q.from = start;
        q.to = end;
        const auto events = allEvents(history, q);
        const auto statusBefore = lastBefore(history, n, EventKind::StatusChange, start);
        const auto callBefore = lastBefore(history, n, EventKind::Andon, start);
        const auto bars = history.hours(n, hourFloor(start), end);
        // Any of the four reads failing ends the whole report, even when other stations were
        // already filled in.
        if (!events || !statusBefore || !callBefore || !bars)
            return fail(readError(history));

        std::optional<StationStatus> atStart;
        if (*statusBefore)
            atStart = static_cast<StationStatus>((*statusBefore)->value);
        s.timeline = timelineOf(atStart, *events, start, end);
        const AndonCall callAtStart = *callBefore ? static_cast<AndonCall>((*callBefore)->value) : AndonCall::None;
        s.calls = callsOf(callAtStart, *events, start, end);
        s.hours = hoursOf(s.card, *bars, start, end);

        for (const auto& span : s.timeline)
            if (span.status && *span.status != StationStatus::Work)
                s.longestStops.push_back(span);
        // The stable sort keeps equally long stops in timeline order before the list is cut to
        // kLongestStops.
        std::stable_sort(s.longestStops.begin(), s.longestStops.end(),
                         [](const auto& a, const auto& b) { return a.seconds() > b.seconds(); });
        if (s.longestStops.size() > static_cast<size_t>(kLongestStops))
            s.longestStops.resize(kLongestStops);
    }
    return report;
}

QString statusName(std::optional<StationStatus> status)
{
    // The first four categories are the statuses, in the same order.
    const int code = status ? static_cast<int>(*status) : -1;
    return code >= 0 && code < 4 ? categoryName(code) : QStringLiteral("nieznany");
}

QString categoryName(int category)
{
    static const char* const names[6] = {"Postój planowany", "Awaria",       "Przezbrajanie",
                                         "Praca",            "Mikropostoje", "Czas nieoznaczony"};
    // Any category outside 0..5 gives an empty name.
    return category >= 0 && category < 6 ? QString::fromUtf8(names[category]) : QString();
}

QString callName(AndonCall call)
{
    switch (call) {
    case AndonCall::Help: return QStringLiteral("Wezwanie pomocy");
    case AndonCall::TechnicalHelp: return QStringLiteral("Wezwanie pomocy technicznej");
    // No call, and any other value, gives an empty name.
    default: return QString();
    }
}

} // namespace andon
