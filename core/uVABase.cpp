/*
 * Defines the three shared records and how they are loaded and saved. LoadCfg lays vacfg.dat over
 * built-in defaults and reads port settings from rs_config.ini. LoadDatabase reads database.dat,
 * falls back to _database.dat, and otherwise keeps the whole station records of a cut main file.
 * Counters are saved backup first, each file written atomically; SaveDatabase copies GlobalCnt
 * under RecordsMutex and writes after releasing it.
 */
#include "uVABase.h"

#include "uAtomicFile.h"
#include "uClock.h"
#include "uIniFile.h"
#include "uKTXL.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <memory>
#include <stdexcept>

TGlobalVar GlobalVar;
TGlobalCfg GlobalCfg;
TGlobalCnt GlobalCnt;

namespace {
const QString kCfgFile = QStringLiteral("vacfg.dat");
const QString kDbFile = QStringLiteral("database.dat");
const QString kDbBackup = QStringLiteral("_database.dat");
const QString kRsFile = QStringLiteral("rs_config.ini");

void setCfgDefaults(TGlobalCfg& cfg)
{
    // Zeroing first leaves every field not set below, and records 0 and 13..65, at 0.
    std::memset(&cfg, 0, sizeof cfg);
    for (int s = 1; s <= kStations; ++s) {
        TSvCfg& c = cfg.sv[s];
        c.use = false;
        c.kr = 1;
        c.tt = 10;
        c.tmp = 10;
        c.wznt = 600;
    }
    cfg.ret_time = 60;
}

void freshStation(TSvCnt& c, double now)
{
    std::memset(&c, 0, sizeof c);
    c.t_status = now;
    c.t_andon = now;
    // t_cycle starts 0.3 of a day (7 h 12 min) before now.
    c.t_cycle = now - 0.3;
}
} // namespace

std::mutex& RecordsMutex()
{
    // A function-local static, created on first use, so every caller shares one mutex.
    static std::mutex m;
    return m;
}

void ResetRecords()
{
    // GlobalVar holds QStrings and is reassigned; only the two packed records are zero-filled byte
    // by byte.
    GlobalVar = TGlobalVar{};
    std::memset(&GlobalCfg, 0, sizeof GlobalCfg);
    std::memset(&GlobalCnt, 0, sizeof GlobalCnt);
}

QString PortModeName(int portmode)
{
    switch (portmode) {
    case 0: return QStringLiteral("Symulator");
    case 1: return QStringLiteral("16In");
    case 2: return QStringLiteral("32In");
    case 3: return QStringLiteral("48In");
    case 4: return QStringLiteral("64In");
    default: return QString();
    }
}

void LoadCfg()
{
    // A file shorter than a record (cut by a failed copy, say) gives its bytes
    // over the defaults; it is left alone until the next save writes it whole.
    setCfgDefaults(GlobalCfg);
    QFile f(AppPath() + kCfgFile);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        auto buf = std::make_unique<TGlobalCfg>();
        // The buffer starts as a copy of the defaults, so bytes past the end of a short file keep
        // their defaults; an empty file or failed read (n <= 0) leaves the defaults untouched.
        std::memcpy(buf.get(), &GlobalCfg, sizeof(TGlobalCfg));
        qint64 n = f.read(reinterpret_cast<char*>(buf.get()), sizeof(TGlobalCfg));
        if (n > 0)
            std::memcpy(&GlobalCfg, buf.get(), sizeof(TGlobalCfg));
    }

    for (int s = 1; s <= kStations; ++s)
        if (GlobalCfg.sv[s].status == 0)
            GlobalVar.v[s].nr_status = 3;

    TIniFile ini(AppPath() + kRsFile);
    // Missing keys give mode 0 (Symulator) and port 1; the timeout below is fixed at 10, not read
    // from the file.
    GlobalVar.portmode = static_cast<uint8_t>(ini.ReadInteger(QStringLiteral("rs"), QStringLiteral("portmode"), 0));
    GlobalVar.port_nr = static_cast<uint8_t>(ini.ReadInteger(QStringLiteral("rs"), QStringLiteral("com"), 1));
    GlobalVar.port_device = ini.ReadString(QStringLiteral("rs"), QStringLiteral("device"), QString());
    GlobalVar.port_cfg = PortModeName(GlobalVar.portmode);
    GlobalVar.port_timeout = 10;
}

bool SaveCfg()
{
    return WriteFileAtomically(AppPath() + kCfgFile, &GlobalCfg, sizeof GlobalCfg);
}

uint8_t PanelCount()
{
    auto anyUsed = [](int from, int to) {
        for (int s = from; s <= to; ++s)
            if (GlobalCfg.sv[s].use)
                return true;
        return false;
    };
    // The highest used group decides: any of 9..12 gives 12 (m_panel 2), else any of 5..8 gives 8
    // (m_panel 1), else 4 (m_panel 0).
    uint8_t r = anyUsed(9, 12) ? 12 : anyUsed(5, 8) ? 8 : 4;
    GlobalVar.m_panel = r == 12 ? 2 : r == 8 ? 1 : 0;
    return r;
}

QString SvSummary(int nr)
{
    if (nr < 1 || nr > kStations)
        return QString();
    const TSvCfg& c = GlobalCfg.sv[nr];
    // Example: weg 3, weres 7, status 3 with statusA 1 and statusB 2 gives "G:3  R:7  SA:1  SB:2";
    // zero D, R and B values are left out.
    QString r = QStringLiteral("G:") + QString::number(c.weg);
    auto part = [&r](const char* label, unsigned v) { r += QLatin1String(label) + QString::number(v); };
    if (c.wedisplay != 0) part("  D:", c.wedisplay);
    if (c.weres != 0) part("  R:", c.weres);
    if (c.webrak != 0) part("  B:", c.webrak);
    if (c.status == 1 || c.status == 2) part("  SA:", c.statusA);
    if (c.status == 3) { part("  SA:", c.statusA); part("  SB:", c.statusB); }
    if (c.andon == 1) part("  AA:", c.andonA);
    if (c.andon == 2) { part("  AA:", c.andonA); part("  AB:", c.andonB); }
    return r;
}

void CalcPercent(const TSvCnt& cnt, TGlobalVarCrr& out)
{
    for (int i = 0; i < 6; ++i) {
        TGlobalVarCrrCt& ct = out.ct[static_cast<size_t>(i)];
        int32_t sum = 0;
        for (int j = 0; j < 6; ++j)
            sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(cnt.cs[i].czas[j]));
        ct.stsuma = sum;
        for (int j = 0; j < 6; ++j) {
            float p = sum != 0 ? TMyMath::procent(sum, cnt.cs[i].czas[j]) : 0.0f;
            ct.sttime_p[static_cast<size_t>(j)] = p;
            ct.sttime_p_str[static_cast<size_t>(j)] = TmyStr::FormatFloat(QStringLiteral("0.0%"), p);
        }
    }
}

void CalcPercent(int nr)
{
    if (nr < 1 || nr > kStations)
        return;
    CalcPercent(GlobalCnt[nr], GlobalVar.v[static_cast<size_t>(nr)]);
}

bool ReadDatabaseFile(const QString& path, TGlobalCnt& cnt, qint64* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    // A short read has already overwritten the start of cnt, which is why LoadDatabase reads into
    // a scratch record.
    qint64 n = f.read(reinterpret_cast<char*>(&cnt), sizeof(TGlobalCnt));
    if (bytesRead)
        *bytesRead = n < 0 ? 0 : n;
    if (n != static_cast<qint64>(sizeof(TGlobalCnt)))
        throw std::runtime_error("short counters file " + path.toStdString());
    return true;
}

bool LoadDatabase()
{
    const double now = Now();
    const QString main = AppPath() + kDbFile;
    // No counters file yet: every station starts fresh and record 0 stays zeroed.
    if (!QFile::exists(main)) {
        std::memset(&GlobalCnt, 0, sizeof GlobalCnt);
        for (int s = 1; s <= kStations; ++s)
            freshStation(GlobalCnt[s], now);
        return true;
    }

    // Read into a scratch record so that a failed read never leaves a half
    // record in place of what the backup would give.
    auto scratch = std::make_unique<TGlobalCnt>();
    std::memset(scratch.get(), 0, sizeof(TGlobalCnt));
    qint64 mainBytes = 0;
    try {
        ReadDatabaseFile(main, *scratch, &mainBytes);
        std::memcpy(&GlobalCnt, scratch.get(), sizeof GlobalCnt);
        return true;
    } catch (const std::exception&) {
    }

    const QString backup = AppPath() + kDbBackup;
    if (QFile::exists(backup)) {
        auto b = std::make_unique<TGlobalCnt>();
        std::memset(b.get(), 0, sizeof(TGlobalCnt));
        try {
            // The backup is used whenever it exists, even if the main file was only cut short.
            ReadDatabaseFile(backup, *b);
            std::memcpy(&GlobalCnt, b.get(), sizeof GlobalCnt);
            return true;
        } catch (const std::exception&) {
            return false; // both files unreadable: the program ends
        }
    }

    // The main file was cut short and there is no backup: keep every station
    // record the file held whole and start the others fresh.
    std::memcpy(&GlobalCnt, scratch.get(), sizeof GlobalCnt);
    const qint64 whole = mainBytes / static_cast<qint64>(sizeof(TSvCnt));
    // Example: a main file cut at 60000 bytes holds 60000 / 24808 = 2 whole records, so records 0
    // and 1 are kept and stations 2..12 start fresh. A main file that could not be opened gives 0
    // whole records.
    for (int s = 0; s <= kStations; ++s)
        if (s >= whole) {
            if (s == 0)
                std::memset(&GlobalCnt[0], 0, sizeof(TSvCnt));
            else
                freshStation(GlobalCnt[s], now);
        }
    return true;
}

bool SaveDatabaseFrom(const TGlobalCnt& snapshot)
{
    // The backup is written (and flushed) first; only a complete backup lets
    // the main file be replaced, so at every instant one whole file exists.
    if (!WriteFileAtomically(AppPath() + kDbBackup, &snapshot, sizeof snapshot))
        return false;
    return WriteFileAtomically(AppPath() + kDbFile, &snapshot, sizeof snapshot);
}

bool SaveDatabase()
{
    // The 322504-byte copy lives on the heap, and the lock covers only the copy, so the two
    // flushed writes run without holding the mutex.
    auto snap = std::make_unique<TGlobalCnt>();
    {
        TRecordsLock lk(RecordsMutex());
        std::memcpy(snap.get(), &GlobalCnt, sizeof(TGlobalCnt));
    }
    return SaveDatabaseFrom(*snap);
}
