/*
 * Draws a shift report into a PDF with QPainter. shiftReportPdf opens a QPdfWriter on an in-memory
 * buffer at 96 dpi with no page margins, so the layout constants here map one-to-one onto painter
 * units. The first page comes from summaryPage, and each station then gets a stationPage that
 * places a status strip, an hourly bar chart, a category chart and two tables at fixed positions.
 * Every page ends with a footer numbered out of one plus the station count. text, heading and
 * drawTable are shared by all sections, and stampText and clockText print times without using the
 * locale.
 */
#include "reports/report_pdf.h"

#include "display/painting.h"
#include "display/renderer.h"
#include "reports/report_csv.h"
#include "support/date_time.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace andon {

namespace {
// Pages are laid out in 96-dpi units: A4 landscape is 1122 x 793 of them.
constexpr double kPageWidth = 1122.0;
constexpr double kPageHeight = 793.0;
constexpr double kMargin = 38.0; // 1 cm
// x of the right margin; kRight - kMargin = 1046 units is the printable width that the summary
// table's columns add up to.
constexpr double kRight = kPageWidth - kMargin;
const QColor kInk(0, 0, 0);
const QColor kGrey(110, 110, 110);
const QColor kRule(170, 170, 170);
const QColor kStripe(240, 240, 240);
// Fill for spans whose status the history could not tell; it also appears in the legend as the
// "unknown" sample.
const QColor kUnknown(225, 225, 225);
const QColor kTargetLine(200, 0, 0);
const QColor kBarFill(70, 120, 200);

// Sets font and pen on every call, so callers may change the pen for lines in between without
// restoring it.
void text(QPainter& p, const QRectF& r, int flags, double pt, const QString& s, const QColor& colour = kInk,
          bool bold = false)
{
    p.setFont(boardFont(pt, bold));
    p.setPen(colour);
    p.drawText(r, flags, s);
}

void heading(QPainter& p, double x, double y, double width, const QString& s)
{
    // A 22-unit bold band with a rule one unit below it at y + 23; content is placed about 28 to
    // 32 units under the heading's y.
    text(p, QRectF(x, y, width, 22), Qt::AlignLeft | Qt::AlignVCenter, 13, s, kInk, true);
    p.setPen(QPen(kRule, 1));
    p.drawLine(QPointF(x, y + 23), QPointF(x + width, y + 23));
}

// Fixed formats: a report reads the same whatever the PC's locale.
QString stampText(double stamp)
{
    // Half a second is added before decoding so the date and time round to the nearest second, and
    // a stamp a hair before midnight shows the next day consistently with its clock text.
    const DateParts d = decodeDateTime(stamp + 0.5 / 86400.0);
    return QStringLiteral("%1.%2.%3 %4")
        .arg(d.day, 2, 10, QChar(u'0'))
        .arg(d.month, 2, 10, QChar(u'0'))
        .arg(d.year)
        .arg(clockText(stamp, false));
}

// A fixed day.month.year pattern, like stampText, independent of the locale.
QString dayText(QDate d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// Rounds to the nearest whole second before formatting, e.g. 89.6 s becomes 90.
QString durationText(double seconds) { return formatDuration(static_cast<int>(std::lround(seconds))); }

QColor statusColour(std::optional<StationStatus> status)
{
    // Known statuses take the Renderer's chart colour at their index; a span without a status gets
    // the grey kUnknown.
    return status ? Renderer::chartColour(index(*status)) : kUnknown;
}

void footer(QPainter& p, const ShiftReport& r, double madeAt, int page, int pages)
{
    // The footer line sits 28 units above the page's bottom edge; the same rectangle is drawn
    // twice, once left-aligned and once right-aligned, so both texts share one line.
    const QRectF line(kMargin, kPageHeight - 28, kRight - kMargin, 16);
    text(p, line, Qt::AlignLeft | Qt::AlignVCenter, 8,
         QStringLiteral("Raport zmiany %1 z dnia %2, sporządzony %3")
             .arg(r.shiftNumber)
             .arg(dayText(r.shiftDate), stampText(madeAt)),
         kGrey);
    text(p, line, Qt::AlignRight | Qt::AlignVCenter, 8, QStringLiteral("strona %1 z %2").arg(page).arg(pages), kGrey);
}

// A table: columns of given widths, a heading row and rows of texts.
struct Column {
    // In page units; the cell text is inset 4 units on each side.
    double width;
    Qt::Alignment align;
};

// Returns the y under the last row, where the closing rule is drawn, so callers can place notes
// below. Extra cells in a row beyond the column count are dropped, and short rows leave their last
// cells blank.
double drawTable(QPainter& p, double x, double y, const std::vector<Column>& columns, const QStringList& head,
                 const std::vector<QStringList>& rows, double rowHeight, double pt, double headHeight)
{
    double cx = x;
    double width = 0;
    for (const auto& c : columns)
        width += c.width;
    p.fillRect(QRectF(x, y, width, headHeight), QColor(220, 226, 236));
    for (size_t i = 0; i < columns.size() && i < static_cast<size_t>(head.size()); ++i) {
        // The heading is bold, one point smaller than the rows and may wrap, which is why its
        // height is passed apart from rowHeight (38 against 28 on the summary page).
        text(p, QRectF(cx + 4, y, columns[i].width - 8, headHeight), columns[i].align | Qt::AlignVCenter | Qt::TextWordWrap,
             pt - 1, head[static_cast<qsizetype>(i)], kInk, true);
        cx += columns[i].width;
    }
    y += headHeight;
    for (size_t r = 0; r < rows.size(); ++r) {
        // Zero-based odd rows, i.e. the second, fourth and so on, get the grey stripe.
        if (r % 2 == 1)
            p.fillRect(QRectF(x, y, width, rowHeight), kStripe);
        cx = x;
        for (size_t i = 0; i < columns.size() && i < static_cast<size_t>(rows[r].size()); ++i) {
            text(p, QRectF(cx + 4, y, columns[i].width - 8, rowHeight), columns[i].align | Qt::AlignVCenter, pt,
                 rows[r][static_cast<qsizetype>(i)]);
            cx += columns[i].width;
        }
        y += rowHeight;
    }
    p.setPen(QPen(kRule, 1));
    p.drawLine(QPointF(x, y), QPointF(x + width, y));
    return y;
}

void summaryPage(QPainter& p, const ShiftReport& r)
{
    text(p, QRectF(kMargin, kMargin, kRight - kMargin, 34), Qt::AlignLeft | Qt::AlignVCenter, 20,
         QStringLiteral("Raport zmiany %1 z dnia %2").arg(r.shiftNumber).arg(dayText(r.shiftDate)), kInk, true);
    text(p, QRectF(kMargin, kMargin + 36, kRight - kMargin, 20), Qt::AlignLeft | Qt::AlignVCenter, 11,
         QStringLiteral("Zmiana od %1 do %2; stanowisk: %3")
             .arg(stampText(r.start), stampText(r.end))
             .arg(r.stations.size()),
         kGrey);
    heading(p, kMargin, kMargin + 70, kRight - kMargin, QStringLiteral("Podsumowanie stanowisk"));

    std::vector<QStringList> table = summaryTable(r);
    // The first row of summaryTable is its heading; it is split off because drawTable takes the
    // heading separately.
    const QStringList head = table.front();
    table.erase(table.begin());
    bool late = false;
    for (size_t i = 0; i < table.size(); ++i)
        if (r.stations[i].card.closedLate) {
            table[i][1] += QStringLiteral(" *");
            late = true;
        }
    const Qt::Alignment R = Qt::AlignRight, L = Qt::AlignLeft;
    // The twelve widths add up to 1046, exactly the printable width.
    const std::vector<Column> columns{{84, R}, {213, L}, {62, R}, {82, R}, {80, R}, {66, R},
                                      {70, R}, {70, R}, {60, R}, {84, R}, {72, R}, {103, R}};
    // The table starts 9 units under the heading's rule (kMargin + 93), with 28-unit rows.
    const double bottom = drawTable(p, kMargin, kMargin + 102, columns, head, table, 28, 11, 38);
    if (late)
        text(p, QRectF(kMargin, bottom + 8, kRight - kMargin, 18), Qt::AlignLeft | Qt::AlignVCenter, 9,
             QStringLiteral("* karta zmiany zapisana przy następnym uruchomieniu tablicy (tablica była wyłączona przy "
                            "zmianie)"),
             kGrey);
}

void timelineStrip(QPainter& p, const StationReport& s, double x, double y, double width, double height)
{
    // xOf maps a stamp linearly across the strip and clamps it, so any span reaching outside the
    // card's start and end is cut at the strip's edges.
    const double start = s.card.start, end = s.card.end;
    const double span = end - start;
    auto xOf = [&](double t) { return x + width * std::clamp((t - start) / span, 0.0, 1.0); };
    for (const auto& seg : s.timeline)
        p.fillRect(QRectF(xOf(seg.start), y, std::max(0.5, xOf(seg.end) - xOf(seg.start)), height),
                   statusColour(seg.status));
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x, y, width, height));
    // A tick and a label at every full hour.
    const double firstHour = std::ceil(start * 24.0 - 1e-7) / 24.0;
    // The same tolerance lets an end that falls exactly on the hour still get its tick.
    for (double h = firstHour; h <= end + 1e-7; h += 1.0 / 24.0) {
        const double hx = xOf(h);
        p.setPen(QPen(kInk, 1));
        p.drawLine(QPointF(hx, y + height), QPointF(hx, y + height + 5));
        text(p, QRectF(hx - 30, y + height + 5, 60, 16), Qt::AlignHCenter | Qt::AlignTop, 9,
             clockText(h, false));
    }
    // The legend.
    double lx = x;
    const double ly = y + height + 26;
    // All four statuses always appear; each entry is advanced by its measured text width plus the
    // swatch and a gap.
    for (int status = 0; status < 4; ++status) {
        p.fillRect(QRectF(lx, ly + 3, 12, 12), Renderer::chartColour(status));
        const QString name = statusName(static_cast<StationStatus>(status));
        text(p, QRectF(lx + 16, ly, 160, 18), Qt::AlignLeft | Qt::AlignVCenter, 9, name);
        lx += 16 + textWidth(9, name) + 22;
    }
    // The unknown entry is added only when some span has no status.
    const bool unknown = std::any_of(s.timeline.begin(), s.timeline.end(), [](const auto& t) { return !t.status; });
    if (unknown) {
        p.fillRect(QRectF(lx, ly + 3, 12, 12), kUnknown);
        text(p, QRectF(lx + 16, ly, 300, 18), Qt::AlignLeft | Qt::AlignVCenter, 9,
             QStringLiteral("status nieznany (brak zdarzeń w historii)"));
    }
}

void hourChart(QPainter& p, const StationReport& s, double x, double y, double width, double height)
{
    // top starts at 1, so a chart with no hours or only zeros keeps a non-zero scale; the largest
    // bar or target is then raised by 15 % to leave room for the value labels, e.g. 40 gives 46
    // and a 40 bar fills 87 % of the height.
    double top = 1.0;
    for (const auto& h : s.hours)
        top = std::max({top, h.products, h.target.value_or(0.0)});
    top *= 1.15;
    const double axisY = y + height;
    // Each hour gets an equal slot, and bars are 60 % of it and centred, e.g. 8 hours on a
    // 503-unit half give slots of 62.9 and bars of 37.7.
    const double slot = s.hours.empty() ? width : width / static_cast<double>(s.hours.size());
    auto yOf = [&](double v) { return axisY - height * v / top; };
    for (size_t i = 0; i < s.hours.size(); ++i) {
        const HourOutput& h = s.hours[i];
        const double sx = x + slot * static_cast<double>(i);
        const double bw = slot * 0.6;
        const double bx = sx + (slot - bw) / 2;
        p.fillRect(QRectF(bx, yOf(h.products), bw, axisY - yOf(h.products)), kBarFill);
        // The value label sits just above its bar, with one decimal place.
        text(p, QRectF(sx, yOf(h.products) - 16, slot, 14), Qt::AlignHCenter | Qt::AlignBottom, 8,
             decimalText(h.products, 1));
        if (h.target) {
            p.setPen(QPen(kTargetLine, 2));
            // A red dash across the slot, 2 units in from each side, drawn only for hours that
            // have a target.
            p.drawLine(QPointF(sx + 2, yOf(*h.target)), QPointF(sx + slot - 2, yOf(*h.target)));
        }
        text(p, QRectF(sx, axisY + 3, slot, 14), Qt::AlignHCenter | Qt::AlignTop, 8, clockText(h.hourStart, false));
    }
    p.setPen(QPen(kInk, 1));
    p.drawLine(QPointF(x, axisY), QPointF(x + width, axisY));
    // The legend.
    const double ly = axisY + 22;
    p.fillRect(QRectF(x, ly + 3, 12, 12), kBarFill);
    text(p, QRectF(x + 16, ly, 120, 18), Qt::AlignLeft | Qt::AlignVCenter, 9, QStringLiteral("wyroby"));
    // The red sample appears only when the card has a shift target; without one the legend says
    // the target is not set.
    if (s.card.shiftTarget) {
        p.setPen(QPen(kTargetLine, 2));
        p.drawLine(QPointF(x + 90, ly + 9), QPointF(x + 110, ly + 9));
    }
    text(p, QRectF(x + 116, ly, 320, 18), Qt::AlignLeft | Qt::AlignVCenter, 9,
         s.card.shiftTarget ? QStringLiteral("cel godziny (cel zmiany %1 rozłożony na godziny)")
                                  .arg(decimalText(*s.card.shiftTarget, 1))
                            : QStringLiteral("cel: nie ustawiony"));
}

void categoryChart(QPainter& p, const StationReport& s, double x, double y, double width)
{
    // most starts at 1 to keep the scale finite when every category is zero. Bars are scaled
    // against the largest value, which fills barRoom. The total adds every entry of secondsIn,
    // while rows are drawn for categories 0 to 5.
    double total = 0, most = 1;
    for (double v : s.card.secondsIn) {
        total += v;
        most = std::max(most, v);
    }
    const double nameWidth = 140, valueWidth = 130;
    const double barRoom = width - nameWidth - valueWidth;
    for (int j = 0; j < 6; ++j) {
        const double v = s.card.secondsIn[static_cast<size_t>(j)];
        // Rows are 28 units apart, so the six categories take 168 units from y = 282.
        const double ry = y + j * 28.0;
        text(p, QRectF(x, ry, nameWidth, 24), Qt::AlignLeft | Qt::AlignVCenter, 10, categoryName(j));
        const QColor fill = Renderer::chartColour(j);
        // Draws at least 1 unit, so a category with no time still shows a mark.
        p.fillRect(QRectF(x + nameWidth, ry + 4, std::max(1.0, barRoom * v / most), 16), fill);
        p.setPen(QPen(kRule, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(x + nameWidth, ry + 4, std::max(1.0, barRoom * v / most), 16));
        // Uses a decimal comma and is empty when the total is zero, e.g. 2880 of 28800 s gives
        // "10,0 %".
        const QString share =
            total > 0 ? QString::number(100.0 * v / total, 'f', 1).replace(u'.', u',') + QStringLiteral(" %") : QString();
        text(p, QRectF(x + width - valueWidth, ry, valueWidth, 24), Qt::AlignRight | Qt::AlignVCenter, 10,
             durationText(v) + QStringLiteral("  ") + share);
    }
}

void stationPage(QPainter& p, const StationReport& s)
{
    const HistoryShiftCard& c = s.card;
    QString title = QStringLiteral("Stanowisko %1: %2").arg(c.station).arg(c.stationName);
    if (!c.shortName.isEmpty())
        title += QStringLiteral(" (%1)").arg(c.shortName);
    text(p, QRectF(kMargin, kMargin, kRight - kMargin, 30), Qt::AlignLeft | Qt::AlignVCenter, 18, title, kInk, true);
    // A ratio shows a dash when decimalPercent gives an empty text; otherwise its text is followed
    // by " %".
    QString figures = QStringLiteral("OEE %1   Dostępność %2   Wydajność %3   Jakość %4   Wyroby %5")
                          .arg(decimalPercent(c.oee).isEmpty() ? QStringLiteral("—") : decimalPercent(c.oee) + " %",
                               decimalPercent(c.availability).isEmpty() ? QStringLiteral("—")
                                                                     : decimalPercent(c.availability) + " %",
                               decimalPercent(c.performance).isEmpty() ? QStringLiteral("—")
                                                                    : decimalPercent(c.performance) + " %",
                               decimalPercent(c.quality).isEmpty() ? QStringLiteral("—") : decimalPercent(c.quality) + " %",
                               decimalText(c.products, 2));
    if (c.shiftTarget)
        figures += QStringLiteral(" z celu %1").arg(decimalText(*c.shiftTarget, 2));
    figures += QStringLiteral("   Braki %1   Cykle %2").arg(decimalText(c.rejects, 2), decimalText(c.cycles, 2));
    text(p, QRectF(kMargin, kMargin + 32, kRight - kMargin, 20), Qt::AlignLeft | Qt::AlignVCenter, 11, figures);
    // The note is added only for cards written at the board's next start.
    text(p, QRectF(kMargin, kMargin + 52, kRight - kMargin, 18), Qt::AlignLeft | Qt::AlignVCenter, 9,
         QStringLiteral("Zmiana od %1 do %2%3")
             .arg(stampText(c.start), stampText(c.end),
                  c.closedLate ? QStringLiteral("; karta zapisana przy następnym uruchomieniu tablicy") : QString()),
         kGrey);

    const double width = kRight - kMargin;
    // Fixed layout: the heading is at 118 and the 34-unit strip at 148. Its hour labels reach
    // about 203 and its legend 208 to 226, so the next headings start at 250.
    heading(p, kMargin, 118, width, QStringLiteral("Przebieg statusu"));
    timelineStrip(p, s, kMargin, 148, width, 34);

    // Two columns of (1046 - 40) / 2 = 503 units with a 40-unit gap; the right one starts at 38 +
    // 543 = 581.
    const double half = (width - 40) / 2;
    const double rightX = kMargin + half + 40;
    heading(p, kMargin, 250, half, QStringLiteral("Wyroby na godzinę wobec celu"));
    // Chart area from 300 to 450, with hour labels from 453 and a legend at 472; the headings at
    // 508 clear them.
    hourChart(p, s, kMargin, 300, half, 150);
    heading(p, rightX, 250, half, QStringLiteral("Czas według kategorii"));
    categoryChart(p, s, rightX, 282, half);

    const Qt::Alignment R = Qt::AlignRight, L = Qt::AlignLeft;
    heading(p, kMargin, 508, half, QStringLiteral("Dziesięć najdłuższych postojów"));
    std::vector<QStringList> stops;
    for (size_t i = 0; i < s.longestStops.size(); ++i) {
        const StatusSpan& st = s.longestStops[i];
        // The rank counts from 1 in longestStops' order; the times include seconds.
        stops.push_back({QString::number(i + 1), statusName(st.status), clockText(st.start), clockText(st.end),
                         durationText(st.seconds())});
    }
    const double stopsBottom =
        drawTable(p, kMargin, 536, {{30, R}, {160, L}, {85, R}, {85, R}, {half - 360, R}},
                  {QStringLiteral("Nr"), QStringLiteral("Status"), QStringLiteral("Od"), QStringLiteral("Do"),
                   QStringLiteral("Czas")},
                  stops, 18, 9, 20);
    // drawTable still draws the heading row, so the note goes under it.
    if (stops.empty())
        text(p, QRectF(kMargin, stopsBottom + 4, half, 18), Qt::AlignLeft | Qt::AlignVCenter, 9,
             QStringLiteral("Brak postojów w tej zmianie."), kGrey);

    heading(p, rightX, 508, half, QStringLiteral("Wezwania (%1)").arg(s.calls.size()));
    // Only the first ten calls get rows, and a note below counts the rest; the heading shows the
    // full count.
    constexpr size_t kCallRows = 10;
    std::vector<QStringList> calls;
    for (size_t i = 0; i < s.calls.size() && i < kCallRows; ++i) {
        const CallSpan& call = s.calls[i];
        calls.push_back({callName(call.call), clockText(call.start), clockText(call.end), durationText(call.seconds()),
                         call.cancelled ? QStringLiteral("odwołane") : QStringLiteral("niezakończone")});
    }
    const double callsBottom =
        drawTable(p, rightX, 536, {{185, L}, {75, R}, {75, R}, {75, R}, {half - 410, L}},
                  {QStringLiteral("Rodzaj"), QStringLiteral("Od"), QStringLiteral("Do"), QStringLiteral("Czas"),
                   QStringLiteral("Koniec")},
                  calls, 18, 9, 20);
    if (s.calls.empty())
        text(p, QRectF(rightX, callsBottom + 4, half, 18), Qt::AlignLeft | Qt::AlignVCenter, 9,
             QStringLiteral("Brak wezwań w tej zmianie."), kGrey);
    else if (s.calls.size() > kCallRows)
        text(p, QRectF(rightX, callsBottom + 4, half, 18), Qt::AlignLeft | Qt::AlignVCenter, 9,
             QStringLiteral("… i jeszcze %1 wezwań").arg(s.calls.size() - kCallRows), kGrey);
}
} // namespace

QString clockText(double stamp, bool seconds)
{
    // Without seconds, half a second is added so a stamp just before a whole minute, e.g.
    // 06:12:59.7, reads 06:13; with seconds the stamp is decoded unchanged.
    const DateParts d = decodeDateTime(stamp + (seconds ? 0.0 : 0.5 / 86400.0));
    QString out = QStringLiteral("%1:%2").arg(d.hour, 2, 10, QChar(u'0')).arg(d.minute, 2, 10, QChar(u'0'));
    if (seconds)
        out += QStringLiteral(":%1").arg(d.second, 2, 10, QChar(u'0'));
    return out;
}

QByteArray shiftReportPdf(const ShiftReport& report, double madeAt)
{
    // The writer and painter live in the inner block, so the painter, declared last, is destroyed
    // first and ends the PDF into `bytes` before the writer goes and `bytes` is returned.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // 96 dpi with zero margins makes one painter unit equal one layout unit from the constants
        // above.
        writer.setResolution(96);
        writer.setCreator(QStringLiteral("andon-board"));
        writer.setTitle(QStringLiteral("Raport zmiany %1 z dnia %2").arg(report.shiftNumber).arg(dayText(report.shiftDate)));
        QPainter p(&writer);
        p.setRenderHint(QPainter::Antialiasing);
        // The footer needs the total page count up front: one summary page plus one per station.
        const int pages = 1 + static_cast<int>(report.stations.size());
        summaryPage(p, report);
        footer(p, report, madeAt, 1, pages);
        int page = 1;
        for (const auto& s : report.stations) {
            // Each station starts a new page before it is painted, so no blank page trails the
            // last one.
            writer.newPage();
            stationPage(p, s);
            footer(p, report, madeAt, ++page, pages);
        }
    }
    return bytes;
}

} // namespace andon
