// The simulator, the input picker and the concentrator window, driven offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "board/board.h"
#include "support/clock.h"
#include "ui/concentrator_window.h"
#include "support/date_time.h"
#include "acquisition/input_image.h"
#include "ui/input_picker.h"
#include "acquisition/serial_link.h"
#include "ui/simulator_window.h"

namespace {

using namespace andon;

// ---- simulator ---------------------------------------------------------------

class Simulator : public ::testing::Test {
protected:
    // The clock starts half a second past a full second, and as the first member it is in place
    // before the board and the window are built, so every time they read comes from it.
    Simulator() : clock(encodeDateTime(2025, 3, 3, 10, 0, 0, 500)) {}
    void SetUp() override
    {
        // The window works over the fixture's board; stopping its own direct child timers leaves
        // tick() as the only thing that advances the togglers.
        sim = std::make_unique<SimulatorWindow>(board);
        // Ticks come from the test, with the set clock.
        for (QTimer* t : sim->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            t->stop();
    }
    // The window goes before the board it was built over.
    void TearDown() override { sim.reset(); }

    bool simulatedInput(int n)
    {
        // Simulated inputs live in the board's shared state, so each read takes the records lock.
        RecordsLock lk = board.lock();
        return board.state(lk).live.simulatedInputs[static_cast<size_t>(n)];
    }
    // One 50 ms tick of the window timer with the clock moving along.
    void tick()
    {
        clock.advanceMs(50);
        // One call of onTick stands for one period of the stopped 50 ms window timer, with the
        // clock moved along first.
        sim->onTick();
    }
    // Times (ms from the start) at which simulated input n changed over `ticks` ticks.
    std::vector<int> changes(int n, int ticks)
    {
        std::vector<int> at;
        // Starting from the current state records only real changes; tick t is at t * 50 ms, so a
        // toggler that inverts on every tick gives 50, 100, 150 and so on.
        bool last = simulatedInput(n);
        for (int t = 1; t <= ticks; ++t) {
            tick();
            if (simulatedInput(n) != last)
                at.push_back(t * 50);
            last = simulatedInput(n);
        }
        return at;
    }
    // Input and pace of toggler i, then switches it on.
    void run(int i, int input, int pace)
    {
        SimulatorWindow::Toggler& t = sim->toggler(i);
        t.input->setValue(input);
        t.pace->setValue(pace);
        // The checkbox is ticked after the input and pace are set, so the toggler starts with both
        // already chosen.
        t.enabled->setChecked(true);
    }

    ClockOverride clock;
    Board board;
    std::unique_ptr<SimulatorWindow> sim;
};

TEST_F(Simulator, CheckBoxesStandInTheGridAndWriteTheirInput)
{
    // Inputs run down columns of eight, 16 px per row and 40 px per column: input 20 is the fourth
    // of the third column (17 to 24), so x = 2 * 40 = 80 and y = 3 * 16 = 48, and input 64 closes
    // the eighth column at (280, 112).
    struct {
        int n, x, y;
    } const at[] = {{1, 0, 0}, {8, 0, 112}, {9, 40, 0}, {20, 80, 48}, {64, 280, 112}};
    for (auto a : at) {
        QCheckBox* box = sim->inputBox(a.n);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->pos(), QPoint(a.x, a.y)) << "input " << a.n;
        EXPECT_EQ(box->text(), QString::number(a.n));
        box->click();
        EXPECT_TRUE(simulatedInput(a.n)) << "input " << a.n;
        box->click();
        EXPECT_FALSE(simulatedInput(a.n)) << "input " << a.n;
    }
}

TEST_F(Simulator, TickTogglerWithPace0InvertsEveryTick)
{
    // Pace 0 inverts on each tick, so six ticks give six changes, 50 ms apart.
    run(0, 5, 0);
    EXPECT_EQ(changes(5, 6), (std::vector<int>{50, 100, 150, 200, 250, 300}));
}

TEST_F(Simulator, SecondsTogglerWithPace1InvertsEveryTwoSeconds)
{
    // Clock starts at 10:00:00.500: the seconds event comes at every full second.
    run(2, 7, 1);
    // 130 ticks reach 6500 ms; the inversions fall at the even seconds 10:00:02, :04 and :06, and
    // the next one, at 7500 ms, lies past the last tick.
    EXPECT_EQ(changes(7, 130), (std::vector<int>{1500, 3500, 5500}));
}

TEST_F(Simulator, TwoTogglersOnOneInputCancel)
{
    // Both togglers invert input 3 on the same ticks, so their changes undo each other within each
    // tick and none is seen.
    run(0, 3, 2);
    run(1, 3, 2);
    EXPECT_TRUE(changes(3, 30).empty());
}

TEST_F(Simulator, DisabledTogglerKeepsItsCountAndStartsFromHandSetState)
{
    run(0, 9, 3); // inverts on every 4th counted tick
    tick();
    tick();
    sim->toggler(0).enabled->setChecked(false);
    EXPECT_TRUE(changes(9, 10).empty());
    // The two ticks counted before disabling are kept, and the ten disabled ticks add nothing.
    EXPECT_EQ(sim->toggler(0).counted, 2);
    sim->inputBox(9)->setChecked(true); // by hand
    sim->toggler(0).enabled->setChecked(true);
    // The third counted tick changes nothing, so the state set by hand holds.
    tick();
    EXPECT_TRUE(simulatedInput(9));
    tick(); // the 4th counted tick
    EXPECT_FALSE(simulatedInput(9));
}

TEST_F(Simulator, ClosingOnlyHides)
{
    sim->show();
    run(0, 2, 0);
    // Closing hides the window but keeps its toggler working: the next tick still inverts input 2
    // from off to on.
    sim->close();
    EXPECT_FALSE(sim->isVisible());
    tick();
    EXPECT_TRUE(simulatedInput(2));
}

// ---- input picker --------------------------------------------------------------

QPushButton* buttonAt(QWidget& w, QPoint p) { return qobject_cast<QPushButton*>(w.childAt(p + QPoint(8, 12))); }

// Runs the picker modally; `act` runs once it shows. A picker that `act`
// leaves open ends with -1, so a dead button fails instead of hanging.
int runPicker(InputPicker& picker, const std::function<void()>& act)
{
    // The zero-delay shot runs only once exec() has its event loop going, and exec() does not
    // return before it has run, so capturing picker and act by reference holds.
    QTimer::singleShot(0, &picker, [&picker, &act] {
        act();
        if (picker.isVisible())
            picker.done(-1);
    });
    return picker.exec();
}

TEST(InputPicker, ButtonsStandAtTheModuleTerminalsAndReturnTheirNumber)
{
    struct {
        int n;
        QPoint at;
    } const cases[] = {{1, {168, 12}},        {9, {168, 236}},        {16, {280, 236}},      {17, {304, 12}},
                       {40, {440 + 112, 12}}, {48, {440 + 112, 236}}, {64, {576 + 112, 236}}};
    for (auto c : cases) {
        InputPicker picker;
        QPushButton* found = nullptr;
        // found stays null when no push button sits at the point, and the assertion below then
        // names the input.
        const int result = runPicker(picker, [&] {
            found = buttonAt(picker, c.at);
            if (found)
                found->click();
        });
        ASSERT_NE(found, nullptr) << "input " << c.n;
        EXPECT_EQ(found, picker.inputButton(c.n));
        EXPECT_EQ(found->text(), QString::number(c.n));
        EXPECT_EQ(result, QDialog::Accepted) << "input " << c.n;
        // The chosen number is still readable after the dialog has closed.
        EXPECT_EQ(picker.chosenInput(), c.n);
        EXPECT_FALSE(picker.isVisible());
    }
}

TEST(InputPicker, CancelAndCloseBoxReturnNothing)
{
    {
        InputPicker picker;
        QPushButton* cancel = nullptr;
        const int result = runPicker(picker, [&] {
            cancel = buttonAt(picker, {24, 276});
            if (cancel)
                cancel->click();
        });
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel, picker.cancelButton());
        EXPECT_EQ(cancel->text(), QStringLiteral("anuluj"));
        EXPECT_EQ(result, QDialog::Rejected);
        // A cancelled picker reports input 0, as no input is numbered 0.
        EXPECT_EQ(picker.chosenInput(), 0);
        EXPECT_FALSE(picker.isVisible());
    }
    {
        InputPicker picker;
        // Closing with the window's close box rejects the dialog just as the cancel button does.
        EXPECT_EQ(runPicker(picker, [&] { picker.close(); }), QDialog::Rejected);
        EXPECT_EQ(picker.chosenInput(), 0);
    }
}

// ---- concentrator window ---------------------------------------------------------

class LinkWindow : public ::testing::Test {
protected:
    // The path lies inside the temporary folder but does not exist, so every open of it fails.
    QString missingDevice() const { return dir.filePath(QStringLiteral("no-such-tty")); }

    QTemporaryDir dir;
    InputImage image;
    SerialLink link{image};
};

TEST_F(LinkWindow, ActivationShowsPortAndModuleCount)
{
    const char* const texts[] = {"skonfigurowany 1 moduł - 16 wejść", "skonfigurowane 2 moduły - 32 wejścia",
                                 "skonfigurowane 3 moduły - 48 wejść", "skonfigurowany 4 moduły - 64 wejścia"};
    link.setTimeoutSeconds(10);
    for (uint8_t m = 1; m <= 4; ++m) {
        ConcentratorWindow w(link);
        // Even a failed open leaves the port and the module count in the link, and the window
        // shows those.
        EXPECT_FALSE(link.open(missingDevice(), m));
        w.showPortDetails();
        EXPECT_EQ(w.modulesLabel()->text(), QString::fromUtf8(texts[m - 1]));
        EXPECT_EQ(w.portLabel()->text(),
                  QStringLiteral("Port: ") + missingDevice() + QStringLiteral("  TimeOut: 10 sec."));
    }
}

TEST_F(LinkWindow, ClosedPortKeepsRefreshOffButTheRequestButtonCountsRequests)
{
    ConcentratorWindow w(link);
    // The port cannot open, so startRefreshing is never called and refreshing stays off.
    if (link.open(missingDevice(), 4))
        w.startRefreshing();
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(w.refreshing());
    // The request button still sends over a closed port, and the link counts that request.
    w.requestButton()->click();
    EXPECT_EQ(link.requestsSent(), 1);
    w.refresh();
    EXPECT_TRUE(w.clockLabel()->text().startsWith(QStringLiteral("[] ")));
    EXPECT_TRUE(w.clockLabel()->text().endsWith(QStringLiteral(" 0")));
    EXPECT_EQ(w.requestsLabel()->text(), QStringLiteral("zapytań : 1   odebranych bajtów: 0 lwz: 0"));
    EXPECT_EQ(w.framesLabel()->text(), QStringLiteral("odebrane pakiety dobre: 0 wadliwe: 0"));
}

TEST_F(LinkWindow, LedRowsShowTheGroupsBit0Leftmost)
{
    // Index 0 stays unused; the rows below read groups 1 to 10.
    std::array<uint8_t, 11> groups{};
    groups[1] = 0x01; // input 1
    groups[8] = 0x80; // input 64
    groups[9] = 0x02; // virtual 113
    image.publish(groups);
    ConcentratorWindow w(link);
    w.refresh();
    const QImage img = w.grab().toImage();
    auto lit = [&](int g, int k) {
        // Each LED is sampled 8 px inside its top-left corner; lit means strongly green with
        // little red.
        const QColor c = img.pixelColor(ConcentratorWindow::ledPos(g, k) + QPoint(8, 8));
        return c.green() > 0xA0 && c.red() < 0x60;
    };
    for (int g = 1; g <= 10; ++g)
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(lit(g, k), (groups[static_cast<size_t>(g)] >> (k - 1)) & 1) << "group " << g << " led " << k;
    // Group 2's first LED sits at x 168, and group 8's eighth LED sits 112 px right of 576, both
    // on the row at y 296.
    EXPECT_EQ(ConcentratorWindow::ledPos(2, 1), QPoint(168, 296));
    EXPECT_EQ(ConcentratorWindow::ledPos(8, 8), QPoint(576 + 112, 296));
}

} // namespace
