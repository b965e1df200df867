/*
 * Answers the board's history requests. Each request reads its query through Parameters, asks the
 * HistoryReader for shift cards or a page of events, and turns them into JSON with cardObject and
 * eventObject. The history page groups recent cards by station and draws each station's OEE line
 * and daily failure bars as inline SVG. The report list and report files come from the reports
 * folder, filtered by reportPattern and reportPath. Every request checks parameter faults first
 * (400), then an absent or unreadable history (503), so a bad query is reported even on a board
 * that keeps no history.
 */
#include "web/history_content.h"

#include "plant/payloads.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace andon {

namespace {

// Content types for reportFile, chosen by the requested name's ending; that name has already
// passed reportPattern, so it ends in .pdf or .csv.
const QByteArray kPdfType = QByteArrayLiteral("application/pdf");
const QByteArray kCsvType = QByteArrayLiteral("text/csv; charset=utf-8");

// Stored stamps count days from 1899-12-30; the Unix epoch is day 25569.
constexpr double kUnixEpochDay = 25569.0;

// Calendar date of a stored stamp, dropping the time of day; historyPage uses it to find today.
QDate dateOfStamp(double stamp)
{
    const DateParts p = decodeDateTime(stamp);
    return QDate(p.year, p.month, p.day);
}

// The stamp of a date's midnight; events() turns its inclusive day range into stamps with it.
double stampOfDate(const QDate& d) { return encodeDate(d.year(), d.month(), d.day()); }

// The UTC offset a local stamp had, from the same instant in UTC.
int offsetSeconds(double local, int64_t utcMs)
{
    // The local stamp as milliseconds since the Unix epoch, read as if the local wall clock were
    // UTC; e.g. stamp 25569.5 gives 43200000.
    const double localMs = (local - kUnixEpochDay) * 86400000.0;
    // Rounding to whole minutes before scaling to seconds absorbs the imprecision of the double
    // stamp: a local time 3600000.4 ms ahead of utcMs gives 60 minutes, so 3600 s.
    return static_cast<int>(std::lround((localMs - static_cast<double>(utcMs)) / 60000.0) * 60);
}

// Time text for a local stamp, formatted by isoTime with the offset that stamp had, derived from
// its paired UTC milliseconds rather than from the current zone.
QString timeText(double local, int64_t utcMs) { return isoTime(local, offsetSeconds(local, utcMs)); }

// "83,3 %": Polish decimal comma.
QString percentText(double fraction)
{
    // One decimal place, then the point swapped for a comma; e.g. 0.5 gives "50,0 %".
    return QString::number(fraction * 100.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" %");
}

// Day and month only, as used on the charts' axis labels.
QString dayText(const QDate& d) { return d.toString(QStringLiteral("dd.MM")); }

// JSON keys of the per-category seconds, in the same order as secondsIn; cardObject reads one key
// per element of secondsIn, so secondsIn must hold no more than six entries.
const char* const kCategoryKeys[6] = {"planned_stop", "failure", "setup", "work", "micro_stop", "unexplained"};

// Serialises one shift card; numeric figures go through figureJson, and the four OEE factors with
// the cap flag go through oeeObject.
QJsonObject cardObject(const HistoryShiftCard& c)
{
    QJsonObject seconds;
    for (size_t i = 0; i < c.secondsIn.size(); ++i)
        seconds.insert(QLatin1String(kCategoryKeys[i]), figureJson(c.secondsIn[i]));
    // Call statistics by index: 0 is help and 1 is technical help, as the calls object below names
    // them.
    const auto call = [&](size_t i) {
        return QJsonObject{{QStringLiteral("count"), c.callCount[i]},
                           {QStringLiteral("total_s"), figureJson(c.callSeconds[i])}};
    };
    return QJsonObject{
        {QStringLiteral("station"), c.station},
        {QStringLiteral("station_name"), c.stationName},
        {QStringLiteral("short_name"), c.shortName},
        {QStringLiteral("shift_date"), c.shiftDate.toString(Qt::ISODate)},
        {QStringLiteral("shift"), c.shiftNumber},
        {QStringLiteral("start"), timeText(c.start, c.startUtcMs)},
        {QStringLiteral("end"), timeText(c.end, c.endUtcMs)},
        {QStringLiteral("cycles"), figureJson(c.cycles)},
        {QStringLiteral("products"), figureJson(c.products)},
        {QStringLiteral("rejects"), figureJson(c.rejects)},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("oee"), oeeObject(c.availability, c.performance, c.quality, c.oee, c.performanceCapped)},
        {QStringLiteral("shift_target"), figureJson(c.shiftTarget)},
        {QStringLiteral("failure_episodes"), c.failureEpisodes},
        {QStringLiteral("mttr_s"), figureJson(c.mttrSeconds)},
        {QStringLiteral("mtbf_s"), figureJson(c.mtbfSeconds)},
        {QStringLiteral("calls"),
         QJsonObject{{QStringLiteral("help"), call(0)}, {QStringLiteral("technical_help"), call(1)}}},
        {QStringLiteral("closed_late"), c.closedLate},
    };
}

// Serialises one event; what `value` holds depends on the event's kind.
QJsonObject eventObject(const HistoryEvent& e)
{
    QJsonValue value;
    switch (e.kind) {
    case EventKind::StatusChange:
        // Status codes 0 to 3 are written by name; a code outside that range stays a raw number,
        // so an unknown code still shows.
        value = e.value >= 0 && e.value <= 3
                    ? QJsonValue(QLatin1String(statusName(static_cast<StationStatus>(e.value))))
                    : QJsonValue(e.value);
        break;
    case EventKind::Andon:
        // Andon calls 0 to 2 are written by name; any other code stays a raw number.
        value = e.value >= 0 && e.value <= 2 ? QJsonValue(QLatin1String(andonName(static_cast<AndonCall>(e.value))))
                                             : QJsonValue(e.value);
        break;
    // For a resume, the value is the length of the stop in seconds, not e.value.
    case EventKind::Resume: value = static_cast<qint64>(e.stopSeconds); break;
    case EventKind::ShiftSummary: value = e.value; break; // the shift that ended
    // Other kinds carry no value: the default QJsonValue is written as null.
    default: break;
    }
    return QJsonObject{
        {QStringLiteral("station"), e.station},
        {QStringLiteral("seq"), static_cast<qint64>(e.seq)},
        {QStringLiteral("time"), timeText(e.time, e.utcMs)},
        {QStringLiteral("kind"), QLatin1String(eventKindName(e.kind))},
        {QStringLiteral("value"), value},
        {QStringLiteral("text"), e.text},
    };
}

// The query's parameters, read strictly: each at most once, in its one
// form; the first fault is kept for the 400 answer.
class Parameters {
public:
    // Keeps a reference to the query, so a Parameters object must not outlive it; each request
    // builds one on its stack.
    explicit Parameters(const QUrlQuery& query) : query_(query) {}

    // Empty as long as every parameter read so far was valid.
    const QString& fault() const { return fault_; }

    // The value of `key`, or none when it is absent (or given twice: a fault).
    std::optional<QString> single(const QString& key)
    {
        // Fully decoded, so percent escapes are validated as the characters they encode.
        const QStringList values = query_.allQueryItemValues(key, QUrl::FullyDecoded);
        // A repeated key is a fault and also reads as absent, so the caller falls back to its
        // default while the fault decides the answer.
        if (values.size() > 1)
            fail(QStringLiteral("Parametr %1 podany więcej niż raz").arg(key));
        if (values.size() != 1)
            return std::nullopt;
        return values.front();
    }
    // station=1..12; absent: every station (0).
    int station()
    {
        // One or two digits with no leading zero: "07" and "0" fail the pattern, and "13" passes
        // it but fails the kStations check.
        static const QRegularExpression number(QStringLiteral("^[1-9][0-9]?$"));
        const std::optional<QString> v = single(QStringLiteral("station"));
        if (!v)
            return 0;
        if (!number.match(*v).hasMatch() || v->toInt() > kStations)
            fail(QStringLiteral("Niewłaściwy numer stanowiska: liczba od 1 do %1").arg(kStations));
        // After any fault, including one from an earlier parameter, the station reads as 0; the
        // caller answers 400 anyway.
        return fault_.isEmpty() ? v->toInt() : 0;
    }
    // from and to as YYYY-MM-DD, both required, from ≤ to, spanning at most kMaxDays.
    std::pair<QDate, QDate> range()
    {
        // Both dates are read before any check, so when both are missing only from's fault is
        // kept.
        const QDate from = date(QStringLiteral("from"));
        const QDate to = date(QStringLiteral("to"));
        // Invalid dates cannot be compared meaningfully, so the order and length checks run only
        // when no fault exists yet.
        if (!fault_.isEmpty())
            return {};
        // Equal dates count as one day; daysTo 91 gives 92 days, the most allowed.
        if (from > to)
            fail(QStringLiteral("Data from późniejsza niż to"));
        else if (from.daysTo(to) + 1 > HistoryContent::kMaxDays)
            fail(QStringLiteral("Za długi okres: najwyżej %1 dni").arg(HistoryContent::kMaxDays));
        return {from, to};
    }
    // limit=1..kMaxPage; absent: kDefaultPage.
    int limit()
    {
        // At most four digits keeps toInt far from overflow; leading zeros pass, so "0100" reads
        // as 100.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
        const std::optional<QString> v = single(QStringLiteral("limit"));
        if (!v)
            return HistoryContent::kDefaultPage;
        // A value that does not match becomes -1, so the range check below reports it; the
        // returned value only counts when there is no fault.
        const int n = digits.match(*v).hasMatch() ? v->toInt() : -1;
        if (n < 1 || n > HistoryContent::kMaxPage)
            fail(QStringLiteral("Niewłaściwy limit: liczba od 1 do %1").arg(HistoryContent::kMaxPage));
        return n;
    }
    // kind=status, andon, …; absent: every kind.
    std::optional<EventKind> kind()
    {
        const std::optional<QString> v = single(QStringLiteral("kind"));
        if (!v)
            return std::nullopt;
        // Kinds are matched by the same eventKindName text that eventObject writes, so a client
        // can pass back a kind it received.
        for (EventKind k : {EventKind::StatusChange, EventKind::CounterReset, EventKind::Resume, EventKind::Andon,
                            EventKind::SwitchOn, EventKind::SwitchOff, EventKind::ShiftSummary, EventKind::Restart})
            if (*v == QLatin1String(eventKindName(k)))
                return k;
        // At most 40 characters of the unknown value are echoed into the message.
        fail(QStringLiteral("Nieznany rodzaj zdarzenia: %1").arg(v->left(40)));
        return std::nullopt;
    }
    // after=CURSOR: the history's own text from a previous page, visible ASCII only.
    QString cursor()
    {
        // Printable ASCII without the space, 1 to kMaxCursorLength characters; beyond that the
        // cursor is opaque here and goes to the history unchanged.
        static const QRegularExpression visible(
            QStringLiteral("^[\\x21-\\x7e]{1,%1}$").arg(HistoryContent::kMaxCursorLength));
        const std::optional<QString> v = single(QStringLiteral("after"));
        if (!v)
            return QString();
        if (!visible.match(*v).hasMatch())
            fail(QStringLiteral("Niewłaściwy kursor after: podaj next_cursor poprzedniej strony"));
        return *v;
    }

private:
    QDate date(const QString& key)
    {
        // The pattern fixes only the shape; QDate then rejects impossible dates such as month 13
        // or day 31 of a 30-day month by being invalid.
        static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
        const std::optional<QString> v = single(key);
        if (!v) {
            // A missing date is a fault: both ends of the range are required.
            fail(QStringLiteral("Brak parametru %1 (RRRR-MM-DD)").arg(key));
            return {};
        }
        const QRegularExpressionMatch m = pattern.match(*v);
        const QDate d =
            m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
        // Years before 1900 are refused, keeping dates at or after the stamps' base day.
        if (!d.isValid() || d.year() < 1900)
            fail(QStringLiteral("Niewłaściwa data %1: RRRR-MM-DD").arg(key));
        return d;
    }
    // Only the first fault is kept, so the 400 answer names the earliest problem in the order the
    // parameters were read.
    void fail(const QString& message)
    {
        if (fault_.isEmpty())
            fault_ = message;
    }

    const QUrlQuery& query_;
    QString fault_;
};

// ---- The charts, as plain SVG drawn here: no script, no style attribute
// (the page's policy allows its one style block only).

constexpr int kChartWidth = 560;
constexpr int kChartHeight = 220;
constexpr int kLeft = 48, kRight = 12, kTop = 12, kBottom = 34;
// The margins leave room for grid labels on the left and axis labels below, so the plot is 500 by
// 174 pixels.
constexpr int kPlotWidth = kChartWidth - kLeft - kRight;
constexpr int kPlotHeight = kChartHeight - kTop - kBottom;

// Opens an SVG of the charts' fixed size; the escaped label becomes its accessible name.
QString svgOpen(const QString& label)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                          "role=\"img\" aria-label=\"%3\">\n")
        .arg(kChartWidth)
        .arg(kChartHeight)
        .arg(label.toHtmlEscaped());
}

// A horizontal grid line at `y` with its label left of the plot.
QString gridLine(double y, const QString& label)
{
    // The label ends 6 px left of the plot and sits 4 px below the line's y.
    return QStringLiteral("<line class=\"grid\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/>"
                          "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>\n")
        .arg(kLeft)
        .arg(y, 0, 'f', 1)
        .arg(kLeft + kPlotWidth)
        .arg(kLeft - 6)
        .arg(y + 4, 0, 'f', 1)
        .arg(label.toHtmlEscaped());
}

QString axisLabel(double x, const QString& text)
{
    // Labels sit 18 px below the plot's bottom edge, centred on x.
    return QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>\n")
        .arg(x, 0, 'f', 1)
        .arg(kTop + kPlotHeight + 18)
        .arg(text.toHtmlEscaped());
}

// The OEE of the shifts, oldest left, one slot each of kChartShifts; a shift
// without an OEE breaks the line.
QString oeeChart(const std::vector<HistoryShiftCard>& cards)
{
    QString svg = svgOpen(QStringLiteral("OEE ostatnich zmian"));
    // Grid lines at 0, 25, 50, 75 and 100 %, with 100 % at the plot top; e.g. 50 % lies at y = 12
    // + 174 × 0.5 = 99.
    for (int p = 0; p <= 100; p += 25)
        svg += gridLine(kTop + kPlotHeight * (1.0 - p / 100.0), QStringLiteral("%1 %").arg(p));
    // Slots are fixed by kChartShifts, not by the card count, so fewer shifts leave the right side
    // empty and more than kChartShifts would run past the plot; each slot is 500 / 30 ≈ 16.7 px,
    // and each shift sits at its slot's centre.
    const double slot = static_cast<double>(kPlotWidth) / HistoryContent::kChartShifts;
    const auto xOf = [&](size_t i) { return kLeft + (static_cast<double>(i) + 0.5) * slot; };
    // An OEE above 1 or below 0 is clamped to the plot's edges.
    const auto yOf = [](double oee) { return kTop + kPlotHeight * (1.0 - std::clamp(oee, 0.0, 1.0)); };
    QString line;
    QString points;
    // Flushes the current run of points as one polyline; a run of one point still gives a
    // polyline, and its circle marks it.
    const auto endLine = [&] {
        if (!line.isEmpty())
            svg += QStringLiteral("<polyline class=\"oee\" points=\"%1\"/>\n").arg(line.trimmed());
        line.clear();
    };
    // With 30 cards, indices 0, 5, …, 25 and the newest, 29, are labelled; with 28 cards, index 25
    // is skipped because 25 + 3 is not below 28, which leaves room for 27's label.
    for (size_t i = 0; i < cards.size(); ++i) {
        const HistoryShiftCard& c = cards[i];
        // Every fifth shift and the newest named, none too near the newest.
        if (i + 1 == cards.size() || (i % 5 == 0 && i + 3 < cards.size()))
            svg += axisLabel(xOf(i), QStringLiteral("%1/%2").arg(dayText(c.shiftDate)).arg(c.shiftNumber));
        // A missing OEE ends the current polyline, so no line is drawn across the gap.
        if (!c.oee) {
            endLine();
            continue;
        }
        // Points build up as "x,y " pairs; endLine trims the trailing space.
        line += QStringLiteral("%1,%2 ").arg(xOf(i), 0, 'f', 1).arg(yOf(*c.oee), 0, 'f', 1);
        // Circles are collected apart and appended after every polyline, so they are drawn on top
        // of the lines.
        points += QStringLiteral("<circle class=\"point\" cx=\"%1\" cy=\"%2\" r=\"3\"><title>%3, zmiana %4: "
                                 "OEE %5</title></circle>\n")
                      .arg(xOf(i), 0, 'f', 1)
                      .arg(yOf(*c.oee), 0, 'f', 1)
                      .arg(c.shiftDate.toString(QStringLiteral("dd.MM.yyyy")))
                      .arg(c.shiftNumber)
                      .arg(percentText(*c.oee));
    }
    // Flushes the last run of points.
    endLine();
    svg += points;
    svg += QStringLiteral("<line class=\"axis\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/>\n")
               .arg(kLeft)
               .arg(kTop + kPlotHeight)
               .arg(kLeft + kPlotWidth);
    return svg + QStringLiteral("</svg>\n");
}

// A step of the minutes' scale that gives four to six lines up to `most`.
int minuteStep(double most)
{
    // The smallest step that gives at most five intervals; e.g. for most = 37: 37/5 = 7.4 is too
    // many, but 37/10 = 3.7 is not, so the step is 10 and failureChart's top is 40, with lines at
    // 0, 10, 20, 30 and 40.
    for (int step : {2, 5, 10, 15, 30, 60, 120, 240})
        if (most / step <= 5.0)
            return step;
    // Beyond 1200 minutes (240 × 5) the step is 480, and more than five intervals can follow.
    return 480;
}

// The failure time of each day the shifts began on, from the first of
// them to the last, in minutes.
QString failureChart(const std::vector<HistoryShiftCard>& cards)
{
    QString svg = svgOpen(QStringLiteral("Czas awarii na dzień"));
    // Needs a non-empty list whose front holds the earliest shift date and whose back holds the
    // latest; historyPage charts only stations that have cards.
    const QDate first = cards.front().shiftDate;
    // Both the first and last day are counted, and so are days without shifts, which get an empty
    // slot.
    const int days = static_cast<int>(first.daysTo(cards.back().shiftDate)) + 1;
    std::vector<double> minutes(static_cast<size_t>(days), 0.0);
    // Each shift's failure seconds go to the day it began on, so a shift running past midnight
    // counts on its starting day.
    for (const HistoryShiftCard& c : cards)
        minutes[static_cast<size_t>(first.daysTo(c.shiftDate))] +=
            c.secondsIn[static_cast<size_t>(TimeCategory::Failure)] / 60.0;
    // A floor of 10 minutes keeps the scale usable when failures are short or absent: a run with
    // none still draws a 0 to 10 grid.
    const double most = std::max(10.0, *std::max_element(minutes.begin(), minutes.end()));
    const int step = minuteStep(most);
    // The top is rounded up to a whole step, so the highest bar fits under it; it is never zero,
    // since most is at least 10.
    const int top = static_cast<int>(std::ceil(most / step)) * step;
    for (int m = 0; m <= top; m += step)
        svg += gridLine(kTop + kPlotHeight * (1.0 - static_cast<double>(m) / top), QStringLiteral("%1 min").arg(m));
    // Here the slot width depends on the number of days, unlike in the OEE chart.
    const double slot = static_cast<double>(kPlotWidth) / days;
    // Keeps to about eight labels; e.g. 20 days give labelEvery 3, so days 0, 3, …, 18 are
    // labelled.
    const int labelEvery = std::max(1, (days + 7) / 8);
    for (int d = 0; d < days; ++d) {
        const double x = kLeft + d * slot;
        const QDate day = first.addDays(d);
        if (d % labelEvery == 0)
            svg += axisLabel(x + slot / 2, dayText(day));
        const double m = minutes[static_cast<size_t>(d)];
        // A day without failure time draws no bar, only its label if one is due.
        if (m <= 0.0)
            continue;
        // Bar height is in proportion to the top; e.g. 25 minutes on a 30-minute top is 174 ×
        // 25/30 = 145 px.
        const double h = kPlotHeight * m / top;
        // Bars take the middle 70 % of their slot, leaving 15 % on each side.
        svg += QStringLiteral("<rect class=\"failure\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"><title>%5: "
                              "awarie %6</title></rect>\n")
                   .arg(x + slot * 0.15, 0, 'f', 1)
                   .arg(kTop + kPlotHeight - h, 0, 'f', 1)
                   .arg(slot * 0.7, 0, 'f', 1)
                   .arg(h, 0, 'f', 1)
                   .arg(day.toString(QStringLiteral("dd.MM.yyyy")))
                   .arg(formatDuration(static_cast<int>(std::lround(m * 60.0))));
    }
    svg += QStringLiteral("<line class=\"axis\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\"/>\n")
               .arg(kLeft)
               .arg(kTop + kPlotHeight)
               .arg(kLeft + kPlotWidth);
    return svg + QStringLiteral("</svg>\n");
}

// Report names are a YYYY-MM-DD day, shift 1 to 3, an optional station 1 to 12, and a pdf or csv
// ending. The captures are the day, the shift, the station (empty for the whole shift) and the
// ending. One static pattern serves both isReportName and reportList.
const QRegularExpression& reportPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2})-shift-([1-3])(?:-station-([1-9]|1[0-2]))?\\.(pdf|csv)$"));
    return pattern;
}

} // namespace

// The template is decoded from UTF-8 once; page() fills its %1 and %2 for each request. `history`
// may be null.
HistoryContent::HistoryContent(const HistoryReader* history, QString reportsFolder, const QByteArray& pageTemplate)
    : history_(history), reportsFolder_(std::move(reportsFolder)), pageTemplate_(QString::fromUtf8(pageTemplate))
{
}

// Checks only the name's shape, with no file access; the day is not checked as a real date.
bool HistoryContent::isReportName(const QString& name) { return reportPattern().match(name).hasMatch(); }

std::optional<HistoryHealth> HistoryContent::health() const
{
    if (!history_)
        return std::nullopt;
    return history_->health();
}

// Tells a board without history apart from one whose history cannot be read now, adding the
// reader's stated problem when there is one.
WebResponse HistoryContent::unusable() const
{
    if (!history_)
        return webError(503, QStringLiteral("Tablica nie prowadzi historii"));
    const HistoryHealth h = history_->health();
    return webError(503, h.problem.isEmpty() ? QStringLiteral("Historia jest teraz niedostępna")
                                             : QStringLiteral("Historia niedostępna: %1").arg(h.problem));
}

WebResponse HistoryContent::shifts(const QUrlQuery& query) const
{
    Parameters p(query);
    // The station is read before the range, so a bad station is the reported fault even when the
    // dates are also wrong.
    const int station = p.station();
    const auto [from, to] = p.range();
    if (!p.fault().isEmpty())
        return webError(400, p.fault());
    if (!history_)
        return unusable();
    // Station 0 asks for every station. An empty optional from the reader means the history could
    // not be read and is answered with 503, while an empty list is a normal 200 with no items.
    const std::optional<std::vector<HistoryShiftCard>> cards = history_->shifts(station, from, to);
    if (!cards)
        return unusable();
    QJsonArray items;
    for (const HistoryShiftCard& c : *cards)
        items.append(cardObject(c));
    return webJson(200, QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}));
}

WebResponse HistoryContent::events(const QUrlQuery& query) const
{
    Parameters p(query);
    HistoryEventQuery q;
    // Every parameter is read before the fault check, so the first bad one in this order decides
    // the 400 message.
    q.station = p.station();
    const auto [from, to] = p.range();
    q.kind = p.kind();
    q.limit = p.limit();
    q.after = p.cursor();
    if (!p.fault().isEmpty())
        return webError(400, p.fault());
    if (!history_)
        return unusable();
    // A half-open range of stamps, from midnight of `from` to the midnight after `to`, so events
    // on the last day are included.
    q.from = stampOfDate(from);
    q.to = stampOfDate(to.addDays(1));
    const std::optional<HistoryEventPage> page = history_->events(q);
    if (!page)
        return unusable();
    QJsonArray items;
    for (const HistoryEvent& e : page->events)
        items.append(eventObject(e));
    // next_cursor is null on the last page; otherwise the client passes it back as `after`.
    return webJson(200, QJsonDocument(QJsonObject{
                            {QStringLiteral("items"), items},
                            {QStringLiteral("next_cursor"),
                             page->nextCursor.isEmpty() ? QJsonValue() : QJsonValue(page->nextCursor)},
                        }));
}

WebResponse HistoryContent::page(const QString& title, const QString& body) const
{
    // The title is HTML-escaped but the body is inserted as is, so callers must escape any text
    // they put into it; the two-argument arg substitutes both at once, so a % sign inside the
    // title is not filled in again.
    return webReply(200, kHtmlType, pageTemplate_.arg(title.toHtmlEscaped(), body).toUtf8());
}

WebResponse HistoryContent::historyPage() const
{
    if (!history_)
        return unusable();
    // Today's date comes from the board's clock; the window covers kChartDays days ending today,
    // both ends counted.
    const QDate today = dateOfStamp(currentTime());
    const std::optional<std::vector<HistoryShiftCard>> cards =
        history_->shifts(0, today.addDays(-(kChartDays - 1)), today);
    if (!cards)
        return unusable();
    // std::map keeps the stations in ascending order for the sections.
    std::map<int, std::vector<HistoryShiftCard>> byStation;
    for (const HistoryShiftCard& c : *cards)
        byStation[c.station].push_back(c);
    QString body = QStringLiteral("<p>Na każde stanowisko: OEE ostatnich %1 zmian (linia) i czas awarii na dzień "
                                  "(słupki; dzień, w którym zmiana się zaczęła).</p>\n")
                       .arg(kChartShifts);
    if (byStation.empty())
        body += QStringLiteral("<p class=\"notice\">Brak zapisanych zmian z ostatnich %1 dni.</p>\n").arg(kChartDays);
    for (auto& [station, list] : byStation) {
        // Keeps only the last kChartShifts cards of each station, which oeeChart draws rightmost
        // as the newest; oeeChart needs at most that many.
        if (list.size() > static_cast<size_t>(kChartShifts))
            list.erase(list.begin(), list.end() - kChartShifts);
        // The name comes from the station's last card, so the latest recorded name is shown.
        const QString name = list.back().stationName.trimmed();
        body += QStringLiteral("<section id=\"station-%1\">\n<h2>%1. %2</h2>\n<div class=\"charts\">\n")
                    .arg(station)
                    .arg(name.toHtmlEscaped());
        body += QStringLiteral("<figure><figcaption>OEE ostatnich zmian (dzień/zmiana)</figcaption>\n") +
                oeeChart(list) + QStringLiteral("</figure>\n");
        body += QStringLiteral("<figure><figcaption>Czas awarii na dzień</figcaption>\n") + failureChart(list) +
                QStringLiteral("</figure>\n");
        body += QStringLiteral("</div>\n</section>\n");
    }
    return page(QStringLiteral("Historia zmian"), body);
}

WebResponse HistoryContent::reportList() const
{
    // Per shift, its PDF and CSV; newest shift first, the whole shift's
    // report before those of single stations (station 0: the whole shift).
    struct Key {
        QString day;
        int shift = 0;
        int station = 0;
        // Day and shift compare in reverse, so the map iterates newest first; days are YYYY-MM-DD
        // text, so text order is date order. Station 0 sorts before stations 1 to 12.
        bool operator<(const Key& o) const
        {
            if (day != o.day)
                return day > o.day;
            if (shift != o.shift)
                return shift > o.shift;
            return station < o.station;
        }
    };
    // For each report stem: whether its PDF and its CSV exist.
    std::map<Key, std::pair<bool, bool>> shifts;
    const QDir folder(reportsFolder_);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = reportPattern().match(name);
        // Files whose names match but fail reportPath, such as links out of the folder or
        // oversized files, are left out of the list too.
        if (!m.hasMatch() || !reportPath(name))
            continue;
        // An empty station capture turns into 0, the whole shift.
        auto& [pdf, csv] = shifts[Key{m.captured(1), m.captured(2).toInt(), m.captured(3).toInt()}];
        (m.captured(4) == QLatin1String("pdf") ? pdf : csv) = true;
    }
    QString body;
    if (shifts.empty())
        body = QStringLiteral("<p class=\"notice\">Nie ma jeszcze raportów zmianowych.</p>\n");
    else
        body = QStringLiteral(
            "<table id=\"reports\">\n<tr><th>Dzień</th><th>Zmiana</th><th>Stanowisko</th><th>Raport</th></tr>\n");
    for (const auto& [key, files] : shifts) {
        const QString& day = key.day;
        const QString shift = QString::number(key.shift);
        const int stationNumber = key.station;
        // The stem is rebuilt from the key in the same shape that reportPattern accepts, so each
        // link names a file that was listed.
        QString stem = day + QStringLiteral("-shift-") + shift;
        if (stationNumber > 0)
            stem += QStringLiteral("-station-%1").arg(stationNumber);
        QStringList links;
        if (files.first)
            links << QStringLiteral("<a href=\"/reports/%1.pdf\">PDF</a>").arg(stem);
        if (files.second)
            links << QStringLiteral("<a href=\"/reports/%1.csv\">CSV</a>").arg(stem);
        // The day is shown as dd.MM.yyyy; a day that is no real date gives an empty cell, since an
        // invalid QDate formats as an empty string.
        body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                    .arg(QDate::fromString(day, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")), shift,
                         stationNumber > 0 ? QString::number(stationNumber) : QStringLiteral("wszystkie"),
                         links.join(QStringLiteral(" · ")));
    }
    if (!shifts.empty())
        body += QStringLiteral("</table>\n");
    return page(QStringLiteral("Raporty zmianowe"), body);
}

std::optional<QString> HistoryContent::reportPath(const QString& name) const
{
    if (!isReportName(name))
        return std::nullopt;
    // Only a plain file that really lies in the folder: a link that leads
    // out of it is no report of this board.
    const QString folder = QFileInfo(reportsFolder_).canonicalFilePath();
    // Both paths are resolved through symbolic links; canonicalFilePath is empty for a path that
    // does not exist, which also turns away a missing file.
    const QString real = QFileInfo(QDir(reportsFolder_).filePath(name)).canonicalFilePath();
    if (folder.isEmpty() || real.isEmpty())
        return std::nullopt;
    const QFileInfo file(real);
    // The resolved file must sit directly in the folder, not in a subfolder or elsewhere; it must
    // be a regular file and stay within kMaxReportBytes.
    if (file.absolutePath() != folder || !file.isFile() || file.size() > kMaxReportBytes)
        return std::nullopt;
    // The resolved path is returned, so the file that is read is the one that was checked.
    return real;
}

WebResponse HistoryContent::reportFile(const QString& name) const
{
    const std::optional<QString> path = reportPath(name);
    // The echoed name is cut to 60 characters in the 404 message.
    if (!path)
        return webError(404, QStringLiteral("Nie ma takiego raportu: %1").arg(name.left(60)));
    QFile in(*path);
    if (!in.open(QIODevice::ReadOnly))
        return webError(500, QStringLiteral("Nie można odczytać raportu %1").arg(name));
    // The whole file is read into memory at once; kMaxReportBytes bounds its size.
    return webReply(200, name.endsWith(QLatin1String(".pdf")) ? kPdfType : kCsvType, in.readAll());
}

} // namespace andon
