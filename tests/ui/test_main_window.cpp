#include "fixture.h"

#include "uIniFile.h"
#include "uMES_Shift.h"
#include "uSignalClose.h"
#include "uSingleInstance.h"
#include "uVA_Main.h"
#include "urs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUuid>

#include <csignal>
#include <vector>

namespace {

// Processes events until cond holds or a generous deadline passes.
template <typename F>
bool waitFor(F cond, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

QString uniqueName() { return QStringLiteral("andon-test-") + QUuid::createUuid().toString(QUuid::Id128); }

class MainWindow : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        Mes_shift() = TMes_shift{};
        clock.set(EncodeDateTime(2024, 3, 4, 13, 57, 30, 100));
    }
    std::unique_ptr<TVA_Main> makeWindow()
    {
        TMainOptions o;
        o.instanceName = uniqueName();
        o.errorBox = [this](const QString& m) { errors << m; };
        return std::make_unique<TVA_Main>(o);
    }
    void tick(TVA_Main& w, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.advanceMs(500);
            w.Timer1Timer();
        }
    }
    QStringList errors;
};

TEST_F(MainWindow, StartsTicksAndSavesOnce)
{
    auto w = makeWindow();
    ASSERT_TRUE(w->instanceOk());
    w->show();
    w->FormActivate();
    EXPECT_TRUE(w->first);
    EXPECT_EQ(GlobalVar.m_count_mode, 4);
    EXPECT_EQ(w->Panel_baza->size(), QSize(1900, 1008));
    EXPECT_EQ(w->pg1->count(), 3);
    EXPECT_EQ(w->activePage(), 0);
    EXPECT_FALSE(exists("database.dat")); // nothing saved by the start itself

    // No shift file: the first tick records shift 1; the counters are saved
    // on the 121st detected second.
    tick(*w, 2 * 119);
    EXPECT_FALSE(exists("database.dat"));
    tick(*w, 4);
    ASSERT_TRUE(exists("database.dat"));
    EXPECT_EQ(read("database.dat").size(), 322504);
    EXPECT_EQ(read("database.dat"), read("_database.dat"));
    EXPECT_EQ(TIniFile(path("data_pkzr.dat")).ReadInteger("ZR", "oldzm", 0), 1);
    tick(*w, 2 * 30); // past 14:00
    EXPECT_EQ(TIniFile(path("data_pkzr.dat")).ReadInteger("ZR", "oldzm", 0), 2);

    // Close: one final save with what the records hold now.
    GlobalCnt[2].cs[0].cykle = 4321;
    QFile::remove(path("database.dat"));
    w->close();
    EXPECT_TRUE(w->endwork);
    ASSERT_TRUE(exists("database.dat"));
    EXPECT_EQ(reinterpret_cast<const TGlobalCnt*>(read("database.dat").constData())->sv[2].cs[0].cykle, 4321);

    // Program timer 4 firing after the close has begun saves nothing.
    QFile::remove(path("database.dat"));
    tick(*w, 2 * 125);
    EXPECT_FALSE(exists("database.dat"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindow, PortThatCannotOpenShowsTheBoxOnceAndRunsOn)
{
    write("rs_config.ini", "[rs]\r\nportmode=1\r\ndevice=/nonexistent/ttyNONE\r\n");
    Trs link;
    rs = &link;
    auto w = makeWindow();
    w->show();
    w->FormActivate();
    w->FormActivate(); // a second activation runs nothing
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), QStringLiteral("Błąd otwarcia portu COM\n Niewłaściwy numer lub port zajęty!"));
    EXPECT_TRUE(link.port_error);
    tick(*w, 4);
    EXPECT_TRUE(w->Timer1 != nullptr);
    w->close();
    rs = nullptr;
}

TEST_F(MainWindow, DoubleClickOpensTheStationUnlessInputControlled)
{
    write("rs_config.ini", "[rs]\r\nportmode=0\r\n");
    auto w = makeWindow();
    w->show();
    w->FormActivate();
    GlobalCfg.sv[3].mode = 0;
    GlobalCfg.sv[4].mode = 1;
    GlobalCfg.sv[3].name.set(QStringLiteral("Tokarka"));

    w->Image1DblClick(3);
    EXPECT_EQ(GlobalVar.sv_nr, 3);
    EXPECT_EQ(w->activePage(), 1);
    EXPECT_EQ(w->HTMLabel_pi_name->text(), QStringLiteral("Tokarka"));
    w->ShowPage(0);
    w->Image1DblClick(4);
    EXPECT_EQ(w->activePage(), 2);

    w->ShowPage(0);
    GlobalVar.pi_input_controll = true;
    GlobalVar.ic_pg_nr = 0;
    w->Image1DblClick(3);
    EXPECT_EQ(GlobalVar.sv_nr, 4);
    EXPECT_EQ(w->activePage(), 0);

    // In input control the tick follows the requested page and counts the
    // return timer down once a second.
    GlobalVar.ic_pg_nr = 2;
    GlobalVar.ic_ret_timer = 2;
    tick(*w, 1);
    EXPECT_EQ(w->activePage(), 2);
    tick(*w, 4);
    EXPECT_EQ(GlobalVar.ic_ret_timer, 0);
    EXPECT_EQ(GlobalVar.ic_pg_nr, 0);
    tick(*w, 1);
    EXPECT_EQ(w->activePage(), 0);
    w->close();
}

TEST_F(MainWindow, HourlyBarsOnceAnHourAndShiftChangeSummaries)
{
    write("data_pkzr.dat", "[ZR]\r\noldzm=1\r\noldmc=3\r\n");
    clock.set(EncodeDateTime(2024, 3, 4, 13, 57, 50, 200));
    auto w = makeWindow();
    w->show();
    w->FormActivate();
    {
        TRecordsLock lk(RecordsMutex());
        GlobalCfg.sv[1].rz = true;
        GlobalCfg.sv[1].liczniki = true;
        for (int s = 1; s <= kStations; ++s) {
            GlobalCnt[s].cs[1].cykle = 10 + s;
            GlobalCnt[s].cs[1].produkt = 150.0f;
            GlobalCnt[s].cs[0].cykle = 1000;
        }
    }
    auto bar = [](int s, int i) {
        TRecordsLock lk(RecordsMutex());
        return GlobalCnt[s].bars[i];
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
    EXPECT_EQ(GlobalCnt[1].cs[1].cykle, 11); // still the morning shift

    tick(*w, 2 * 10); // 14:00:01: the shift change
    {
        TRecordsLock lk(RecordsMutex());
        for (int s = 1; s <= kStations; ++s) {
            EXPECT_EQ(GlobalCnt[s].cs[1].cykle, 0) << s;
            EXPECT_EQ(GlobalCnt[s].cs[0].cykle, 1000) << s;
        }
        const TEvEntry& e = GlobalCnt[1].ev[1];
        EXPECT_EQ(e.kind, 7);
        EXPECT_EQ(e.val, 1);
        EXPECT_EQ(e.w1, 150);
        EXPECT_NE(GlobalCnt[2].ev[1].kind, 7); // no summary without rz
    }
    EXPECT_EQ(TIniFile(path("data_pkzr.dat")).ReadInteger("ZR", "oldzm", 0), 2);

    clock.set(EncodeDateTime(2024, 3, 4, 14, 57, 59, 800));
    tick(*w, 2); // 14:58:00 and on
    EXPECT_EQ(bar(3, 22).hour, 13);
    EXPECT_EQ(bar(3, 23).hour, 14);
    w->close();
}

TEST_F(MainWindow, PagesShowTheirLeftColumnsAndControls)
{
    auto w = makeWindow();
    w->show();
    w->FormActivate();
    GlobalCfg.sv[1].nazwaA.set(QStringLiteral("P1"));
    GlobalVar.sv_nr = 1;
    const QByteArray shots = qgetenv("ANDON_SHOT_DIR");

    struct Probe { int x, y; QColor colour; };
    struct PageCase { int page; std::vector<Probe> probes; };
    const QColor grey(111, 111, 111);
    const PageCase cases[] = {
        {0, {{10, 5, QColor(34, 34, 34)}, {30, 20, Qt::black}, {500, 20, Qt::black}, {475, 500, QColor(34, 34, 34)}}},
        {1, {{3, 600, grey}, {262, 600, grey}, {600, 500, Qt::black}}},
        {2, {{3, 600, grey}, {262, 300, grey}}},
    };
    for (const PageCase& c : cases) {
        w->ShowPage(c.page);
        tick(*w, 1);
        const QImage img = w->Panel_baza->grab().toImage();
        ASSERT_EQ(img.size(), QSize(1900, 1008));
        if (!shots.isEmpty())
            img.save(QString::fromLocal8Bit(shots) + QStringLiteral("/page%1.png").arg(c.page));
        for (const Probe& p : c.probes)
            EXPECT_EQ(img.pixelColor(p.x, p.y), p.colour) << "page " << c.page << " at " << p.x << "," << p.y;
    }
    // The orange "C/T" button and the buttons of the bottom strips.
    EXPECT_EQ(w->XiButton5->geometry(), QRect(17, 407, 75, 25));
    EXPECT_EQ(w->XiButton1->geometry(), QRect(17, 8, 75, 41));
    EXPECT_EQ(w->XiButton2->geometry(), QRect(98, 8, 75, 41));
    EXPECT_EQ(w->XiButton3->geometry(), QRect(11, 40, 75, 25));
    EXPECT_EQ(w->XiButton4->geometry(), QRect(11, 120, 75, 41));
    EXPECT_EQ(w->XiButton1->parentWidget()->geometry(), QRect(0, 1008 - 57, 265, 57));
    EXPECT_EQ(w->XiButton3->parentWidget()->geometry(), QRect(0, 1008 - 168, 265, 168));
    EXPECT_EQ(w->Label_pi_nameA->text(), QStringLiteral("P1"));

    // The page buttons carry the pages they lead to.
    w->ShowPage(1);
    w->XiButton2->click();
    EXPECT_EQ(w->activePage(), 2);
    w->XiButton4->click();
    EXPECT_EQ(w->activePage(), 1);
    w->XiButton1->click();
    EXPECT_EQ(w->activePage(), 0);
    w->close();
}

TEST_F(MainWindow, UnreadableCountersEndTheProgramWithoutSaving)
{
    write("database.dat", QByteArray(100, 'x'));
    write("_database.dat", QByteArray(200, 'y'));
    auto w = makeWindow();
    w->show();
    w->FormActivate();
    EXPECT_TRUE(w->loadFailed());
    w->close();
    EXPECT_EQ(read("database.dat"), QByteArray(100, 'x'));
    EXPECT_EQ(read("_database.dat"), QByteArray(200, 'y'));
}

TEST(SingleInstance, SecondStartFindsTheFirstAndRaisesIt)
{
    const QString name = uniqueName();
    TSingleInstance first(name);
    ASSERT_TRUE(first.acquire());
    int raised = 0;
    QObject::connect(&first, &TSingleInstance::raiseRequested, [&raised] { ++raised; });

    TSingleInstance second(name);
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(waitFor([&] { return raised == 1; }));

    first.release();
    TSingleInstance third(name);
    EXPECT_TRUE(third.acquire());
}

TEST(SignalClose, TerminationSignalClosesOnTheWindowThread)
{
    int calls = 0;
    TSignalClose sc([&calls] { ++calls; });
    std::raise(SIGTERM);
    EXPECT_TRUE(waitFor([&] { return calls == 1; }));
    std::raise(SIGINT);
    EXPECT_TRUE(waitFor([&] { return calls == 2; }));
}

} // namespace
