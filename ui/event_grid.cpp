/*
 * Shows one station's events in a QTableWidget whose column and row sizes come from two fixed
 * layouts. setLargeLayout picks the layout and resizes the grid to it. showEvents then refills the
 * cells from the given copies, skipping empty entries.
 */
#include "ui/event_grid.h"

#include "support/clock.h"
#include "support/date_time.h"
#include "engine/event_log.h"
#include "display/painting.h"

#include <QFont>
#include <QHeaderView>

namespace andon {

namespace {
struct Layout {
    int cols;
    int rows;
    int rowHeight;
    int fontPixels; // pixels, like the grid's sizes, whatever the screen's DPI
    std::array<int, 9> widths;
};
// Nine columns: a margin, then time, colour marker and text for events 1..30, a gap of 80, the
// same three for events 31..60, and a right margin.
constexpr Layout kTwoColumns{9, 30, 33, 24, {10, 250, 20, 470, 80, 250, 20, 470, 30}};
// Five columns; the last four widths go unused, as applyLayout sets only as many widths as the
// layout has columns.
constexpr Layout kOneColumn{5, 20, 50, 40, {10, 500, 20, 1030, 30, 0, 0, 0, 0}};
} // namespace

EventGrid::EventGrid(QWidget* parent) : QTableWidget(20, 5, parent)
{
    // No fixed rows or columns: the whole grid shows events.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    applyLayout();
    const QString when = formatDateTime(currentTime());
    const QString sample = QStringLiteral("Zmiana statusu: Postój planowany");
    setItem(0, 1, new QTableWidgetItem(when));
    setItem(0, 5, new QTableWidgetItem(when));
    setItem(0, 3, new QTableWidgetItem(sample));
    setItem(0, 7, new QTableWidgetItem(sample));
}

void EventGrid::applyLayout()
{
    const Layout& l = twoColumns_ ? kTwoColumns : kOneColumn;
    setColumnCount(l.cols);
    setRowCount(l.rows);
    QFont f = font();
    f.setPixelSize(l.fontPixels);
    setFont(f);
    // A minimum of 1 lets the narrow marker and margin columns keep their small widths.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(1);
    for (int c = 0; c < l.cols; ++c)
        setColumnWidth(c, l.widths[static_cast<size_t>(c)]);
    for (int r = 0; r < l.rows; ++r)
        setRowHeight(r, l.rowHeight);
}

void EventGrid::setLargeLayout(bool large)
{
    twoColumns_ = !large;
    applyLayout();
}

void EventGrid::showEvents(const std::array<EventEntry, kShown>& events, const StationConfig& station)
{
    // Where each event goes: n = 0..29 fills rows 0..29 of the left half, n = 30..59 the right
    // half, so n = 42 lands in row 12 at columns 5..7. The large layout stops at 20 and uses only
    // the left half.
    const int count = twoColumns_ ? 60 : 20;
    setUpdatesEnabled(false);
    clearContents();
    for (int n = 0; n < count; ++n) {
        const EventEntry& e = events[static_cast<size_t>(n)];
        if (e.kind == EventKind::Empty)
            continue;
        const int row = n < 30 ? n : n - 30;
        const int col = n < 30 ? 0 : 4;
        setItem(row, col + 1, new QTableWidgetItem(formatDateTime(e.time)));
        auto* marker = new QTableWidgetItem();
        marker->setBackground(toQColor(EventLog::markerColour(e)));
        setItem(row, col + 2, marker);
        auto* text = new QTableWidgetItem(EventLog::text(e, station));
        text->setBackground(toQColor(EventLog::textColour(e)));
        setItem(row, col + 3, text);
    }
    setUpdatesEnabled(true);
}

} // namespace andon
