#include "fixture.h"

#include <QDir>

#include <cstring>

namespace {

using Records = BoardFolder;

// The stored layout read back through raw bytes, as another program would.
TEST_F(Records, FieldsLandAtTheirStoredOffsets)
{
    auto cfg = std::make_unique<TGlobalCfg>();
    std::memset(cfg.get(), 0, sizeof(TGlobalCfg));
    cfg->sv[1].kr = 0x01020304;
    cfg->sv[2].weg = 0xBEEF;
    cfg->sv[12].liczniki = true;
    cfg->ret_time = 0x1234;
    cfg->top_text.set(QStringLiteral("Hala Ł"));
    const auto* b = reinterpret_cast<const unsigned char*>(cfg.get());
    EXPECT_EQ(b[1772 + 388], 0x04);
    EXPECT_EQ(b[1772 + 391], 0x01);
    EXPECT_EQ(b[2 * 1772 + 348], 0xEF);
    EXPECT_EQ(b[2 * 1772 + 349], 0xBE);
    EXPECT_EQ(b[12 * 1772 + 1349], 1);
    EXPECT_EQ(b[116962], 0x34);
    EXPECT_EQ(b[117088], 6);
    EXPECT_EQ(b[117089 + 5], 0xA3); // Ł in code page 1250

    auto cnt = std::make_unique<TGlobalCnt>();
    std::memset(cnt.get(), 0, sizeof(TGlobalCnt));
    (*cnt)[1].ev[1].kind = 7;
    (*cnt)[1].ev[1000].val = 9;
    (*cnt)[2].bars[23].p3 = 55;
    (*cnt)[2].cs[3].czas[5] = 0x0A0B0C0D;
    (*cnt)[12].wyd = -1;
    const auto* c = reinterpret_cast<const unsigned char*>(cnt.get());
    EXPECT_EQ(c[24808 + 456 + 8], 7);
    EXPECT_EQ(c[24808 + 456 + 999 * 24 + 9], 9);
    EXPECT_EQ(c[2 * 24808 + 24536 + 23 * 10 + 7], 55);
    EXPECT_EQ(c[2 * 24808 + 3 * 76 + 12 + 5 * 4], 0x0D);
    EXPECT_EQ(c[12 * 24808 + 24780], 0xFF);
}

TEST_F(Records, ShortStringsCutAtTheirCapacity)
{
    TShortString<10> s{};
    s.set(QStringLiteral("Przezbrajanie stacji"));
    EXPECT_EQ(s.len, 10);
    EXPECT_EQ(s.get(), QStringLiteral("Przezbraja"));
    s.len = 250; // damaged length byte: never read past the field
    EXPECT_EQ(s.get().size(), 10);
}

TEST_F(Records, NoConfigurationFileGivesDefaults)
{
    LoadCfg();
    for (int st = 1; st <= kStations; ++st) {
        const TSvCfg& c = GlobalCfg.sv[st];
        EXPECT_FALSE(c.use);
        EXPECT_EQ(c.kr, 1);
        EXPECT_EQ(c.tt, 10);
        EXPECT_EQ(c.tmp, 10);
        EXPECT_EQ(c.wznt, 600);
        EXPECT_EQ(GlobalVar.v[static_cast<size_t>(st)].nr_status, 3);
    }
    EXPECT_EQ(GlobalCfg.sv[0].kr, 0);
    EXPECT_EQ(GlobalCfg.sv[13].kr, 0);
    EXPECT_EQ(GlobalCfg.ret_time, 60);
    EXPECT_EQ(PanelCount(), 4);
    EXPECT_EQ(GlobalVar.m_panel, 0);
    EXPECT_EQ(GlobalVar.portmode, 0);
    EXPECT_EQ(GlobalVar.port_nr, 1);
    EXPECT_EQ(GlobalVar.port_cfg, QStringLiteral("Symulator"));
    EXPECT_EQ(GlobalVar.port_timeout, 10);
    EXPECT_FALSE(exists("vacfg.dat")); // not written by loading
}

TEST_F(Records, ConfigurationSavesWholeAndLoadsBack)
{
    LoadCfg();
    GlobalCfg.sv[4].use = true;
    GlobalCfg.sv[4].status = 1;
    GlobalCfg.sv[4].name.set(QStringLiteral("Prasa hydrauliczna"));
    ASSERT_TRUE(SaveCfg());
    EXPECT_EQ(read("vacfg.dat").size(), 117892);
    EXPECT_FALSE(exists("vacfg.dat.tmp"));

    ResetRecords();
    LoadCfg();
    EXPECT_TRUE(GlobalCfg.sv[4].use);
    EXPECT_EQ(GlobalCfg.sv[4].name.get(), QStringLiteral("Prasa hydrauliczna"));
    EXPECT_EQ(GlobalVar.v[4].nr_status, 0);  // status inputs: starts at 0
    EXPECT_EQ(GlobalVar.v[5].nr_status, 3);  // no status inputs: working
}

TEST_F(Records, ShortConfigurationFileKeepsItsBytesOverDefaults)
{
    auto cfg = std::make_unique<TGlobalCfg>();
    std::memset(cfg.get(), 0, sizeof(TGlobalCfg));
    cfg->sv[1].use = true;
    cfg->sv[1].kr = 7;
    // Only station 0 and 1 and a part of 2 are in the file.
    write("vacfg.dat", bytesOf(cfg.get(), 1772 * 2 + 100));
    LoadCfg();
    EXPECT_TRUE(GlobalCfg.sv[1].use);
    EXPECT_EQ(GlobalCfg.sv[1].kr, 7);
    EXPECT_EQ(GlobalCfg.sv[3].kr, 1);       // default where the file ended
    EXPECT_EQ(GlobalCfg.ret_time, 60);
    EXPECT_EQ(read("vacfg.dat").size(), 1772 * 2 + 100); // left alone until saved
}

TEST_F(Records, PanelCountFollowsTheHighestActiveGroup)
{
    struct Case { std::initializer_list<int> active; uint8_t count; uint8_t panel; };
    const Case cases[] = {{{}, 4, 0}, {{1, 2, 3, 4}, 4, 0}, {{6}, 8, 1}, {{10}, 12, 2}, {{1, 5, 12}, 12, 2}};
    for (const Case& c : cases) {
        ResetRecords();
        for (int s : c.active)
            GlobalCfg.sv[s].use = true;
        EXPECT_EQ(PanelCount(), c.count);
        EXPECT_EQ(GlobalVar.m_panel, c.panel);
    }
}

TEST_F(Records, PortSettingsFromRsConfig)
{
    struct Case { const char* ini; int portmode; int port; const char* name; const char* device; };
    const Case cases[] = {
        {"[rs]\r\nportmode=4\r\ncom=3\r\n", 4, 3, "64In", ""},
        {"[RS]\r\nPORTMODE=1\r\n", 1, 1, "16In", ""},
        {"[rs]\r\nportmode=2\r\ndevice=/dev/ttyUSB0\r\n", 2, 1, "32In", "/dev/ttyUSB0"},
        {"[rs]\r\nportmode=7\r\n", 7, 1, "", ""},
        {"[rs]\r\nportmode=259\r\ncom=257\r\n", 3, 1, "48In", ""}, // low 8 bits
        {"garbage \x01\x02 no sections\r\n=\r\n[rs\r\n", 0, 1, "Symulator", ""},
        {"[rs]\r\nportmode=abc\r\ncom=\r\n", 0, 1, "Symulator", ""},
    };
    for (const Case& c : cases) {
        ResetRecords();
        write("rs_config.ini", QByteArray(c.ini));
        LoadCfg();
        EXPECT_EQ(GlobalVar.portmode, c.portmode) << c.ini;
        EXPECT_EQ(GlobalVar.port_nr, c.port) << c.ini;
        EXPECT_EQ(GlobalVar.port_cfg, QString::fromLatin1(c.name)) << c.ini;
        EXPECT_EQ(GlobalVar.port_device, QString::fromLatin1(c.device)) << c.ini;
    }
}

TEST_F(Records, SummaryListsTheStationsInputs)
{
    TSvCfg& c = GlobalCfg.sv[2];
    c.weg = 5;
    EXPECT_EQ(SvSummary(2), QStringLiteral("G:5"));
    c.status = 1;
    c.statusA = 7;
    EXPECT_EQ(SvSummary(2), QStringLiteral("G:5  SA:7"));
    c.status = 0;
    c.andon = 1;
    c.andonA = 9;
    c.andonB = 10;
    EXPECT_EQ(SvSummary(2), QStringLiteral("G:5  AA:9"));

    TSvCfg& f = GlobalCfg.sv[3];
    f.weg = 1; f.wedisplay = 2; f.weres = 3; f.webrak = 4;
    f.status = 3; f.statusA = 5; f.statusB = 6;
    f.andon = 2; f.andonA = 7; f.andonB = 8;
    EXPECT_EQ(SvSummary(3), QStringLiteral("G:1  D:2  R:3  B:4  SA:5  SB:6  AA:7  AB:8"));
}

TEST_F(Records, PercentagesOfStatusTimes)
{
    CalcPercent(1);
    for (const auto& ct : GlobalVar.v[1].ct) {
        EXPECT_EQ(ct.stsuma, 0);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(ct.sttime_p_str[static_cast<size_t>(j)], TmyStr::FormatFloat("0.0%", 0.0));
    }
    const int32_t t[6] = {30, 0, 0, 90, 0, 0};
    std::memcpy(GlobalCnt[1].cs[2].czas, t, sizeof t);
    CalcPercent(1);
    const TGlobalVarCrrCt& ct = GlobalVar.v[1].ct[2];
    EXPECT_EQ(ct.stsuma, 120);
    EXPECT_FLOAT_EQ(ct.sttime_p[0], 25.0f);
    EXPECT_FLOAT_EQ(ct.sttime_p[3], 75.0f);
    EXPECT_EQ(ct.sttime_p[1], 0.0f);
    EXPECT_EQ(ct.sttime_p_str[3], TmyStr::FormatFloat("0.0%", 75.0));
}

// ---- counters files -------------------------------------------------------------

class CounterFiles : public BoardFolder {
protected:
    QByteArray recordWith(int station, int32_t cycles)
    {
        auto cnt = std::make_unique<TGlobalCnt>();
        std::memset(cnt.get(), 0, sizeof(TGlobalCnt));
        (*cnt)[station].cs[0].cykle = cycles;
        return bytesOf(cnt.get(), sizeof(TGlobalCnt));
    }
};

TEST_F(CounterFiles, NoMainFileStartsFreshAndIgnoresTheBackup)
{
    write("_database.dat", recordWith(1, 99));
    ASSERT_TRUE(LoadDatabase());
    const double now = Now();
    for (int s = 1; s <= kStations; ++s) {
        EXPECT_EQ(GlobalCnt[s].cs[0].cykle, 0);
        EXPECT_EQ(GlobalCnt[s].t_status, now);
        EXPECT_EQ(GlobalCnt[s].t_andon, now);
        EXPECT_DOUBLE_EQ(GlobalCnt[s].t_cycle, now - 0.3);
    }
    EXPECT_EQ(GlobalCnt[0].t_status, 0.0);
}

TEST_F(CounterFiles, ReadsTheMainFile)
{
    write("database.dat", recordWith(5, 1234));
    write("_database.dat", recordWith(5, 1));
    ASSERT_TRUE(LoadDatabase());
    EXPECT_EQ(GlobalCnt[5].cs[0].cykle, 1234);
}

TEST_F(CounterFiles, TruncatedMainFileLoadsTheBackup)
{
    write("database.dat", recordWith(5, 1234).left(1000));
    write("_database.dat", recordWith(5, 77));
    ASSERT_TRUE(LoadDatabase());
    EXPECT_EQ(GlobalCnt[5].cs[0].cykle, 77);
}

TEST_F(CounterFiles, TruncatedMainFileWithoutBackupKeepsTheWholeStations)
{
    QByteArray full = recordWith(2, 42);
    auto* cnt = reinterpret_cast<TGlobalCnt*>(full.data());
    (*cnt)[4].cs[0].cykle = 44;
    write("database.dat", full.left(3 * 24808 + 500)); // stations 0..2 whole, 3 cut
    ASSERT_TRUE(LoadDatabase());
    EXPECT_EQ(GlobalCnt[2].cs[0].cykle, 42);
    EXPECT_EQ(GlobalCnt[3].cs[0].cykle, 0);
    EXPECT_EQ(GlobalCnt[3].t_status, Now()); // started fresh
    EXPECT_EQ(GlobalCnt[4].cs[0].cykle, 0);
}

TEST_F(CounterFiles, BothFilesUnreadableEndsTheProgram)
{
    write("database.dat", recordWith(1, 1).left(10));
    write("_database.dat", recordWith(1, 2).left(20));
    EXPECT_FALSE(LoadDatabase());
    // Nothing is overwritten.
    EXPECT_EQ(read("database.dat").size(), 10);
    EXPECT_EQ(read("_database.dat").size(), 20);
}

TEST_F(CounterFiles, SaveLeavesTwoIdenticalWholeFiles)
{
    GlobalCnt[3].cs[1].cykle = 321;
    GlobalCnt[3].ev[1].kind = 12;
    ASSERT_TRUE(SaveDatabase());
    const QByteArray main = read("database.dat");
    EXPECT_EQ(main.size(), 322504);
    EXPECT_EQ(main, read("_database.dat"));
    EXPECT_EQ(main, bytesOf(&GlobalCnt, sizeof GlobalCnt));
    EXPECT_FALSE(exists("database.dat.tmp"));
    EXPECT_FALSE(exists("_database.dat.tmp"));

    ResetRecords();
    ASSERT_TRUE(LoadDatabase());
    EXPECT_EQ(GlobalCnt[3].cs[1].cykle, 321);
}

TEST_F(CounterFiles, FailedWritesNeverTouchTheMainFile)
{
    GlobalCnt[1].cs[0].cykle = 1;
    ASSERT_TRUE(SaveDatabase());
    const QByteArray before = read("database.dat");

    // The backup cannot be written: the main file stays as it was.
    GlobalCnt[1].cs[0].cykle = 2;
    ASSERT_TRUE(QDir(dir.path()).mkdir("_database.dat.tmp"));
    EXPECT_FALSE(SaveDatabase());
    EXPECT_EQ(read("database.dat"), before);
    ASSERT_TRUE(QDir(dir.path()).rmdir("_database.dat.tmp"));

    // The main file's replacement fails after a good backup: both stay whole.
    ASSERT_TRUE(QDir(dir.path()).mkdir("database.dat.tmp"));
    EXPECT_FALSE(SaveDatabase());
    EXPECT_EQ(read("database.dat"), before);
    EXPECT_EQ(read("_database.dat").size(), 322504);
    ResetRecords();
    ASSERT_TRUE(LoadDatabase());
    EXPECT_EQ(GlobalCnt[1].cs[0].cykle, 1);
}

TEST_F(CounterFiles, FailedConfigurationWriteKeepsTheOldFile)
{
    LoadCfg();
    GlobalCfg.sv[1].kr = 3;
    ASSERT_TRUE(SaveCfg());
    const QByteArray before = read("vacfg.dat");
    GlobalCfg.sv[1].kr = 4;
    ASSERT_TRUE(QDir(dir.path()).mkdir("vacfg.dat.tmp"));
    EXPECT_FALSE(SaveCfg());
    EXPECT_EQ(read("vacfg.dat"), before);
    EXPECT_EQ(GlobalCfg.sv[1].kr, 4); // the record in memory is unchanged
}

} // namespace
