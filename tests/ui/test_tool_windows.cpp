// The simulator, the input picker and the link window, driven offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

#include "UFgwe.h"
#include "uClock.h"
#include "uInputImage.h"
#include "uKTXL.h"
#include "urs.h"
#include "usymulator.h"
#include "uVABase.h"

namespace {
bool SymInput(int n)
{
    TRecordsLock lk(RecordsMutex());
    return GlobalVar.sym_input[static_cast<size_t>(n)];
}

// ---- simulator ---------------------------------------------------------------

class Simulator : public ::testing::Test {
protected:
    Simulator() : clock(EncodeDateTime(2025, 3, 3, 10, 0, 0, 500)) { ResetRecords(); }
    void SetUp() override
    {
        sim = std::make_unique<Tsymulator>();
        sim->Timer1->stop(); // ticks come from the test, with the set clock
    }
    void TearDown() override { sim.reset(); }

    // One 50 ms tick of the window timer with the clock moving along.
    void tick()
    {
        clock.advanceMs(50);
        sim->Timer1Timer();
    }
    // Times (ms from the start) at which sym_input[n] changed over `ticks` ticks.
    std::vector<int> changes(int n, int ticks)
    {
        std::vector<int> at;
        bool last = SymInput(n);
        for (int t = 1; t <= ticks; ++t) {
            tick();
            if (SymInput(n) != last)
                at.push_back(t * 50);
            last = SymInput(n);
        }
        return at;
    }

    TClockOverride clock;
    std::unique_ptr<Tsymulator> sim;
};

TEST_F(Simulator, CheckBoxesStandInTheGridAndWriteTheirInput)
{
    struct {
        int n, x, y;
    } const at[] = {{1, 0, 0}, {8, 0, 112}, {9, 40, 0}, {20, 80, 48}, {64, 280, 112}};
    for (auto a : at) {
        ASSERT_NE(sim->tc[a.n], nullptr);
        EXPECT_EQ(sim->tc[a.n]->pos(), QPoint(a.x, a.y)) << "input " << a.n;
        EXPECT_EQ(sim->tc[a.n]->text(), QString::number(a.n));
        sim->tc[a.n]->click();
        EXPECT_TRUE(SymInput(a.n)) << "input " << a.n;
        sim->tc[a.n]->click();
        EXPECT_FALSE(SymInput(a.n)) << "input " << a.n;
    }
}

TEST_F(Simulator, TickTogglerWithPace0InvertsEveryTick)
{
    sim->SpinEdit1->setValue(5);
    sim->SpinEdit2->setValue(0);
    sim->CheckBox33->setChecked(true);
    EXPECT_EQ(changes(5, 6), (std::vector<int>{50, 100, 150, 200, 250, 300}));
}

TEST_F(Simulator, SecondsTogglerWithPace1InvertsEveryTwoSeconds)
{
    // Clock starts at 10:00:00.500: the seconds event comes at every full second.
    sim->SpinEdit5->setValue(7);
    sim->SpinEdit6->setValue(1);
    sim->CheckBox67->setChecked(true);
    EXPECT_EQ(changes(7, 130), (std::vector<int>{1500, 3500, 5500}));
}

TEST_F(Simulator, TwoTogglersOnOneInputCancel)
{
    sim->SpinEdit1->setValue(3);
    sim->SpinEdit3->setValue(3);
    sim->SpinEdit2->setValue(2);
    sim->SpinEdit4->setValue(2);
    sim->CheckBox33->setChecked(true);
    sim->CheckBox66->setChecked(true);
    EXPECT_TRUE(changes(3, 30).empty());
}

TEST_F(Simulator, DisabledTogglerKeepsItsCountAndStartsFromHandSetState)
{
    sim->SpinEdit1->setValue(9);
    sim->SpinEdit2->setValue(3); // inverts on every 4th counted tick
    sim->CheckBox33->setChecked(true);
    tick();
    tick();
    sim->CheckBox33->setChecked(false);
    EXPECT_TRUE(changes(9, 10).empty());
    EXPECT_EQ(sim->lwolno, 2);
    sim->tc[9]->setChecked(true); // by hand
    sim->CheckBox33->setChecked(true);
    tick();
    EXPECT_TRUE(SymInput(9));
    tick(); // the 4th counted tick
    EXPECT_FALSE(SymInput(9));
}

TEST_F(Simulator, ClosingOnlyHides)
{
    sim->show();
    sim->SpinEdit1->setValue(2);
    sim->SpinEdit2->setValue(0);
    sim->CheckBox33->setChecked(true);
    sim->close();
    EXPECT_FALSE(sim->isVisible());
    tick();
    EXPECT_TRUE(SymInput(2));
}

// ---- input picker --------------------------------------------------------------

QPushButton* ButtonAt(QWidget& w, QPoint p)
{
    return qobject_cast<QPushButton*>(w.childAt(p + QPoint(8, 12)));
}

TEST(InputPicker, ButtonsStandAtTheModuleTerminalsAndReturnTheirNumber)
{
    struct {
        int n;
        QPoint at;
    } const cases[] = {{1, {168, 12}}, {9, {168, 236}}, {16, {280, 236}}, {17, {304, 12}},
                       {40, {440 + 112, 12}}, {48, {440 + 112, 236}}, {64, {576 + 112, 236}}};
    for (auto c : cases) {
        TFGwe picker;
        picker.show();
        QPushButton* b = ButtonAt(picker, c.at);
        ASSERT_NE(b, nullptr) << "input " << c.n;
        EXPECT_EQ(b->text(), QString::number(c.n));
        b->click();
        EXPECT_EQ(picker.Tag, 10);
        EXPECT_EQ(picker.nrwe, c.n);
        EXPECT_FALSE(picker.isVisible());
    }
}

TEST(InputPicker, CancelAndCloseBoxReturnNothing)
{
    {
        TFGwe picker;
        picker.show();
        QPushButton* cancel = ButtonAt(picker, {24, 276});
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("anuluj"));
        cancel->click();
        EXPECT_EQ(picker.Tag, 0);
        EXPECT_FALSE(picker.isVisible());
    }
    {
        TFGwe picker;
        picker.show();
        picker.close();
        EXPECT_EQ(picker.Tag, 0);
    }
}

// ---- link window ---------------------------------------------------------------

class LinkWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRecords();
        ConcentratorImage().clear();
    }
    void TearDown() override { ConcentratorImage().clear(); }
    void setPortmode(uint8_t m)
    {
        TRecordsLock lk(RecordsMutex());
        GlobalVar.portmode = m;
    }
};

TEST_F(LinkWindow, ActivationShowsPortAndModuleCount)
{
    const char* const texts[] = {"skonfigurowany 1 moduł - 16 wejść", "skonfigurowane 2 moduły - 32 wejścia",
                                 "skonfigurowane 3 moduły - 48 wejść", "skonfigurowany 4 moduły - 64 wejścia"};
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-tty"));
    for (uint8_t m = 1; m <= 4; ++m) {
        setPortmode(m);
        Trs w;
        w.settimeout2 = 10;
        EXPECT_FALSE(w.OpenPort(missing));
        w.FormActivate();
        EXPECT_EQ(w.LabelModules->text(), QString::fromUtf8(texts[m - 1]));
        EXPECT_EQ(w.LabelPort->text(), QStringLiteral("Port: ") + missing + QStringLiteral("  TimeOut: 10 sec."));
    }
}

TEST_F(LinkWindow, ClosedPortKeepsRefreshOffButTestButtonCountsRequests)
{
    setPortmode(4);
    QTemporaryDir dir;
    Trs w;
    EXPECT_FALSE(w.OpenPort(dir.filePath(QStringLiteral("no-such-tty"))));
    EXPECT_FALSE(w.IsPortOpen());
    EXPECT_FALSE(w.refreshing());
    w.Button1->click();
    EXPECT_EQ(w.licznikzapytan.load(), 1);
    w.Timer1Timer();
    EXPECT_TRUE(w.LabelClock->text().startsWith(QStringLiteral("[] ")));
    EXPECT_TRUE(w.LabelClock->text().endsWith(QStringLiteral(" 0")));
    EXPECT_EQ(w.LabelRequests->text(), QStringLiteral("zapytań : 1   odebranych bajtów: 0 lwz: 0"));
    EXPECT_EQ(w.LabelPackets->text(), QStringLiteral("odebrane pakiety dobre: 0 wadliwe: 0"));
}

TEST_F(LinkWindow, LedRowsShowTheGroupsBit0Leftmost)
{
    std::array<uint8_t, 11> groups{};
    groups[1] = 0x01; // input 1
    groups[8] = 0x80; // input 64
    groups[9] = 0x02; // virtual 113
    ConcentratorImage().publish(groups);
    Trs w;
    w.Timer1Timer();
    const QImage img = w.grab().toImage();
    auto lit = [&](int g, int k) {
        const QColor c = img.pixelColor(Trs::LedPos(g, k) + QPoint(8, 8));
        return c.green() > 0xA0 && c.red() < 0x60;
    };
    for (int g = 1; g <= 10; ++g)
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(lit(g, k), (groups[static_cast<size_t>(g)] >> (k - 1)) & 1) << "group " << g << " led " << k;
    EXPECT_EQ(Trs::LedPos(2, 1), QPoint(168, 296));
    EXPECT_EQ(Trs::LedPos(8, 8), QPoint(576 + 112, 296));
}
} // namespace
