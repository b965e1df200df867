// The whole signal path with every thread of the board running at once: the
// concentrator emulator on a pseudo-terminal, the serial event thread, the
// engine and polling threads, and this thread doing the window's work
// (confirmations, supervision, snapshots, saving, the event grid). CI runs it
// under ThreadSanitizer.
#include "uClock.h"
#include "uConcEmulator.h"
#include "uInputImage.h"
#include "uKTXL.h"
#include "uVABase.h"
#include "uVA_Engine.h"
#include "uVA_Ev.h"
#include "urs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono;

TEST(BoardThreads, SignalPathWithAllThreadsRunning)
{
    QTemporaryDir dir;
    SetAppPath(dir.path());
    ResetRecords();
    ConcentratorImage().clear();
    std::memset(VaEV().lock_timer, 0, sizeof VaEV().lock_timer);

    TEmuRunner conc(11);
    ASSERT_TRUE(conc.ok());
    {
        QFile ini(dir.filePath("rs_config.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[rs]\r\nportmode=4\r\ndevice=" + QByteArray::fromStdString(conc.path()) + "\r\n");
    }

    TVA_ENG eng(false);
    {
        TRecordsLock lk(RecordsMutex());
        LoadCfg();
        ASSERT_TRUE(LoadDatabase());
        // Station 1 counts cycles on input 1; station 2's status follows input 2
        // (mode 1) and its help call input 3; station 3 sits on input 50.
        for (int s : {1, 2, 3}) {
            TSvCfg& c = GlobalCfg.sv[s];
            c.use = true;
            c.msg_on = true;
        }
        GlobalCfg.sv[1].weg = 1;
        GlobalCfg.sv[2].weg = 4;
        GlobalCfg.sv[2].status = 1;
        GlobalCfg.sv[2].statusA = 2;
        GlobalCfg.sv[2].andon = 1;
        GlobalCfg.sv[2].andonA = 3;
        GlobalVar.v[2].nr_status = 0;
        GlobalCfg.sv[3].weg = 50;
    }

    Trs link;
    link.settimeout2 = GlobalVar.port_timeout;
    ASSERT_TRUE(link.OpenPort(Trs::PortName(GlobalVar.port_nr, GlobalVar.port_device)));
    eng.setPollRequest([&link] {
        if (link.IsPortOpen())
            link.sendrs();
    });
    QTableWidget grid;
    VaEV().InitString(&grid);
    auto snapshot = std::make_unique<TGlobalCnt>();

    eng.Create_gwp();
    eng.Begin_gwp();
    conc.set(2, true);
    conc.set(3, true);
    conc.set(50, true);

    const auto start = steady_clock::now();
    int step = 0;
    while (steady_clock::now() - start < seconds(3)) {
        std::this_thread::sleep_for(milliseconds(50));
        ++step;
        if (step % 6 == 0)
            conc.set(1, (step / 6) % 2 == 1); // a cycle pulse every 0.6 s
        if (step % 10 == 0) {
            eng.timer1Timer();
            link.LinkSupervision();
            link.Timer1Timer();
            VaEV().SvToGrid(2);
            {
                TRecordsLock lk(RecordsMutex());
                std::memcpy(snapshot.get(), &GlobalCnt, sizeof(TGlobalCnt));
                VaEV().clock();
            }
        }
        if (step % 20 == 0)
            SaveDatabase();
        QCoreApplication::processEvents();
    }
    eng.End_gwp();
    link.Close();

    // Requests went out about ten times a second and were answered.
    const TEmuStats st = conc.stats();
    EXPECT_GE(st.requests, 15);
    EXPECT_GE(link.licznikpakietow.load(), 10);
    EXPECT_EQ(link.licznikerr.load(), 0);
    EXPECT_FALSE(link.port_error.load());

    TRecordsLock lk(RecordsMutex());
    EXPECT_GE(GlobalCnt[1].cs[0].cykle, 2);
    EXPECT_EQ(GlobalCnt[3].cs[0].cykle, 1); // input 50 rose once
    EXPECT_EQ(GlobalVar.v[2].nr_status, 3);
    EXPECT_EQ(GlobalVar.v[2].nr_andon, 1);
    EXPECT_EQ(GlobalCnt[2].ev[1].kind == 1 || GlobalCnt[2].ev[1].kind == 4, true);
    SetAppPath(QString());
}

} // namespace
