// The status bar over a running board: what its panels read after a tick,
// what each command does, and the button-controlled display driven by the
// stations' page-button inputs through the real engine and display tick.
#include "common/board_folder.h"

#include "board/board.h"
#include "ui/main_window.h"
#include "records/record_files.h"
#include "ui/simulator_window.h"

#include <QFontMetrics>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {
using namespace andon;

class StatusBarTest : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        clock.set(encodeDateTime(2024, 3, 4, 10, 20, 30));
    }
    void start(bool startWithNavigation = false, const std::function<void(Board&)>& beforeStart = {})
    {
        auto cfg = std::make_unique<BoardConfig>();
        setConfigDefaults(*cfg);
        for (int s : {1, 2}) {
            StationConfig& c = cfg->stations[static_cast<size_t>(s)];
            c.active = true;
            c.pageButtonInput = static_cast<uint16_t>(20 + s);
        }
        cfg->stations[2].mode = StationMode::EventsOnly;
        cfg->returnSeconds = 30;
        cfg->startWithButtonNavigation = startWithNavigation;
        ASSERT_TRUE(saveConfig(*cfg));

        board = std::make_unique<Board>(
            BoardOptions{.periodicSave = false, .confirmationTimer = false, .tickTimer = false});
        MainWindowOptions o;
        o.errorBox = [this](const QString& m) { errors << m; };
        o.openConfiguration = [this] { ++configurationOpened; };
        window = std::make_unique<MainWindow>(*board, o);
        if (beforeStart)
            beforeStart(*board);
        window->show();
        ASSERT_TRUE(board->start());
        board->engineRunner().stop(); // the test runs the passes itself
    }
    void tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.advanceMs(500);
            board->runTick();
        }
    }
    // A press of a page-button input: on for a few passes, then off.
    void press(int input)
    {
        for (bool on : {true, false}) {
            {
                RecordsLock lk = board->lock();
                board->state(lk).live.simulatedInputs[static_cast<size_t>(input)] = on;
            }
            for (int k = 0; k < 8; ++k) {
                clock.advanceMs(1);
                RecordsLock lk = board->lock();
                board->engine().pass(lk);
            }
        }
        board->runTick();
    }
    bool navigation()
    {
        RecordsLock lk = board->lock();
        return board->state(lk).live.buttonNavigation;
    }

    std::unique_ptr<Board> board;
    std::unique_ptr<MainWindow> window;
    QStringList errors;
    int configurationOpened = 0;
};

TEST_F(StatusBarTest, PanelsAfterATickInSimulatorMode)
{
    start();
    tick();
    const StatusBar& bar = *window->statusBar();
    EXPECT_EQ(bar.text(StatusBar::Name), QStringLiteral("VantorDisplay"));
    EXPECT_EQ(bar.text(StatusBar::Version), QStringLiteral("PID:1.12"));
    EXPECT_EQ(bar.text(StatusBar::Link), QStringLiteral("Symulator"));
    EXPECT_EQ(bar.text(StatusBar::InputWindow), QStringLiteral("Symulator wejść"));
    EXPECT_EQ(bar.text(StatusBar::Navigation), QStringLiteral("ster. myszą"));
    EXPECT_EQ(bar.text(StatusBar::Clock), QStringLiteral("10:20:30"));
    EXPECT_EQ(bar.text(StatusBar::Date), QStringLiteral("2024-03-04"));
    EXPECT_EQ(bar.text(StatusBar::Shift), QStringLiteral("1"));
    EXPECT_EQ(bar.text(StatusBar::Config), QStringLiteral("CONFIG"));
    EXPECT_EQ(bar.text(StatusBar::Close), QStringLiteral("ZAMKNIJ"));
    EXPECT_EQ(bar.height(), 20);
    int x = 0;
    for (int p = 0; p < StatusBar::kPanels; ++p) {
        EXPECT_EQ(bar.panelRect(p).x(), x) << p;
        x += StatusBar::panelWidth(p);
    }
}

// The MQTT side: its word stands in the last panel after the board's name,
// and it starts once the counters are there and before the restart is logged.
TEST_F(StatusBarTest, ThePlantSideSpeaksInTheLastPanelAndStartsBeforeTheRestart)
{
    QString plant;
    int eventsWhenLoaded = -1;
    start(false, [&](Board& b) {
        b.addStatusSource([&plant] { return plant; });
        QObject::connect(&b, &Board::countersReady, [&] {
            RecordsLock lk = board->lock();
            eventsWhenLoaded = board->state(lk).countersOf(1).events[1].kind == EventKind::Empty ? 0 : 1;
        });
    });
    EXPECT_EQ(eventsWhenLoaded, 0);
    {
        RecordsLock lk = board->lock();
        EXPECT_EQ(board->state(lk).countersOf(1).events[1].kind, EventKind::Restart); // logged after it
    }
    tick();
    EXPECT_EQ(window->statusBar()->text(StatusBar::Footer), QStringLiteral("andon board"));
    plant = QStringLiteral("MQTT: połączono z broker:1883");
    tick();
    EXPECT_EQ(window->statusBar()->text(StatusBar::Footer),
              QStringLiteral("andon board   MQTT: połączono z broker:1883"));
}

TEST_F(StatusBarTest, PanelsInConcentratorMode)
{
    write("rs_config.ini", "[rs]\r\nportmode=2\r\ndevice=" + path("no-such-tty").toUtf8() + "\r\n");
    start();
    tick();
    const StatusBar& bar = *window->statusBar();
    EXPECT_EQ(bar.text(StatusBar::Link), QStringLiteral("32In: Brak transmisji !"));
    EXPECT_EQ(bar.text(StatusBar::InputWindow), QStringLiteral("Monitor wejść"));
    EXPECT_EQ(errors.size(), 1); // the port's message box, once
}

TEST_F(StatusBarTest, CommandsAndPanelsWithoutOne)
{
    start();
    tick();
    StatusBar& bar = *window->statusBar();
    auto click = [&bar](int panel) { QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.panelRect(panel).center()); };

    // Panels without a command change nothing.
    for (int p : {StatusBar::Spacer, StatusBar::Clock, StatusBar::Footer}) {
        click(p);
        EXPECT_TRUE(window->isVisible()) << p;
        EXPECT_FALSE(navigation()) << p;
        EXPECT_EQ(configurationOpened, 0) << p;
    }

    click(StatusBar::Config);
    EXPECT_EQ(configurationOpened, 1);
    QTest::keyClick(window.get(), Qt::Key_F6); // the same from the keyboard
    EXPECT_EQ(configurationOpened, 2);

    // Navigation on: the wall requested, station 1 selected; the panel says so.
    {
        RecordsLock lk = board->lock();
        board->state(lk).live.selectedStation = 2;
        board->state(lk).live.requestedPage = Page::Events;
    }
    click(StatusBar::Navigation);
    tick();
    EXPECT_TRUE(navigation());
    EXPECT_EQ(bar.text(StatusBar::Navigation), QStringLiteral("ster. wejściami"));
    {
        RecordsLock lk = board->lock();
        EXPECT_EQ(board->state(lk).live.selectedStation, 1);
        EXPECT_EQ(board->state(lk).live.requestedPage, Page::Wall);
    }
    click(StatusBar::Navigation);
    EXPECT_FALSE(navigation());

    SimulatorWindow simulator(*board);
    window->setInputWindows(&simulator, nullptr);
    click(StatusBar::InputWindow); // the simulator in simulator mode
    EXPECT_TRUE(simulator.isVisible());
    simulator.hide();
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_TRUE(simulator.isVisible());

    click(StatusBar::Windowed);
    EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);

    click(StatusBar::Minimise);
    EXPECT_TRUE(window->isMinimized() || window->windowState() & Qt::WindowMinimized);

    click(StatusBar::Close);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(exists("database.dat")); // closed like a service stop: saved
}

TEST_F(StatusBarTest, ButtonControlledDisplayFollowsThePresses)
{
    start(true); // the global setting starts in button navigation
    EXPECT_TRUE(navigation());
    tick();
    EXPECT_EQ(window->activePage(), Page::Wall);

    // Double-clicks are ignored while the buttons steer.
    window->openStation(1);
    EXPECT_EQ(window->activePage(), Page::Wall);

    // Station 1 (machine): detail, events, wall.
    press(21);
    EXPECT_EQ(window->activePage(), Page::Detail);
    press(21);
    EXPECT_EQ(window->activePage(), Page::Events);
    press(21);
    EXPECT_EQ(window->activePage(), Page::Wall);

    // Station 2 (events only) goes straight to its events; a press of station 1
    // meanwhile starts afresh on station 1's detail.
    press(22);
    EXPECT_EQ(window->activePage(), Page::Events);
    press(21);
    EXPECT_EQ(window->activePage(), Page::Detail);

    // The return timer: each press restarted it at 30 s; the progress bar shows it.
    tick(2 * 10);
    EXPECT_EQ(window->activePage(), Page::Detail);
    EXPECT_EQ(window->statusBar()->navigationBar()->maximum(), 30);
    EXPECT_NEAR(window->statusBar()->navigationBar()->value(), 20, 1);
    press(21); // to the events page, timer restarted
    tick(2 * 25);
    EXPECT_EQ(window->activePage(), Page::Events);
    tick(2 * 6);
    EXPECT_EQ(window->activePage(), Page::Wall);
}

// A Modbus device's address does not fit panel 2's design width: the panel
// grows to hold the whole text and the panels after it move along; a short
// text gives the design back.
TEST(StatusBarLook, ALongLinkTextWidensPanelTwo)
{
    StatusBar bar;
    bar.resize(3000, StatusBar::kHeight);
    StatusBar::Content c;
    c.link = QStringLiteral("Modbus: 192.168.100.200:502 OK");
    bar.refresh(c);
    const QRect link = bar.panelRect(StatusBar::Link);
    EXPECT_GT(link.width(), StatusBar::panelWidth(StatusBar::Link));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12); // the bar's
    EXPECT_GE(link.width(), QFontMetrics(font).horizontalAdvance(c.link));
    EXPECT_EQ(bar.panelRect(StatusBar::InputWindow).x(), link.right() + 1);
    // Clicks follow the panels where they are now.
    EXPECT_EQ(bar.panelRect(StatusBar::Close).x(),
              bar.panelRect(StatusBar::Windowed).x() + StatusBar::panelWidth(StatusBar::Windowed));

    c.link = QStringLiteral("64In: Transmisja OK");
    bar.refresh(c);
    EXPECT_EQ(bar.panelRect(StatusBar::Link).width(), StatusBar::panelWidth(StatusBar::Link));
    EXPECT_EQ(bar.panelRect(StatusBar::InputWindow).x(), StatusBar::panelWidth(StatusBar::Name) +
                                                             StatusBar::panelWidth(StatusBar::Version) +
                                                             StatusBar::panelWidth(StatusBar::Link));
}

// The return timer's groove must read at a glance: dark while empty, filled
// in a bright colour for the time that is left.
TEST(StatusBarLook, ReturnTimerGrooveShowsOnlyTheTimeLeft)
{
    StatusBar bar;
    bar.resize(2000, StatusBar::kHeight);
    const struct {
        int left;
        bool firstQuarterLit, lastQuarterLit;
    } rows[] = {{0, false, false}, {30, true, false}, {60, true, true}};
    for (const auto& r : rows) {
        StatusBar::Content c;
        c.returnSeconds = 60;
        c.returnSecondsLeft = r.left;
        bar.refresh(c);
        const QImage img = bar.navigationBar()->grab().toImage();
        const int y = img.height() / 2;
        const int first = QColor(img.pixel(img.width() / 4, y)).lightness();
        const int last = QColor(img.pixel(img.width() * 3 / 4, y)).lightness();
        EXPECT_EQ(first > 120, r.firstQuarterLit) << r.left << " s left: " << first;
        EXPECT_EQ(last > 120, r.lastQuarterLit) << r.left << " s left: " << last;
        EXPECT_LT(std::min(first, last), r.left == 60 ? 256 : 60) << r.left; // the empty part is dark
    }
}

TEST_F(StatusBarTest, TopCaptionOnlyWhereTheScreenLeavesRoomAboveTheWall)
{
    start();
    for (const auto& [size, shown] : {std::pair{QSize(1920, 1200), true}, std::pair{QSize(1920, 1080), false}}) {
        window->setFixedSize(size);
        window->resize(size);
        QCoreApplication::processEvents();
        tick();
        EXPECT_EQ(window->topCaption()->isVisible(), shown) << size.height();
        EXPECT_EQ(window->baseArea()->y(), (size.height() - 1008) / 2);
    }
}

} // namespace
