#pragma once
// The stored records: the configuration ("vacfg.dat") and the counters with
// the event logs ("database.dat", backup "_database.dat"). Their byte layouts
// are fixed: packed structs, every size and offset asserted below.
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/cp1250.h"

namespace andon {

constexpr int kStations = 12; // stations 1..12; index 0 is no station
constexpr int kInputs = 64;   // concentrator inputs 1..64; 0 is no input
constexpr int kEvents = 1000; // event log entries per station
constexpr int kHourBars = 24;
constexpr int kCounterSets = 6;

// Per-station and per-input arrays are different types, so one is never
// indexed with the other's numbers by mistake. Index 0 exists and is unused.
template <class T>
struct PerStation : std::array<T, kStations + 1> {
};
template <class T>
struct PerInput : std::array<T, kInputs + 1> {
};

inline bool isStation(int s) { return s >= 1 && s <= kStations; }
// An input number that can index a per-input array. 0 means "no input" and
// anything above 64 (a damaged file) is treated the same way.
constexpr bool isInputNumber(unsigned n) { return n >= 1 && n <= kInputs; }

// ---- codes, with their stored values ------------------------------------------

enum class StationStatus : uint8_t { PlannedStop = 0, Failure = 1, Setup = 2, Work = 3 };
// Where a second goes: a status, or inside work a micro stop or unexplained time.
enum class TimeCategory : uint8_t { PlannedStop = 0, Failure = 1, Setup = 2, Work = 3, MicroStop = 4, Unexplained = 5 };
enum class AndonCall : uint8_t { None = 0, Help = 1, TechnicalHelp = 2 };
enum class EventKind : uint8_t {
    Empty = 0, // an unused slot
    StatusChange = 1,
    CounterReset = 2,
    Resume = 3,
    Andon = 4,
    SwitchOn = 5,
    SwitchOff = 6,
    ShiftSummary = 7,
    Restart = 12,
};
// Counter sets and when each is cleared: never, at a shift change, by the
// reset input, at each hourly bar; 4 and 5 are spare totals.
enum class CounterSet : uint8_t { Total = 0, Shift = 1, Resettable = 2, Hour = 3, Spare4 = 4, Spare5 = 5 };
enum class StationMode : uint8_t { Machine = 0, EventsOnly = 1 };
// How the status inputs give the status.
enum class StatusMode : uint8_t {
    AlwaysWork = 0,   // no status inputs
    WorkInput = 1,    // A on: work, off: planned stop
    FailureInput = 2, // A on: failure, off: work
    TwoInputs = 3,    // A and B: planned stop, failure, work, setup
};
enum class AndonMode : uint8_t { None = 0, OneInput = 1, TwoInputs = 2 };
// How work time is accounted.
enum class TimeMode : uint8_t {
    WhileInputOn = 0, // work while the cycle signal is on
    TaktPerCycle = 1, // each cycle buys taktSeconds of work
};
// The period over which the output rate is measured.
enum class RateBase : uint8_t { ThreeMinutes = 0, SixMinutes = 1, ThirtyMinutes = 2, None = 3 };
// Panel colour of an event-only station.
enum class PanelColourMode : int32_t { AlwaysLight = 0, LightOrGreen = 1, LightOrRed = 2 };

inline int index(StationStatus s) { return static_cast<int>(s); }
inline int index(AndonCall c) { return static_cast<int>(c); }
inline int index(TimeCategory c) { return static_cast<int>(c); }
inline int index(CounterSet c) { return static_cast<int>(c); }

#pragma pack(push, 1)

// Length byte followed by N bytes of code page 1250 text.
template <std::size_t N>
struct StoredString {
    uint8_t length;
    char data[N];

    QString get() const { return fromCp1250(data, static_cast<qsizetype>(length <= N ? length : N)); }
    // Converts to code page 1250 and cuts to the field.
    void set(const QString& s)
    {
        const QByteArray b = toCp1250(s);
        const std::size_t n = static_cast<std::size_t>(b.size()) < N ? static_cast<std::size_t>(b.size()) : N;
        std::memcpy(data, b.constData(), n);
        length = static_cast<uint8_t>(n);
    }
};
static_assert(sizeof(StoredString<100>) == 101);

struct StationConfig {
    // clang-format off
    bool active;                      // 0
    StationMode mode;                 // 1
    StoredString<100> name;           // 2
    StoredString<10> shortName;       // 103
    StoredString<30> unit;            // 114
    StoredString<200> description;    // 145
    uint8_t reserved346[2];           // 346
    uint16_t cycleInput;              // 348
    bool cycleInputInverted;          // 350
    uint8_t reserved351;              // 351
    int32_t onDelaySeconds;           // 352
    int32_t offDelaySeconds;          // 356
    int32_t blockSeconds;             // 360: after the cycle signal falls
    uint16_t resetInput;              // 364: clears the resettable set
    uint16_t rejectInput;             // 366
    uint16_t pageButtonInput;         // 368: steps the pages in button navigation
    uint16_t statusInputA;            // 370
    uint16_t statusInputB;            // 372
    uint16_t andonInputA;             // 374
    uint16_t andonInputB;             // 376
    uint8_t reserved378[8];           // 378
    bool resetInputInverted;          // 386
    uint8_t reserved387;              // 387
    int32_t partsPerCycle;            // 388: 0 counts as 1
    TimeMode timeMode;                // 392
    uint8_t reserved393[3];           // 393
    int32_t taktSeconds;              // 396: work bought per cycle in TaktPerCycle
    int32_t microStopSeconds;         // 400
    uint8_t cycleTimeMode;            // 404: 0 measures the cycle time, anything else not
    RateBase rateBase;                // 405
    uint8_t reserved406[3];           // 406
    StatusMode statusMode;            // 409
    AndonMode andonMode;              // 410
    uint8_t reserved411;              // 411
    bool resumeMessage;               // 412
    uint8_t reserved413[3];           // 413
    int32_t resumeSeconds;            // 416: shortest stop the resume message reports
    bool switchOnMessage;             // 420
    bool switchOffMessage;            // 421
    StoredString<50> switchOffText;   // 422
    StoredString<50> switchOnText;    // 473
    PanelColourMode panelColourMode;  // 524
    float idealCycleSeconds;          // 528: the fastest sustainable cycle; 0 = not set (older files)
    uint8_t reserved532[8];           // 532
    bool shiftSummary;                // 540
    uint8_t reserved541[808];         // 541
    bool showCounters;                // 1349
    uint8_t reserved1350[422];        // 1350
    // clang-format on
};

struct BoardConfig {
    std::array<StationConfig, 66> stations; // 0: 1..12 are stations, the rest unused
    // clang-format off
    uint8_t reserved116952[10];       // 116952
    uint16_t returnSeconds;           // 116962: button navigation falls back to the wall
    uint8_t oeeGoodPercent;           // 116964: an OEE from here up is green; 0 = default (older files)
    uint8_t oeeFairPercent;           // 116965: from here up yellow, below red; 0 = default (older files)
    uint8_t reserved116966[118];      // 116966
    bool startWithButtonNavigation;   // 117084
    bool largeEventLayout;            // 117085
    uint8_t shiftScheme;              // 117086: 0 = 6-14-22, 1 = 7-15-23; older files hold 0 here
    uint8_t reserved117087;           // 117087
    StoredString<200> topCaption;     // 117088
    uint8_t reserved117289[603];      // 117289
    // clang-format on
};

struct CounterSetRecord {
    int32_t cycles;         // 0
    float parts;            // 4: what every reader of the file knows
    int32_t rejects;        // 8
    int32_t secondsIn[8];   // 12: by TimeCategory; 6 and 7 unused
    double exactParts;      // 44: the exact count, valid while `parts` is its nearest float
    uint8_t reserved52[24]; // 52
};

// What `value` and the words hold depends on the kind: read and write them
// through the accessors below, which say it. The fields stay public so the
// layout can be asserted and a test can lay down the bytes of a stored entry.
struct EventEntry {
    double time;           // 0
    EventKind kind;        // 8
    uint8_t value;         // 9: status, call, ended shift; resume: stop seconds, low byte
    uint16_t word1;        // 10: resume: stop seconds, low half; summary: parts
    uint16_t word2;        // 12: resume: stop seconds, high half; summary: rejects
    uint16_t word3;        // 14: summary: work seconds
    uint16_t word4;        // 16: always 0
    uint8_t reserved18[6]; // 18

    // StatusChange: the status changed to. Andon: the call made or cancelled.
    StationStatus status() const { return static_cast<StationStatus>(value); }
    AndonCall andonCall() const { return static_cast<AndonCall>(value); }

    // Resume: how long the station stood. A stop lasts at least the resume
    // time (600 s by default), more than a byte holds, so all 32 bits go into
    // the words; entries written before they were used hold the low byte only.
    uint32_t stopSeconds() const
    {
        const uint32_t seconds = static_cast<uint32_t>(word1) | (static_cast<uint32_t>(word2) << 16);
        return seconds != 0 ? seconds : value;
    }
    void setStopSeconds(uint32_t seconds)
    {
        value = static_cast<uint8_t>(seconds);
        word1 = static_cast<uint16_t>(seconds & 0xFFFFu);
        word2 = static_cast<uint16_t>(seconds >> 16);
    }

    // ShiftSummary: the shift that ended, with its parts (the low 16 bits of
    // the count), rejects and work seconds, each cut to 16 bits.
    int endedShift() const { return value; }
    uint16_t shiftParts() const { return word1; }
    uint16_t shiftRejects() const { return word2; }
    uint16_t shiftWorkSeconds() const { return word3; }
    void setShiftSummary(int shift, uint16_t parts, uint16_t rejects, uint16_t workSeconds)
    {
        value = static_cast<uint8_t>(shift);
        word1 = parts;
        word2 = rejects;
        word3 = workSeconds;
        word4 = 0;
    }

    void clearWords() { word1 = word2 = word3 = word4 = 0; }
};

struct HourBar {
    uint8_t hour;               // 0
    uint8_t reserved1[2];       // 1
    uint8_t plannedStopPercent; // 3
    uint8_t failurePercent;     // 4
    uint8_t setupPercent;       // 5
    uint8_t reserved6;          // 6
    uint8_t workPercent;        // 7
    uint16_t reserved8;         // 8
};

// The event list, newest first, numbered 1..1000.
struct EventList {
    EventEntry entries[kEvents];
    EventEntry& operator[](int i) { return entries[i - 1]; }
    const EventEntry& operator[](int i) const { return entries[i - 1]; }
};

// The OEE a station's newest shift summary reported: the log entry has no
// room for it, and a summary sent again after a restart must read as it did.
// Fractions 0..1; NaN = unknown. A performance capped at 1 (an ideal cycle
// time that looks too long) is stored as -1: 20 bytes were what was left.
struct SummaryOeeRecord {
    uint32_t seq;       // 0: the summary's number; 0 = none
    float availability; // 4
    float performance;  // 8
    float quality;      // 12
    float oee;          // 16
};

struct StationCounters {
    CounterSetRecord sets[kCounterSets]; // 0
    EventList events;                    // 456
    // The number the station's next event gets (see eventSeq below); files
    // written before events were numbered hold 0.
    uint32_t nextEventSeq; // 24456
    // The first 16 bytes of the newest entry when nextEventSeq was last
    // set: tells on load whether the log is still the one that was numbered.
    uint8_t numberedNewest[16]; // 24460
    // After a start that skipped the numbers a killed run may have handed
    // out (see reserveEventSeq): the number of the newest entry logged
    // before the skip, 0 when there is none in the log.
    uint32_t anchorSeq;   // 24476
    double lastCycleTime; // 24480
    double workEndTime;   // 24488: 0 = work never ended
    double statusSince;   // 24496
    double andonSince;    // 24504
    double lastResetTime; // 24512
    // The first 16 bytes of that entry, to find it as it moves down the log.
    uint8_t anchorEntry[16];     // 24520
    HourBar hourBars[kHourBars]; // 24536: oldest first, newest at 23
    float averageCycleSeconds;   // 24776
    int32_t ratePerHour;         // 24780
    // Entries behind the anchor numbered below this have no number (see
    // reserveEventSeq); 0 = none.
    uint32_t numberedFloor;            // 24784
    SummaryOeeRecord newestSummaryOee; // 24788; files written before hold 0

    CounterSetRecord& set(CounterSet c) { return sets[index(c)]; }
    const CounterSetRecord& set(CounterSet c) const { return sets[index(c)]; }
};

struct BoardCounters {
    PerStation<StationCounters> stations;
};

#pragma pack(pop)

// ---- layout of the stored records -------------------------------------------
static_assert(sizeof(StationConfig) == 1772);
static_assert(offsetof(StationConfig, mode) == 1);
static_assert(offsetof(StationConfig, name) == 2);
static_assert(offsetof(StationConfig, shortName) == 103);
static_assert(offsetof(StationConfig, unit) == 114);
static_assert(offsetof(StationConfig, description) == 145);
static_assert(offsetof(StationConfig, cycleInput) == 348);
static_assert(offsetof(StationConfig, cycleInputInverted) == 350);
static_assert(offsetof(StationConfig, onDelaySeconds) == 352);
static_assert(offsetof(StationConfig, offDelaySeconds) == 356);
static_assert(offsetof(StationConfig, blockSeconds) == 360);
static_assert(offsetof(StationConfig, resetInput) == 364);
static_assert(offsetof(StationConfig, rejectInput) == 366);
static_assert(offsetof(StationConfig, pageButtonInput) == 368);
static_assert(offsetof(StationConfig, statusInputA) == 370);
static_assert(offsetof(StationConfig, statusInputB) == 372);
static_assert(offsetof(StationConfig, andonInputA) == 374);
static_assert(offsetof(StationConfig, andonInputB) == 376);
static_assert(offsetof(StationConfig, resetInputInverted) == 386);
static_assert(offsetof(StationConfig, partsPerCycle) == 388);
static_assert(offsetof(StationConfig, timeMode) == 392);
static_assert(offsetof(StationConfig, taktSeconds) == 396);
static_assert(offsetof(StationConfig, microStopSeconds) == 400);
static_assert(offsetof(StationConfig, cycleTimeMode) == 404);
static_assert(offsetof(StationConfig, rateBase) == 405);
static_assert(offsetof(StationConfig, statusMode) == 409);
static_assert(offsetof(StationConfig, andonMode) == 410);
static_assert(offsetof(StationConfig, resumeMessage) == 412);
static_assert(offsetof(StationConfig, resumeSeconds) == 416);
static_assert(offsetof(StationConfig, switchOnMessage) == 420);
static_assert(offsetof(StationConfig, switchOffMessage) == 421);
static_assert(offsetof(StationConfig, switchOffText) == 422);
static_assert(offsetof(StationConfig, switchOnText) == 473);
static_assert(offsetof(StationConfig, panelColourMode) == 524);
static_assert(offsetof(StationConfig, idealCycleSeconds) == 528);
static_assert(offsetof(StationConfig, reserved532) == 532);
static_assert(offsetof(StationConfig, shiftSummary) == 540);
static_assert(offsetof(StationConfig, showCounters) == 1349);

static_assert(sizeof(BoardConfig) == 117892);
static_assert(offsetof(BoardConfig, returnSeconds) == 116962);
static_assert(offsetof(BoardConfig, oeeGoodPercent) == 116964);
static_assert(offsetof(BoardConfig, oeeFairPercent) == 116965);
static_assert(offsetof(BoardConfig, reserved116966) == 116966);
static_assert(offsetof(BoardConfig, startWithButtonNavigation) == 117084);
static_assert(offsetof(BoardConfig, largeEventLayout) == 117085);
static_assert(offsetof(BoardConfig, shiftScheme) == 117086);
static_assert(offsetof(BoardConfig, topCaption) == 117088);

static_assert(sizeof(CounterSetRecord) == 76);
static_assert(offsetof(CounterSetRecord, parts) == 4);
static_assert(offsetof(CounterSetRecord, rejects) == 8);
static_assert(offsetof(CounterSetRecord, secondsIn) == 12);
static_assert(offsetof(CounterSetRecord, exactParts) == 44);

static_assert(sizeof(EventEntry) == 24);
static_assert(offsetof(EventEntry, kind) == 8);
static_assert(offsetof(EventEntry, value) == 9);
static_assert(offsetof(EventEntry, word1) == 10);
static_assert(offsetof(EventEntry, word2) == 12);
static_assert(offsetof(EventEntry, word3) == 14);
static_assert(offsetof(EventEntry, word4) == 16);

static_assert(sizeof(HourBar) == 10);
static_assert(offsetof(HourBar, plannedStopPercent) == 3);
static_assert(offsetof(HourBar, failurePercent) == 4);
static_assert(offsetof(HourBar, setupPercent) == 5);
static_assert(offsetof(HourBar, workPercent) == 7);

static_assert(sizeof(SummaryOeeRecord) == 20);
static_assert(offsetof(SummaryOeeRecord, availability) == 4);
static_assert(offsetof(SummaryOeeRecord, performance) == 8);
static_assert(offsetof(SummaryOeeRecord, quality) == 12);
static_assert(offsetof(SummaryOeeRecord, oee) == 16);

static_assert(sizeof(EventList) == 24000);
static_assert(sizeof(StationCounters) == 24808);
static_assert(offsetof(StationCounters, events) == 456);
static_assert(offsetof(StationCounters, nextEventSeq) == 24456);
static_assert(offsetof(StationCounters, numberedNewest) == 24460);
static_assert(offsetof(StationCounters, anchorSeq) == 24476);
static_assert(offsetof(StationCounters, lastCycleTime) == 24480);
static_assert(offsetof(StationCounters, workEndTime) == 24488);
static_assert(offsetof(StationCounters, statusSince) == 24496);
static_assert(offsetof(StationCounters, andonSince) == 24504);
static_assert(offsetof(StationCounters, lastResetTime) == 24512);
static_assert(offsetof(StationCounters, anchorEntry) == 24520);
static_assert(offsetof(StationCounters, hourBars) == 24536);
static_assert(offsetof(StationCounters, averageCycleSeconds) == 24776);
static_assert(offsetof(StationCounters, ratePerHour) == 24780);
static_assert(offsetof(StationCounters, numberedFloor) == 24784);
static_assert(offsetof(StationCounters, newestSummaryOee) == 24788);
static_assert(sizeof(BoardCounters) == 322504);

// ---- counting -----------------------------------------------------------------------

// A float stops counting single parts at 2^24; the exact count rides along in
// the set's spare bytes and is used while the stored float still agrees with it
// (a file written by anything else then reads by its float).
inline double partsOf(const CounterSetRecord& set)
{
    const double e = set.exactParts;
    return e == e && static_cast<float>(e) == set.parts ? e : static_cast<double>(set.parts);
}
inline void addParts(CounterSetRecord& set, int32_t n)
{
    const double e = partsOf(set) + n;
    set.exactParts = e;
    set.parts = static_cast<float>(e);
}
// Counters wrap like the unsigned registers of the old board instead of
// overflowing into undefined behaviour.
inline void addWrapping(int32_t& counter, int32_t n)
{
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(n));
}

// ---- event numbers -------------------------------------------------------------

// Each event a station logs gets the next number of that station, from 1 on,
// never given twice: the plant tells repeats and gaps by it. The entries
// themselves have no room for it (their spare bytes belong to the slot, not
// to the entry moving through the log), so an entry's number follows from
// its place: the newest is nextEventSeq - 1, the one behind it one less.
// A start after a kill may skip numbers (reserveEventSeq); the entries
// logged before the skip keep theirs, counted down from the anchor.

// Entries in use, from the newest; the log fills from the front.
int usedEvents(const EventList& log);

// How one station's log is numbered, worked out once for many look-ups.
struct EventNumbering {
    uint32_t next = 1;
    int anchorPosition = 0; // 0: no anchor; every entry counts down from next - 1
    uint32_t anchorSeq = 0;
    uint32_t floor = 1; // numbers below it behind the anchor are not given
    // The number of the entry at `position` (1 the newest); 0 when it has none.
    uint32_t seqAt(int position) const;
};
EventNumbering eventNumbering(const StationCounters& c);
// The number of the entry at `position` (1 the newest); 0 when it has none.
inline uint32_t eventSeq(const StationCounters& c, int position) { return eventNumbering(c).seqAt(position); }
// The entry at position 1 was just logged: it takes the next number.
void numberNewestEvent(StationCounters& c);
// On load: makes nextEventSeq agree with the log (see the rule inside).
void reconcileEventSeq(StationCounters& c);
// At the start, after the load: numbers up to `handedOutUpTo` may have left
// the board in a run whose log was not saved; the next event gets a higher
// one, and the entries in the log keep theirs.
void reserveEventSeq(StationCounters& c, uint32_t handedOutUpTo);

// ---- summaries of the configuration ---------------------------------------------

// 4, 8 or 12: the smallest wall that shows every active station.
int panelCount(const BoardConfig& config);
// The station's inputs in short form, "G:5  R:7  SA:9".
QString inputSummary(const StationConfig& station);

} // namespace andon
