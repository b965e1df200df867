// The event page's grid as a user sees it: where each event lands, how many
// each layout shows, and the colours of its cells.
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <functional>

#include "support/date_time.h"
#include "ui/event_grid.h"
#include "engine/event_log.h"
#include "display/painting.h"

namespace {

using namespace andon;

using Events = std::array<EventEntry, EventGrid::kShown>;

// Each test gets a fresh station and a grid at event-page size. The grid is shown before any test
// step, so item rectangles and grabbed images come from a laid-out widget.
class EventGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The station is passed both to showEvents and to EventLog::text, so the grid and the
        // expected texts are built from the same switch texts.
        station.switchOnText.set(QStringLiteral("Start prasy"));
        station.switchOffText.set(QStringLiteral("Stop prasy"));
        // The size it has on the event page.
        grid.setGeometry(0, 0, 1635, 1008);
        grid.show();
    }

    // `count` events, newest first one second apart, cycling through kinds
    // with different colours.
    static Events newestFirst(int count)
    {
        struct Kind {
            EventKind kind;
            uint8_t value;
        };
        // Ten kind/value pairs, so entry n takes pair n % 10. Entries 0, 10, 20 and so on repeat
        // the same kind, value and text, and only their times differ.
        static const Kind kinds[] = {{EventKind::StatusChange, 0}, {EventKind::StatusChange, 1},
                                     {EventKind::StatusChange, 2}, {EventKind::StatusChange, 3},
                                     {EventKind::CounterReset, 0}, {EventKind::Andon, 1},
                                     {EventKind::Andon, 2},        {EventKind::SwitchOn, 0},
                                     {EventKind::SwitchOff, 0},    {EventKind::Restart, 0}};
        Events e{};
        const double newest = encodeDateTime(2025, 3, 3, 12, 0, 0);
        // Count is capped at kShown. Entries past it keep the value-initialised state from `e{}`.
        for (int n = 0; n < count && n < EventGrid::kShown; ++n) {
            const Kind& k = kinds[n % std::size(kinds)];
            EventEntry& x = e[static_cast<size_t>(n)];
            // Times are in days, so subtracting n / 86400 puts entry n exactly n seconds before
            // the newest. For example, entry 59 is 59 s earlier, which keeps every formatted time
            // distinct.
            x.time = newest - n / 86400.0;
            x.kind = k.kind;
            x.value = k.value;
        }
        return e;
    }

    // The cell that shows `text`; nullptr when none does.
    QTableWidgetItem* cellWith(const QString& text, int row = -1, int fromColumn = 0) const
    {
        // Scans row by row and returns the first match. A negative row means any row, and columns
        // left of fromColumn are skipped.
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = fromColumn; c < grid.columnCount(); ++c)
                if ((row < 0 || r == row) && grid.item(r, c) && grid.item(r, c)->text() == text)
                    return grid.item(r, c);
        return nullptr;
    }
    // Texts of every existing item, blank ones included. Slots with no item add nothing.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                if (grid.item(r, c))
                    texts << grid.item(r, c)->text();
        return texts;
    }
    // The colour painted near the top right corner of a cell, clear of its text.
    QColor painted(const QImage& img, const QTableWidgetItem* item) const
    {
        // visualItemRect is in viewport coordinates, while the grabbed image covers the whole
        // grid. The point is therefore mapped to grid coordinates, 3 px inside the cell's
        // top-right corner.
        const QRect r = grid.visualItemRect(item);
        return img.pixelColor(grid.viewport()->mapTo(&grid, QPoint(r.right() - 3, r.top() + 3)));
    }

    StationConfig station{};
    EventGrid grid;
};

// One layout to check: how to select it, how many of the newest events it must show, and whether
// it splits them into two columns.
struct LayoutCase {
    const char* name;
    std::function<void(EventGrid&)> choose;
    int shown;       // the newest this many appear
    bool twoColumns; // events 31..60 in the right half
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class EventGridLayouts : public EventGridTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(EventGridLayouts, NewestFirstInTheirColumnsInTheColoursOfTheirKinds)
{
    const LayoutCase& c = GetParam();
    c.choose(grid);
    const Events events = newestFirst(EventGrid::kShown);
    grid.showEvents(events, station);
    const QImage img = grid.grab().toImage();
    // A cell whose centre lies right of this x is in the right half.
    const int half = grid.viewport()->width() / 2;

    QRect previous;
    for (int n = 0; n < EventGrid::kShown; ++n) {
        const EventEntry& e = events[static_cast<size_t>(n)];
        const QTableWidgetItem* when = cellWith(formatDateTime(e.time));
        // Events past the layout's count must leave no time cell anywhere.
        if (n >= c.shown) {
            EXPECT_EQ(when, nullptr) << "event " << n + 1 << " is past the layout's " << c.shown;
            continue;
        }
        ASSERT_NE(when, nullptr) << "event " << n + 1;
        const QRect at = grid.visualItemRect(when);
        // With 60 shown, zero-based events 30..59 belong on the right.
        const bool right = c.twoColumns && n >= 30;
        EXPECT_EQ(at.center().x() > half, right) << "event " << n + 1;
        // The right column restarts at the top, level with event 1. Every other event sits below
        // the one before it.
        if (n == 30 && c.twoColumns) {
            EXPECT_EQ(at.top(), grid.visualItemRect(cellWith(formatDateTime(events[0].time))).top())
                << "the right half starts at the top";
        } else if (n > 0) {
            EXPECT_GT(at.top(), previous.top()) << "event " << n + 1 << " below event " << n;
        }
        previous = at;

        // Because texts repeat every ten events, the search is limited to the time cell's row and
        // the columns to its right, so it finds this event's own text.
        const QTableWidgetItem* text = cellWith(EventLog::text(e, station), when->row(), when->column() + 1);
        ASSERT_NE(text, nullptr) << "event " << n + 1;
        EXPECT_EQ(painted(img, text), toQColor(EventLog::textColour(e))) << "event " << n + 1;
        // The marker stands between the time and the text.
        const QTableWidgetItem* marker = grid.item(when->row(), text->column() - 1);
        ASSERT_NE(marker, nullptr) << "event " << n + 1;
        ASSERT_GT(marker->column(), when->column());
        EXPECT_EQ(painted(img, marker), toQColor(EventLog::markerColour(e))) << "event " << n + 1;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Layouts, EventGridLayouts,
    ::testing::Values(LayoutCase{"TwoColumns", [](EventGrid&) {}, 60, true},
                      LayoutCase{"Large", [](EventGrid& g) { g.setLargeLayout(true); }, 20, false},
                      LayoutCase{"ToggledOnce", [](EventGrid& g) { g.toggleLayout(); }, 20, false},
                      LayoutCase{"ToggledTwice",
                                 [](EventGrid& g) {
                                     // A second toggle returns to the default two-column layout
                                     // with 60 events.
                                     g.toggleLayout();
                                     g.toggleLayout();
                                 },
                                 60, true},
                      LayoutCase{"LargeThenSmall",
                                 [](EventGrid& g) {
                                     // Switching large off restores the two-column layout.
                                     g.setLargeLayout(true);
                                     g.setLargeLayout(false);
                                 },
                                 60, true}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });
// clang-format on

TEST_F(EventGridTest, EmptySlotsStayBlankAndANewStationReplacesTheOld)
{
    // Slots 3..kShown-1 stay value-initialised.
    const Events few = newestFirst(3);
    grid.showEvents(few, station);
    // Only the three events' times and texts (markers have none): nothing is
    // left of the sample row the grid starts with.
    QStringList expected{QString()};
    // Entries of kind Empty contribute nothing. The empty string already in the list covers blank
    // cells such as markers.
    for (const EventEntry& e : few)
        if (e.kind != EventKind::Empty)
            expected << formatDateTime(e.time) << EventLog::text(e, station);
    for (const QString& t : shownTexts())
        EXPECT_TRUE(expected.contains(t)) << t.toStdString();
    const QTableWidgetItem* newest = cellWith(formatDateTime(few[0].time));
    const QTableWidgetItem* oldest = cellWith(formatDateTime(few[2].time));
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(oldest, nullptr);
    // Even with few events, the newest is drawn above the oldest.
    EXPECT_LT(grid.visualItemRect(newest).top(), grid.visualItemRect(oldest).top());

    // A station without events leaves nothing of the one before.
    grid.showEvents(Events{}, station);
    // No item remains at all, not even a blank marker, so the previous station's cells are removed
    // rather than just cleared.
    EXPECT_TRUE(shownTexts().isEmpty());
}

} // namespace
