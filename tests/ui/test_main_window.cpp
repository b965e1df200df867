// The main window over a real Board in a temporary program folder: the window
// follows the board's start and ticks (the board's own life is tested without
// any window in tests/board), shows its pages and closes it.
#include "../records/board_folder.h"

#include "board.h"
#include "main_window.h"

#include <QCoreApplication>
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
        BoardOptions b;
        b.tickTimer = false; // the test ticks on its set clock
        board = std::make_unique<Board>(b);
        MainWindowOptions o;
        o.errorBox = [this](const QString& m) { errors << m; };
        return std::make_unique<MainWindow>(*board, o);
    }
    void tick(MainWindow&, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.advanceMs(500);
            board->runTick();
        }
    }

    std::unique_ptr<Board> board;
    QStringList errors;
};

TEST_F(MainWindowTest, PortThatCannotOpenShowsTheBoxOnceAndRunsOn)
{
    write("rs_config.ini", "[rs]\r\nportmode=1\r\ndevice=/nonexistent/ttyNONE\r\n");
    auto w = makeWindow();
    w->show();
    // The box comes once the board runs: the board never waits for a person.
    bool engineRanBeforeTheBox = false;
    QObject::connect(board.get(), &Board::portFailed, w.get(), [&] { engineRanBeforeTheBox = board->isStarted(); },
                     Qt::QueuedConnection);
    ASSERT_TRUE(board->start());
    EXPECT_TRUE(board->start()); // a second start runs nothing
    QCoreApplication::processEvents();
    EXPECT_TRUE(engineRanBeforeTheBox);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), QStringLiteral("Błąd otwarcia portu COM\n Niewłaściwy numer lub port zajęty!"));
    EXPECT_TRUE(board->link().state().lost());
    tick(*w, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 1);
    // Closing the window stops the board.
    w->close();
    EXPECT_TRUE(board->isStopped());
}

TEST_F(MainWindowTest, DoubleClickOpensTheStationUnlessButtonNavigation)
{
    write("rs_config.ini", "[rs]\r\nportmode=0\r\n");
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(board->start());
    EXPECT_TRUE(w->started());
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

TEST_F(MainWindowTest, PagesShowTheirLeftColumnsAndControls)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(board->start());
    EXPECT_TRUE(w->started());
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

} // namespace
