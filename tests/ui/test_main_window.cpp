// The main window over a real Board in a temporary program folder: the window
// follows the board's start and ticks (the board's own life is tested without
// any window in tests/board), shows its pages and closes it.
#include "common/board_folder.h"

#include "board/board.h"
#include "display/oee_view.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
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
    QObject::connect(
        board.get(), &Board::portFailed, w.get(), [&] { engineRanBeforeTheBox = board->isStarted(); },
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

    // clang-format off
    struct Probe { int x, y; QColor colour; };
    struct PageCase { Page page; std::vector<Probe> probes; };
    // clang-format on
    const QColor grey(111, 111, 111);
    const PageCase cases[] = {
        {Page::Wall,
         {{10, 5, QColor(34, 34, 34)}, {30, 20, Qt::black}, {500, 20, Qt::black}, {475, 200, QColor(34, 34, 34)}}},
        // The detail page drawn right of the strip: the station's colour (no
        // status inputs: light grey) and the light panel of its first column.
        {Page::Detail,
         {{3, 600, grey},
          {262, 600, grey},
          {265 + 1090, 265, QColor(216, 216, 216)},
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

// The first start: no station configured, a concentrator that never answers.
// The wall says so over its panels until a station is active and a frame has
// come, and then looks as it always does.
TEST_F(MainWindowTest, WallSaysWhatIsMissingUntilItIsThere)
{
    write("rs_config.ini", "[rs]\r\nportmode=1\r\ndevice=/nonexistent/ttyNONE\r\n");
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(board->start());
    tick(*w, 1);
    QLabel* notice = w->wallNotice();
    ASSERT_TRUE(notice->isVisible());
    WallNotice expected;
    expected.silentPort = QStringLiteral("/nonexistent/ttyNONE");
    expected.noStations = true;
    EXPECT_EQ(notice->geometry(), Renderer::wallNoticeRect(expected));
    EXPECT_EQ(notice->pixmap().toImage(),
              Renderer::drawWallNotice(expected).convertToFormat(notice->pixmap().toImage().format()));
    const QImage wall = w->baseArea()->grab().toImage();
    EXPECT_EQ(wall.pixelColor(notice->geometry().left() + 10, notice->geometry().center().y()), QColor(44, 44, 44));

    // A station switched on: only the concentrator is still missing.
    {
        RecordsLock lk = board->lock();
        board->state(lk).station(1).active = true;
    }
    tick(*w, 1);
    expected.noStations = false;
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->geometry(), Renderer::wallNoticeRect(expected));

    // The first good frame: nothing over the panels any more.
    board->inputImage().publish({});
    tick(*w, 1);
    EXPECT_FALSE(notice->isVisible());
    const QImage after = w->baseArea()->grab().toImage();
    EXPECT_EQ(after.pixelColor(475, notice->geometry().center().y()), QColor(34, 34, 34)); // between panels
    w->close();
}

// The short name in the grey left column of the detail and event pages: the
// full 107-pixel type while the name fits the 265-pixel column, smaller only
// when it would not, and never a glyph cut at the label's edge.
TEST_F(MainWindowTest, ShortNameInTheLeftColumnFitsItsText)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(board->start());
    const struct {
        const char* name;
        bool fullSize;
    } rows[] = {{"P1", true}, {"WT2", true}, {"PK12", false}, {"WWWWWWWWWW", false}};
    for (const auto& r : rows) {
        {
            RecordsLock lk = board->lock();
            BoardState& st = board->state(lk);
            st.station(1).shortName.set(QString::fromLatin1(r.name));
            st.live.selectedStation = 1;
        }
        for (Page page : {Page::Detail, Page::Events}) {
            w->showPage(page);
            tick(*w, 1);
            QLabel* label = page == Page::Detail ? w->detailShortName() : w->eventsShortName();
            const auto where = [&] { return testing::Message() << r.name << " on page " << static_cast<int>(page); };
            EXPECT_EQ(label->text(), QString::fromLatin1(r.name)) << where();
            EXPECT_EQ(label->font().pixelSize() == 107, r.fullSize) << where();
            const QRect g = label->geometry();
            EXPECT_GE(g.left(), 0) << where();
            EXPECT_LE(g.right(), 264) << where();
            EXPECT_LT(g.bottom(), 240) << where(); // the picture's frame
            // White ink inside the label, none on its last column or row.
            const QImage img = label->parentWidget()->grab(g.adjusted(0, 0, 1, 1)).toImage();
            auto ink = [&img](int x, int y) { return QColor(img.pixel(x, y)).lightness() > 180; };
            bool inside = false, onEdge = false;
            for (int y = 0; y < g.height(); ++y)
                for (int x = 0; x < g.width(); ++x) {
                    inside = inside || ink(x, y);
                    onEdge = onEdge || ((x == g.width() - 1 || y == g.height() - 1) && ink(x, y));
                }
            EXPECT_TRUE(inside) << where();
            EXPECT_FALSE(onEdge) << where();
        }
    }
    // Above it, the longest name the record holds takes smaller type rather
    // than lines its box cannot show.
    {
        RecordsLock lk = board->lock();
        board->state(lk).station(1).name.set(QString(QStringLiteral("Prasa krawędziowa ")).repeated(6).left(100));
    }
    for (Page page : {Page::Detail, Page::Events}) {
        w->showPage(page);
        tick(*w, 1);
        QLabel* name = page == Page::Detail ? w->detailName() : w->eventsName();
        EXPECT_LT(name->font().pixelSize(), 27) << static_cast<int>(page);
        EXPECT_LE(name->heightForWidth(name->width()), name->height()) << static_cast<int>(page);
    }
    w->close();
}

// The buttons of the left columns, read at a glance: their text stands out
// from the button as ordinary text must (a contrast ratio of at least 4.5).
TEST_F(MainWindowTest, OeeButtonSwitchesTheThirdColumnOfAStationWithAResettableSet)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(board->start());
    auto select = [this](int station) {
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        st.station(1).resetInput = 30;
        st.station(2).resetInput = 0;
        st.live.selectedStation = static_cast<uint8_t>(station);
    };
    // Inside the OEE box's large figure (no ideal cycle time: unknown, grey),
    // or the resettable set's light chart panel.
    auto third = [&w] { return w->baseArea()->grab().toImage().pixelColor(265 + 1110, 330); };
    const QColor light(233, 233, 233), unknown = gradeColour(OeeGrade::Unknown);
    select(1);
    w->showPage(Page::Detail);
    tick(*w, 1);
    EXPECT_EQ(w->oeeButton()->geometry(), QRect(98, 407, 75, 25));
    EXPECT_TRUE(w->oeeButton()->isVisible());
    EXPECT_EQ(third(), light);
    // At once, not at the next tick.
    w->oeeButton()->click();
    EXPECT_EQ(third(), unknown);
    tick(*w, 1);
    EXPECT_EQ(third(), unknown);
    w->oeeButton()->click();
    EXPECT_EQ(third(), light);

    // Without a resettable set there is no choice: the box, no button.
    select(2);
    tick(*w, 1);
    EXPECT_FALSE(w->oeeButton()->isVisible());
    EXPECT_EQ(third(), unknown);
    w->close();
}

TEST_F(MainWindowTest, LeftColumnButtonsAreReadable)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(board->start());
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    auto ratio = [&](const QColor& a, const QColor& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    {
        RecordsLock lk = board->lock();
        board->state(lk).station(1).resetInput = 30; // the "OEE" button shows
        board->state(lk).live.selectedStation = 1;
    }
    for (QPushButton* b : {w->backButton(), w->nextButton(), w->chartsTableButton(), w->oeeButton(), w->layoutButton(),
                           w->eventsBackButton()}) {
        w->showPage(b == w->layoutButton() || b == w->eventsBackButton() ? Page::Events : Page::Detail);
        const QImage img = b->grab().toImage();
        // The face beside the text, and the text's own colour: the pixel of
        // the middle band that differs most from the face.
        const int y0 = img.height() / 2;
        const QColor face = img.pixelColor(4, y0);
        double best = 1;
        for (int y = y0 - 4; y <= y0 + 4; ++y)
            for (int x = 8; x < img.width() - 8; ++x)
                best = std::max(best, ratio(face, img.pixelColor(x, y)));
        EXPECT_GE(best, 4.5) << b->text().toStdString();
    }
    w->close();
}

// A confirmed status is drawn as soon as the board announces it, on the
// wall and on the detail page on show, not at the next tick: this test never
// ticks the board.
TEST_F(MainWindowTest, ConfirmedStatusIsDrawnAtOnce)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(board->start());
    {
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        StationConfig& c = st.station(1);
        c.active = true;
        c.statusMode = StatusMode::WorkInput;
        c.statusInputA = 5;
        st.liveOf(1).status = StationStatus::PlannedStop;
    }
    // Until the engine has proposed it, then its two confirmation ticks.
    auto confirmInput = [&](bool on) {
        board->setSimulatedInput(5, on);
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                RecordsLock lk = board->lock();
                if (board->engine().pendingStatus()[1].pending)
                    break;
            }
            ASSERT_LT(t.elapsed(), 10000) << "the engine proposed nothing";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        board->confirm();
        board->confirm();
    };
    const QColor work = Renderer::statusColour(StationStatus::Work);
    const QColor stop = Renderer::statusColour(StationStatus::PlannedStop);
    // A point of the panel's own colour, left of its boxes.
    const QPoint plain(4, 500);
    confirmInput(true);
    ASSERT_FALSE(w->panel(1)->picture().isNull());
    EXPECT_EQ(w->panel(1)->picture().pixelColor(plain), work);

    w->openStation(1);
    ASSERT_EQ(w->activePage(), Page::Detail);
    EXPECT_EQ(w->detailView()->pixmap().toImage().pixelColor(1090, 265), work);
    confirmInput(false);
    EXPECT_EQ(w->detailView()->pixmap().toImage().pixelColor(1090, 265), stop);
    w->close();
}

} // namespace
