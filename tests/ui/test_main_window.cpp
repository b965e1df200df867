// The main window over a real Board in a temporary program folder: start-up,
// the display loop, the per-second work, shift changes, pages and the close.
#include "../records/board_folder.h"

#include "board.h"
#include "ini_file.h"
#include "main_window.h"

#include <QImage>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

using namespace andon;

class MainWindowTest : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        clock.set(encodeDateTime(2024, 3, 4, 13, 57, 30, 100));
    }
    // The board outlives the window, as in main().
    std::unique_ptr<MainWindow> makeWindow()
    {
        board = std::make_unique<Board>();
        MainWindowOptions o;
        o.errorBox = [this](const QString& m) { errors << m; };
        return std::make_unique<MainWindow>(*board, o);
    }
    void tick(MainWindow& w, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.advanceMs(500);
            w.onDisplayTick();
        }
    }
    int shiftInFile() const { return IniFile(path("data_pkzr.dat")).readInteger("ZR", "oldzm", 0); }

    std::unique_ptr<Board> board;
    QStringList errors;
};

TEST_F(MainWindowTest, StartsTicksAndSavesOnce)
{
    auto w = makeWindow();
    int closedSignals = 0;
    QObject::connect(w.get(), &MainWindow::closed, [&closedSignals] { ++closedSignals; });
    w->show();
    w->startBoard();
    EXPECT_TRUE(w->started());
    {
        RecordsLock lk = board->lock();
        EXPECT_EQ(board->state(lk).live.panelCount, 4);
    }
    EXPECT_EQ(w->baseArea()->size(), QSize(1900, 1008));
    EXPECT_EQ(w->pages()->count(), 3);
    EXPECT_EQ(w->activePage(), Page::Wall);
    EXPECT_FALSE(exists("database.dat")); // nothing saved by the start itself

    // No shift file: the first tick records shift 1; the counters are saved
    // on the 121st detected second.
    tick(*w, 2 * 119);
    EXPECT_FALSE(exists("database.dat"));
    tick(*w, 4);
    EXPECT_TRUE(board->flushSaves()); // the tick only hands the save to the writer thread
    ASSERT_TRUE(exists("database.dat"));
    EXPECT_EQ(read("database.dat").size(), 322504);
    EXPECT_EQ(read("database.dat"), read("_database.dat"));
    EXPECT_EQ(shiftInFile(), 1);
    tick(*w, 2 * 30); // past 14:00
    EXPECT_EQ(shiftInFile(), 2);

    // Close: one final save with what the records hold now.
    {
        RecordsLock lk = board->lock();
        board->state(lk).countersOf(2).sets[0].cycles = 4321;
    }
    QFile::remove(path("database.dat"));
    w->close();
    EXPECT_EQ(closedSignals, 1);
    EXPECT_FALSE(w->displayTimer()->isActive());
    ASSERT_TRUE(exists("database.dat"));
    EXPECT_EQ(reinterpret_cast<const BoardCounters*>(read("database.dat").constData())->stations[2].sets[0].cycles,
              4321);

    // The periodic save firing after the close has begun saves nothing.
    QFile::remove(path("database.dat"));
    tick(*w, 2 * 125);
    EXPECT_FALSE(exists("database.dat"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindowTest, PortThatCannotOpenShowsTheBoxOnceAndRunsOn)
{
    write("rs_config.ini", "[rs]\r\nportmode=1\r\ndevice=/nonexistent/ttyNONE\r\n");
    auto w = makeWindow();
    w->show();
    w->startBoard();
    w->startBoard(); // a second start runs nothing
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), QStringLiteral("Błąd otwarcia portu COM\n Niewłaściwy numer lub port zajęty!"));
    EXPECT_TRUE(board->link().state().lost());
    tick(*w, 4);
    EXPECT_TRUE(w->displayTimer()->isActive());
    w->close();
}

TEST_F(MainWindowTest, DoubleClickOpensTheStationUnlessButtonNavigation)
{
    write("rs_config.ini", "[rs]\r\nportmode=0\r\n");
    auto w = makeWindow();
    w->show();
    w->startBoard();
    // Reads or changes the live state under the lock.
    auto live = [this](auto f) {
        RecordsLock lk = board->lock();
        return f(board->state(lk).live);
    };
    {
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        st.station(3).mode = StationMode::Machine;
        st.station(4).mode = StationMode::EventsOnly;
        st.station(3).name.set(QStringLiteral("Tokarka"));
    }

    w->openStation(3);
    EXPECT_EQ(live([](LiveState& l) { return l.selectedStation; }), 3);
    EXPECT_EQ(w->activePage(), Page::Detail);
    EXPECT_EQ(w->detailName()->text(), QStringLiteral("Tokarka"));
    w->showPage(Page::Wall);
    w->openStation(4);
    EXPECT_EQ(w->activePage(), Page::Events);

    w->showPage(Page::Wall);
    live([](LiveState& l) {
        l.buttonNavigation = true;
        l.requestedPage = Page::Wall;
    });
    w->openStation(3);
    EXPECT_EQ(live([](LiveState& l) { return l.selectedStation; }), 4);
    EXPECT_EQ(w->activePage(), Page::Wall);

    // In button navigation the tick follows the requested page and counts the
    // return timer down once a second.
    live([](LiveState& l) {
        l.requestedPage = Page::Events;
        l.returnSecondsLeft = 2;
    });
    tick(*w, 1);
    EXPECT_EQ(w->activePage(), Page::Events);
    tick(*w, 4);
    EXPECT_EQ(live([](LiveState& l) { return l.returnSecondsLeft; }), 0);
    EXPECT_EQ(live([](LiveState& l) { return l.requestedPage; }), Page::Wall);
    tick(*w, 1);
    EXPECT_EQ(w->activePage(), Page::Wall);
    w->close();
}

TEST_F(MainWindowTest, HourlyBarsOnceAnHourAndShiftChangeSummaries)
{
    write("data_pkzr.dat", "[ZR]\r\noldzm=1\r\noldmc=3\r\n");
    clock.set(encodeDateTime(2024, 3, 4, 13, 57, 50, 200));
    auto w = makeWindow();
    w->show();
    w->startBoard();
    {
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        st.station(1).shiftSummary = true;
        st.station(1).showCounters = true;
        for (int s = 1; s <= kStations; ++s) {
            st.countersOf(s).sets[1].cycles = 10 + s;
            st.countersOf(s).sets[1].parts = 150.0f;
            st.countersOf(s).sets[0].cycles = 1000;
        }
    }
    auto bar = [this](int s, int i) {
        RecordsLock lk = board->lock();
        return board->state(lk).countersOf(s).hourBars[i];
    };
    auto shiftCycles = [this](int s) {
        RecordsLock lk = board->lock();
        return board->state(lk).countersOf(s).sets[1].cycles;
    };

    tick(*w, 2 * 9); // 13:57:59
    EXPECT_EQ(bar(5, 23).hour, 0);
    tick(*w, 2 * 2); // 13:58:01: one bar for every station, active or not
    for (int s = 1; s <= kStations; ++s) {
        EXPECT_EQ(bar(s, 23).hour, 13) << s;
        EXPECT_EQ(bar(s, 22).hour, 0) << s;
    }
    tick(*w, 2 * 110); // through 13:59 to 13:59:51: no second bar
    EXPECT_EQ(bar(7, 22).hour, 0);
    EXPECT_EQ(shiftCycles(1), 11); // still the morning shift

    tick(*w, 2 * 10); // 14:00:01: the shift change
    {
        RecordsLock lk = board->lock();
        const BoardState& st = board->state(lk);
        for (int s = 1; s <= kStations; ++s) {
            EXPECT_EQ(st.countersOf(s).sets[1].cycles, 0) << s;
            EXPECT_EQ(st.countersOf(s).sets[0].cycles, 1000) << s;
        }
        const EventEntry& e = st.countersOf(1).events[1];
        EXPECT_EQ(e.kind, EventKind::ShiftSummary);
        EXPECT_EQ(e.endedShift(), 1);
        EXPECT_EQ(e.shiftParts(), 150);
        EXPECT_NE(st.countersOf(2).events[1].kind, EventKind::ShiftSummary); // no summary without the option
    }
    EXPECT_EQ(shiftInFile(), 2);

    clock.set(encodeDateTime(2024, 3, 4, 14, 57, 59, 800));
    tick(*w, 2); // 14:58:00 and on
    EXPECT_EQ(bar(3, 22).hour, 13);
    EXPECT_EQ(bar(3, 23).hour, 14);
    w->close();
}

TEST_F(MainWindowTest, PagesShowTheirLeftColumnsAndControls)
{
    auto w = makeWindow();
    w->show();
    w->startBoard();
    {
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        st.station(1).shortName.set(QStringLiteral("P1"));
        st.live.selectedStation = 1;
    }
    const QByteArray shots = qgetenv("ANDON_SHOT_DIR");

    struct Probe { int x, y; QColor colour; };
    struct PageCase { Page page; std::vector<Probe> probes; };
    const QColor grey(111, 111, 111);
    const PageCase cases[] = {
        {Page::Wall,
         {{10, 5, QColor(34, 34, 34)}, {30, 20, Qt::black}, {500, 20, Qt::black}, {475, 500, QColor(34, 34, 34)}}},
        // The detail page drawn right of the strip: the station's colour (no
        // status inputs: light grey) and the light panel of its first column.
        {Page::Detail, {{3, 600, grey}, {262, 600, grey}, {265 + 1300, 265, QColor(216, 216, 216)},
                        {265 + 400, 265, QColor(233, 233, 233)}}},
        {Page::Events, {{3, 600, grey}, {262, 300, grey}}},
    };
    for (const PageCase& c : cases) {
        const int n = static_cast<int>(c.page);
        w->showPage(c.page);
        tick(*w, 1);
        const QImage img = w->baseArea()->grab().toImage();
        ASSERT_EQ(img.size(), QSize(1900, 1008));
        if (!shots.isEmpty())
            img.save(QString::fromLocal8Bit(shots) + QStringLiteral("/page%1.png").arg(n));
        for (const Probe& p : c.probes)
            EXPECT_EQ(img.pixelColor(p.x, p.y), p.colour) << "page " << n << " at " << p.x << "," << p.y;
    }
    // The orange "C/T" button and the buttons of the bottom strips.
    EXPECT_EQ(w->chartsTableButton()->geometry(), QRect(17, 407, 75, 25));
    EXPECT_EQ(w->backButton()->geometry(), QRect(17, 8, 75, 41));
    EXPECT_EQ(w->nextButton()->geometry(), QRect(98, 8, 75, 41));
    EXPECT_EQ(w->layoutButton()->geometry(), QRect(11, 40, 75, 25));
    EXPECT_EQ(w->eventsBackButton()->geometry(), QRect(11, 120, 75, 41));
    EXPECT_EQ(w->backButton()->parentWidget()->geometry(), QRect(0, 1008 - 57, 265, 57));
    EXPECT_EQ(w->layoutButton()->parentWidget()->geometry(), QRect(0, 1008 - 168, 265, 168));
    EXPECT_EQ(w->detailShortName()->text(), QStringLiteral("P1"));

    // The page buttons carry the pages they lead to.
    w->showPage(Page::Detail);
    w->nextButton()->click();
    EXPECT_EQ(w->activePage(), Page::Events);
    w->eventsBackButton()->click();
    EXPECT_EQ(w->activePage(), Page::Detail);
    w->backButton()->click();
    EXPECT_EQ(w->activePage(), Page::Wall);
    w->close();
}

TEST_F(MainWindowTest, UnreadableCountersEndTheProgramWithoutSaving)
{
    write("database.dat", QByteArray(100, 'x'));
    write("_database.dat", QByteArray(200, 'y'));
    auto w = makeWindow();
    w->show();
    w->startBoard();
    EXPECT_TRUE(w->loadFailed());
    w->close();
    EXPECT_EQ(read("database.dat"), QByteArray(100, 'x'));
    EXPECT_EQ(read("_database.dat"), QByteArray(200, 'y'));
}

} // namespace
