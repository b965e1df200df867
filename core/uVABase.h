#pragma once
// The board's shared state: the live record (never stored), the configuration
// record ("vacfg.dat") and the counters record ("database.dat" with its backup
// "_database.dat"), plus the routines that load, save and summarise them.
//
// Threads: every read or write of the three records from the engine thread or
// the window thread happens while RecordsMutex() is held. The engine holds it
// for one pass; the window thread for a handler or a snapshot copy.
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "uCp1250.h"

constexpr int kStations = 12; // stations 1..12; index 0 is no station
constexpr int kInputs = 64;   // concentrator inputs 1..64; 0 is no input

// An input number that can index a per-input array. 0 means "no input" and
// anything above 64 (a damaged file) is treated the same way.
constexpr bool IsInputNr(unsigned n) { return n >= 1 && n <= kInputs; }

#pragma pack(push, 1)

// Length byte followed by N bytes of code page 1250 text.
template <std::size_t N>
struct TShortString {
    uint8_t len;
    char data[N];

    QString get() const { return FromCp1250(data, static_cast<qsizetype>(len <= N ? len : N)); }
    void set(const QString& s)
    {
        QByteArray b = ToCp1250(s);
        std::size_t n = static_cast<std::size_t>(b.size()) < N ? static_cast<std::size_t>(b.size()) : N;
        std::memcpy(data, b.constData(), n);
        len = static_cast<uint8_t>(n);
    }
};
static_assert(sizeof(TShortString<100>) == 101);

struct TSvCfg {
    bool use;                         // 0
    uint8_t mode;                     // 1: 0 machine, 1 event registration only
    TShortString<100> name;           // 2
    TShortString<10> nazwaA;          // 103
    TShortString<30> jednostka;       // 114
    TShortString<200> opis;           // 145
    uint8_t reserved346[2];           // 346
    uint16_t weg;                     // 348
    bool weneg;                       // 350
    uint8_t reserved351;              // 351
    int32_t foz;                      // 352
    int32_t fow;                      // 356
    int32_t fb;                       // 360
    uint16_t weres;                   // 364
    uint16_t webrak;                  // 366
    uint16_t wedisplay;               // 368
    uint16_t statusA;                 // 370
    uint16_t statusB;                 // 372
    uint16_t andonA;                  // 374
    uint16_t andonB;                  // 376
    uint8_t reserved378[8];           // 378
    bool rn;                          // 386
    uint8_t reserved387;              // 387
    int32_t kr;                       // 388
    uint8_t cp;                       // 392
    uint8_t reserved393[3];           // 393
    int32_t tt;                       // 396
    int32_t tmp;                      // 400
    uint8_t ctmode;                   // 404
    uint8_t wd;                       // 405
    uint8_t reserved406[3];           // 406
    uint8_t status;                   // 409
    uint8_t andon;                    // 410
    uint8_t reserved411;              // 411
    bool wzn;                         // 412
    uint8_t reserved413[3];           // 413
    int32_t wznt;                     // 416
    bool msg_on;                      // 420
    bool msg_off;                     // 421
    TShortString<50> txt_off;         // 422
    TShortString<50> txt_on;          // 473
    int32_t cb;                       // 524
    uint8_t reserved528[12];          // 528
    bool rz;                          // 540
    uint8_t reserved541[808];         // 541
    bool liczniki;                    // 1349
    uint8_t reserved1350[422];        // 1350
};

struct TGlobalCfg {
    TSvCfg sv[66];                    // 0: 1..12 stations, the rest unused
    uint8_t reserved116952[10];       // 116952
    uint16_t ret_time;                // 116962
    uint8_t reserved116964[120];      // 116964
    bool start_ic;                    // 117084
    bool big_ev;                      // 117085
    uint8_t reserved117086[2];        // 117086
    TShortString<200> top_text;       // 117088
    uint8_t reserved117289[603];      // 117289
};

struct TCntSet {
    int32_t cykle;                    // 0
    float produkt;                    // 4
    int32_t braki;                    // 8
    int32_t czas[8];                  // 12
    uint8_t reserved44[32];           // 44
};

struct TEvEntry {
    double t;                         // 0
    uint8_t kind;                     // 8: 0 marks an empty slot
    uint8_t val;                      // 9
    uint16_t w1;                      // 10
    uint16_t w2;                      // 12
    uint16_t w3;                      // 14
    uint16_t w4;                      // 16
    uint8_t reserved18[6];            // 18
};

struct THourBar {
    uint8_t hour;                     // 0
    uint8_t zero1;                    // 1
    uint8_t zero2;                    // 2
    uint8_t p0;                       // 3
    uint8_t p1;                       // 4
    uint8_t p2;                       // 5
    uint8_t zero6;                    // 6
    uint8_t p3;                       // 7
    uint16_t zero8;                   // 8
};

constexpr int kEvents = 1000;

// The event list ev[1..1000], newest first, indexed from 1 as the log counts.
struct TEvList {
    TEvEntry e[kEvents];
    TEvEntry& operator[](int i) { return e[i - 1]; }
    const TEvEntry& operator[](int i) const { return e[i - 1]; }
};

struct TSvCnt {
    TCntSet cs[6];                    // 0
    TEvList ev;                       // 456
    uint8_t reserved24456[24];        // 24456
    double t_cycle;                   // 24480
    double t_work_end;                // 24488
    double t_status;                  // 24496
    double t_andon;                   // 24504
    double t_reset;                   // 24512
    uint8_t reserved24520[16];        // 24520
    THourBar bars[24];                // 24536: oldest first, newest at 23
    float ct_avg;                     // 24776
    int32_t wyd;                      // 24780
    uint8_t reserved24784[24];        // 24784
};

struct TGlobalCnt {
    TSvCnt sv[kStations + 1];
    TSvCnt& operator[](int i) { return sv[i]; }
    const TSvCnt& operator[](int i) const { return sv[i]; }
};

#pragma pack(pop)

// ---- layout of the stored records -------------------------------------------
static_assert(sizeof(TSvCfg) == 1772);
static_assert(offsetof(TSvCfg, mode) == 1);
static_assert(offsetof(TSvCfg, name) == 2);
static_assert(offsetof(TSvCfg, nazwaA) == 103);
static_assert(offsetof(TSvCfg, jednostka) == 114);
static_assert(offsetof(TSvCfg, opis) == 145);
static_assert(offsetof(TSvCfg, weg) == 348);
static_assert(offsetof(TSvCfg, weneg) == 350);
static_assert(offsetof(TSvCfg, foz) == 352);
static_assert(offsetof(TSvCfg, fow) == 356);
static_assert(offsetof(TSvCfg, fb) == 360);
static_assert(offsetof(TSvCfg, weres) == 364);
static_assert(offsetof(TSvCfg, webrak) == 366);
static_assert(offsetof(TSvCfg, wedisplay) == 368);
static_assert(offsetof(TSvCfg, statusA) == 370);
static_assert(offsetof(TSvCfg, statusB) == 372);
static_assert(offsetof(TSvCfg, andonA) == 374);
static_assert(offsetof(TSvCfg, andonB) == 376);
static_assert(offsetof(TSvCfg, rn) == 386);
static_assert(offsetof(TSvCfg, kr) == 388);
static_assert(offsetof(TSvCfg, cp) == 392);
static_assert(offsetof(TSvCfg, tt) == 396);
static_assert(offsetof(TSvCfg, tmp) == 400);
static_assert(offsetof(TSvCfg, ctmode) == 404);
static_assert(offsetof(TSvCfg, wd) == 405);
static_assert(offsetof(TSvCfg, status) == 409);
static_assert(offsetof(TSvCfg, andon) == 410);
static_assert(offsetof(TSvCfg, wzn) == 412);
static_assert(offsetof(TSvCfg, wznt) == 416);
static_assert(offsetof(TSvCfg, msg_on) == 420);
static_assert(offsetof(TSvCfg, msg_off) == 421);
static_assert(offsetof(TSvCfg, txt_off) == 422);
static_assert(offsetof(TSvCfg, txt_on) == 473);
static_assert(offsetof(TSvCfg, cb) == 524);
static_assert(offsetof(TSvCfg, rz) == 540);
static_assert(offsetof(TSvCfg, liczniki) == 1349);

static_assert(sizeof(TGlobalCfg) == 117892);
static_assert(offsetof(TGlobalCfg, ret_time) == 116962);
static_assert(offsetof(TGlobalCfg, start_ic) == 117084);
static_assert(offsetof(TGlobalCfg, big_ev) == 117085);
static_assert(offsetof(TGlobalCfg, top_text) == 117088);

static_assert(sizeof(TCntSet) == 76);
static_assert(offsetof(TCntSet, produkt) == 4);
static_assert(offsetof(TCntSet, braki) == 8);
static_assert(offsetof(TCntSet, czas) == 12);

static_assert(sizeof(TEvEntry) == 24);
static_assert(offsetof(TEvEntry, kind) == 8);
static_assert(offsetof(TEvEntry, val) == 9);
static_assert(offsetof(TEvEntry, w1) == 10);
static_assert(offsetof(TEvEntry, w2) == 12);
static_assert(offsetof(TEvEntry, w3) == 14);
static_assert(offsetof(TEvEntry, w4) == 16);

static_assert(sizeof(THourBar) == 10);
static_assert(offsetof(THourBar, p0) == 3);
static_assert(offsetof(THourBar, p1) == 4);
static_assert(offsetof(THourBar, p2) == 5);
static_assert(offsetof(THourBar, p3) == 7);

static_assert(sizeof(TEvList) == 24000);
static_assert(sizeof(TSvCnt) == 24808);
static_assert(offsetof(TSvCnt, ev) == 456);
static_assert(offsetof(TSvCnt, t_cycle) == 24480);
static_assert(offsetof(TSvCnt, t_work_end) == 24488);
static_assert(offsetof(TSvCnt, t_status) == 24496);
static_assert(offsetof(TSvCnt, t_andon) == 24504);
static_assert(offsetof(TSvCnt, t_reset) == 24512);
static_assert(offsetof(TSvCnt, bars) == 24536);
static_assert(offsetof(TSvCnt, ct_avg) == 24776);
static_assert(offsetof(TSvCnt, wyd) == 24780);
static_assert(sizeof(TGlobalCnt) == 322504);

// ---- the live record ---------------------------------------------------------

struct TGlobalVarCrrCt {
    int32_t stsuma = 0;
    std::array<float, 8> sttime_p{};
    std::array<QString, 8> sttime_p_str;
};

struct TGlobalVarCrr {
    uint8_t nr_status = 0;
    uint8_t nr_andon = 0;
    bool lamp_g = false, lamp_y = false, lamp_r = false;
    bool use_state = false;
    std::array<TGlobalVarCrrCt, 6> ct;
};

struct TGlobalVar {
    std::array<TGlobalVarCrr, kStations + 1> v;
    int32_t m_count = 0;
    uint8_t m_count_mode = 0;
    uint8_t m_panel = 0;
    bool pi_input_controll = false;
    uint8_t sv_nr = 0;
    uint8_t ic_pg_nr = 0;
    uint8_t ic_sv_old = 0;
    uint8_t ic_push_nr = 0;
    int32_t ic_ret_timer = 0;
    uint8_t portmode = 0;
    uint8_t port_nr = 0;
    int32_t port_timeout = 0;
    QString port_cfg;
    QString port_device; // optional "device" key of "rs_config.ini"; empty = built from "com"
    std::array<bool, kInputs + 1> sym_input{};
    std::array<bool, kInputs + 1> we{};
    std::array<bool, kInputs + 1> wef{};
    std::array<bool, kInputs + 1> wep{};
};

// ---- the records and their lock ------------------------------------------------

extern TGlobalVar GlobalVar;
extern TGlobalCfg GlobalCfg;
extern TGlobalCnt GlobalCnt;

std::mutex& RecordsMutex();
using TRecordsLock = std::lock_guard<std::mutex>;

// Zero-fills all three records (program start; tests).
void ResetRecords();

// ---- routines ----------------------------------------------------------------

void LoadCfg();
bool SaveCfg();            // false when the file could not be written; errors stay silent
uint8_t PanelCount();
QString SvSummary(int nr);
void CalcPercent(int nr);
void CalcPercent(const TSvCnt& cnt, TGlobalVarCrr& out); // on a snapshot
// Reads the first record of path into cnt. Missing file: returns true and
// leaves cnt alone. Throws std::runtime_error on any read error or short file;
// bytesRead then tells how much of the record the file held.
bool ReadDatabaseFile(const QString& path, TGlobalCnt& cnt, qint64* bytesRead = nullptr);
// false when neither counters file could be read: the program must end.
bool LoadDatabase();
bool SaveDatabase();       // takes its own snapshot under the lock
bool SaveDatabaseFrom(const TGlobalCnt& snapshot);

QString PortModeName(int portmode);
