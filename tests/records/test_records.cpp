#include "common/board_folder.h"

#include "support/clock.h"
#include "engine/live_state.h"
#include "support/number_format.h"
#include "records/port_settings.h"
#include "records/record_files.h"
#include "records/records.h"

#include <QDir>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

using namespace andon;

// The records are too large for the stack; tests start from zero bytes.
template <class T>
std::unique_ptr<T> zeroed()
{
    auto p = std::make_unique<T>();
    std::memset(p.get(), 0, sizeof(T));
    return p;
}

class Records : public BoardFolder {
protected:
    std::unique_ptr<BoardConfig> cfg = zeroed<BoardConfig>();
};

// The stored layout read back through raw bytes, as another program would.
TEST_F(Records, FieldsLandAtTheirStoredOffsets)
{
    cfg->stations[1].partsPerCycle = 0x01020304;
    cfg->stations[2].cycleInput = 0xBEEF;
    cfg->stations[12].showCounters = true;
    cfg->returnSeconds = 0x1234;
    cfg->topCaption.set(QStringLiteral("Hala Ł"));
    const auto* b = reinterpret_cast<const unsigned char*>(cfg.get());
    EXPECT_EQ(b[1772 + 388], 0x04);
    EXPECT_EQ(b[1772 + 391], 0x01);
    EXPECT_EQ(b[2 * 1772 + 348], 0xEF);
    EXPECT_EQ(b[2 * 1772 + 349], 0xBE);
    EXPECT_EQ(b[12 * 1772 + 1349], 1);
    EXPECT_EQ(b[116962], 0x34);
    EXPECT_EQ(b[117088], 6);
    EXPECT_EQ(b[117089 + 5], 0xA3); // Ł in code page 1250

    auto cnt = zeroed<BoardCounters>();
    cnt->stations[1].events[1].kind = EventKind::ShiftSummary;
    cnt->stations[1].events[1000].value = 9;
    cnt->stations[2].hourBars[23].workPercent = 55;
    cnt->stations[2].sets[3].secondsIn[5] = 0x0A0B0C0D;
    cnt->stations[12].ratePerHour = -1;
    const auto* c = reinterpret_cast<const unsigned char*>(cnt.get());
    EXPECT_EQ(c[24808 + 456 + 8], 7);
    EXPECT_EQ(c[24808 + 456 + 999 * 24 + 9], 9);
    EXPECT_EQ(c[2 * 24808 + 24536 + 23 * 10 + 7], 55);
    EXPECT_EQ(c[2 * 24808 + 3 * 76 + 12 + 5 * 4], 0x0D);
    EXPECT_EQ(c[12 * 24808 + 24780], 0xFF);
}

TEST_F(Records, ShortStringsCutAtTheirCapacity)
{
    StoredString<10> s{};
    s.set(QStringLiteral("Przezbrajanie stacji"));
    EXPECT_EQ(s.length, 10);
    EXPECT_EQ(s.get(), QStringLiteral("Przezbraja"));
    s.length = 250; // damaged length byte: never read past the field
    EXPECT_EQ(s.get().size(), 10);
}

TEST_F(Records, NoConfigurationFileGivesDefaults)
{
    loadConfig(*cfg);
    for (int st = 1; st <= kStations; ++st) {
        const StationConfig& c = cfg->stations[static_cast<size_t>(st)];
        EXPECT_FALSE(c.active);
        EXPECT_EQ(c.partsPerCycle, 1);
        EXPECT_EQ(c.taktSeconds, 10);
        EXPECT_EQ(c.microStopSeconds, 10);
        EXPECT_EQ(c.resumeSeconds, 600);
        EXPECT_EQ(c.statusMode, StatusMode::AlwaysWork); // the board starts it working
    }
    EXPECT_EQ(cfg->stations[0].partsPerCycle, 0);
    EXPECT_EQ(cfg->stations[13].partsPerCycle, 0);
    EXPECT_EQ(cfg->returnSeconds, 60);
    EXPECT_EQ(panelCount(*cfg), 4);
    const PortSettings port = loadPortSettings();
    EXPECT_EQ(port.modules, 0);
    EXPECT_EQ(port.comNumber, 1);
    EXPECT_EQ(portModeName(port.modules), QStringLiteral("Symulator"));
    EXPECT_EQ(port.timeoutSeconds, 10);
    EXPECT_FALSE(exists("vacfg.dat")); // not written by loading
}

TEST_F(Records, ConfigurationSavesWholeAndLoadsBack)
{
    loadConfig(*cfg);
    cfg->stations[4].active = true;
    cfg->stations[4].statusMode = StatusMode::WorkInput;
    cfg->stations[4].name.set(QStringLiteral("Prasa hydrauliczna"));
    ASSERT_TRUE(saveConfig(*cfg));
    EXPECT_EQ(read("vacfg.dat").size(), 117892);
    EXPECT_FALSE(exists("vacfg.dat.tmp"));

    auto loaded = zeroed<BoardConfig>();
    loadConfig(*loaded);
    EXPECT_TRUE(loaded->stations[4].active);
    EXPECT_EQ(loaded->stations[4].name.get(), QStringLiteral("Prasa hydrauliczna"));
    EXPECT_EQ(loaded->stations[4].statusMode, StatusMode::WorkInput);  // status inputs: the board starts it stopped
    EXPECT_EQ(loaded->stations[5].statusMode, StatusMode::AlwaysWork); // no status inputs: the board starts it working
}

TEST_F(Records, ShortConfigurationFileKeepsItsBytesOverDefaults)
{
    cfg->stations[1].active = true;
    cfg->stations[1].partsPerCycle = 7;
    // Only station 0 and 1 and a part of 2 are in the file.
    write("vacfg.dat", bytesOf(cfg.get(), 1772 * 2 + 100));
    auto loaded = zeroed<BoardConfig>();
    loadConfig(*loaded);
    EXPECT_TRUE(loaded->stations[1].active);
    EXPECT_EQ(loaded->stations[1].partsPerCycle, 7);
    EXPECT_EQ(loaded->stations[3].partsPerCycle, 1); // default where the file ended
    EXPECT_EQ(loaded->returnSeconds, 60);
    EXPECT_EQ(read("vacfg.dat").size(), 1772 * 2 + 100); // left alone until saved
}

// What loading found is told, so the board can say so and keep the file:
// a file of the wrong size is still used as far as it goes, one that cannot
// be read gives the defaults.
TEST_F(Records, LoadingTellsWhatTheFileHeld)
{
    setConfigDefaults(*cfg);
    cfg->stations[1].active = true;
    cfg->stations[1].partsPerCycle = 7;
    const qint64 whole = sizeof(BoardConfig);
    struct Case {
        const char* file;
        std::function<void()> make;
        ConfigFileState state;
        qint64 size;           // the size told, -1: not checked (a folder's own)
        bool stationOneLoaded; // station 1 comes from the file
    };
    const QByteArray record = bytesOf(cfg.get(), sizeof(BoardConfig));
    const Case cases[] = {
        {"none", [] {}, ConfigFileState::Missing, 0, false},
        {"whole", [&] { write("vacfg.dat", record); }, ConfigFileState::Stored, whole, true},
        {"short", [&] { write("vacfg.dat", record.left(1772 * 2 + 100)); }, ConfigFileState::WrongSize, 1772 * 2 + 100,
         true},
        {"long", [&] { write("vacfg.dat", record + QByteArray(10, '\x55')); }, ConfigFileState::WrongSize, whole + 10,
         true},
        {"empty", [&] { write("vacfg.dat", QByteArray()); }, ConfigFileState::WrongSize, 0, false},
        {"a folder", [&] { ASSERT_TRUE(QDir(dir.path()).mkdir("vacfg.dat")); }, ConfigFileState::Unreadable, -1, false},
        {"a link to nowhere", [&] { ASSERT_TRUE(QFile::link(path("nowhere.dat"), path("vacfg.dat"))); },
         ConfigFileState::Unreadable, -1, false},
    };
    for (const Case& k : cases) {
        QFile::remove(path("vacfg.dat"));
        QDir(dir.path()).rmdir("vacfg.dat");
        k.make();
        auto loaded = zeroed<BoardConfig>();
        const ConfigLoad load = loadConfig(*loaded);
        EXPECT_EQ(load.state, k.state) << k.file;
        EXPECT_EQ(load.damaged(), k.state == ConfigFileState::Unreadable || k.state == ConfigFileState::WrongSize)
            << k.file;
        if (k.size >= 0) {
            EXPECT_EQ(load.sizeFound, k.size) << k.file;
        }
        EXPECT_EQ(load.sizeExpected, 117892) << k.file;
        EXPECT_EQ(load.reason.isEmpty(), k.state != ConfigFileState::Unreadable) << k.file;
        EXPECT_EQ(loaded->stations[1].partsPerCycle, k.stationOneLoaded ? 7 : 1) << k.file;
        EXPECT_EQ(loaded->stations[3].partsPerCycle, 1) << k.file;
        EXPECT_EQ(loaded->returnSeconds, 60) << k.file;
    }
}

// The bytes of a damaged file go beside it, named with the clock's time, and
// an earlier copy is never written over.
TEST_F(Records, DamagedConfigurationIsKeptAside)
{
    const QByteArray shortFile = QByteArray("\x01\x02 a short configuration \xff", 26);
    write("vacfg.dat", shortFile);
    clock.set(encodeDateTime(2026, 12, 13, 8, 15, 0));
    const QString first = path("vacfg.dat.unreadable-20261213-081500");
    const QString second = first + QStringLiteral("-2");
    write("vacfg.dat.unreadable-20261213-081500-3", "an unrelated file");

    ConfigLoad load = loadConfig(*cfg);
    ASSERT_TRUE(keepConfigAside(load));
    EXPECT_EQ(load.copyPath, first);
    EXPECT_TRUE(load.copyError.isEmpty());
    EXPECT_EQ(read("vacfg.dat.unreadable-20261213-081500"), shortFile);
    EXPECT_EQ(read("vacfg.dat"), shortFile); // the original stays where it was

    // The same second again, with other bytes: a new name.
    write("vacfg.dat", "other bytes");
    ASSERT_TRUE(keepConfigAside(load));
    EXPECT_EQ(load.copyPath, second);
    EXPECT_EQ(read("vacfg.dat.unreadable-20261213-081500"), shortFile);
    EXPECT_EQ(read("vacfg.dat.unreadable-20261213-081500-2"), QByteArray("other bytes"));
    // A name taken by any file is skipped, never written over.
    ASSERT_TRUE(keepConfigAside(load));
    EXPECT_EQ(load.copyPath, first + QStringLiteral("-4"));
    EXPECT_EQ(read("vacfg.dat.unreadable-20261213-081500-3"), QByteArray("an unrelated file"));

    // What cannot be read cannot be copied: the reason is told, nothing is made.
    ASSERT_TRUE(QFile::remove(path("vacfg.dat")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("vacfg.dat"));
    clock.set(encodeDateTime(2026, 12, 13, 8, 16, 0));
    load = loadConfig(*cfg);
    EXPECT_FALSE(keepConfigAside(load));
    EXPECT_TRUE(load.copyPath.isEmpty());
    EXPECT_TRUE(load.copyError.startsWith(QStringLiteral("nie można odczytać pliku vacfg.dat: ")))
        << load.copyError.toStdString();
    EXPECT_FALSE(exists("vacfg.dat.unreadable-20261213-081600"));
}

TEST_F(Records, PanelCountFollowsTheHighestActiveGroup)
{
    struct Case {
        std::initializer_list<int> active;
        int count;
    };
    const Case cases[] = {{{}, 4}, {{1, 2, 3, 4}, 4}, {{6}, 8}, {{10}, 12}, {{1, 5, 12}, 12}};
    for (const Case& c : cases) {
        auto config = zeroed<BoardConfig>();
        for (int s : c.active)
            config->stations[static_cast<size_t>(s)].active = true;
        EXPECT_EQ(panelCount(*config), c.count);
    }
}

TEST_F(Records, PortSettingsFromRsConfig)
{
    // clang-format off
    struct Case { const char* ini; int modules; int port; const char* name; const char* device; };
    // clang-format on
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
        write("rs_config.ini", QByteArray(c.ini));
        const PortSettings port = loadPortSettings();
        EXPECT_EQ(port.modules, c.modules) << c.ini;
        EXPECT_EQ(port.comNumber, c.port) << c.ini;
        EXPECT_EQ(portModeName(port.modules), QString::fromLatin1(c.name)) << c.ini;
        EXPECT_EQ(port.device, QString::fromLatin1(c.device)) << c.ini;
    }
}

TEST_F(Records, SummaryListsTheStationsInputs)
{
    StationConfig& c = cfg->stations[2];
    c.cycleInput = 5;
    EXPECT_EQ(inputSummary(c), QStringLiteral("G:5"));
    c.statusMode = StatusMode::WorkInput;
    c.statusInputA = 7;
    EXPECT_EQ(inputSummary(c), QStringLiteral("G:5  SA:7"));
    c.statusMode = StatusMode::AlwaysWork;
    c.andonMode = AndonMode::OneInput;
    c.andonInputA = 9;
    c.andonInputB = 10;
    EXPECT_EQ(inputSummary(c), QStringLiteral("G:5  AA:9"));

    StationConfig& f = cfg->stations[3];
    // clang-format off
    f.cycleInput = 1; f.pageButtonInput = 2; f.resetInput = 3; f.rejectInput = 4;
    f.statusMode = StatusMode::TwoInputs; f.statusInputA = 5; f.statusInputB = 6;
    f.andonMode = AndonMode::TwoInputs; f.andonInputA = 7; f.andonInputB = 8;
    // clang-format on
    EXPECT_EQ(inputSummary(f), QStringLiteral("G:1  D:2  R:3  B:4  SA:5  SB:6  AA:7  AB:8"));
}

TEST_F(Records, PercentagesOfStatusTimes)
{
    auto cnt = zeroed<StationCounters>();
    StationLive live;
    computeStatusShares(*cnt, live);
    for (const StatusShares& sh : live.shares) {
        EXPECT_EQ(sh.totalSeconds, 0);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(sh.text[static_cast<size_t>(j)], formatPicture("0.0%", 0.0));
    }
    const int32_t t[6] = {30, 0, 0, 90, 0, 0};
    std::memcpy(cnt->sets[2].secondsIn, t, sizeof t);
    computeStatusShares(*cnt, live);
    const StatusShares& sh = live.shares[2];
    EXPECT_EQ(sh.totalSeconds, 120);
    EXPECT_FLOAT_EQ(sh.percent[0], 25.0f);
    EXPECT_FLOAT_EQ(sh.percent[3], 75.0f);
    EXPECT_EQ(sh.percent[1], 0.0f);
    EXPECT_EQ(sh.text[3], formatPicture("0.0%", 75.0));
}

// ---- counters files -------------------------------------------------------------

class CounterFiles : public BoardFolder {
protected:
    static QByteArray recordWith(int station, int32_t cycles)
    {
        auto c = zeroed<BoardCounters>();
        c->stations[static_cast<size_t>(station)].sets[0].cycles = cycles;
        return bytesOf(c.get(), sizeof(BoardCounters));
    }
    StationCounters& station(int s) { return cnt->stations[static_cast<size_t>(s)]; }
    // Loads into a record that held nothing before.
    bool load()
    {
        cnt = zeroed<BoardCounters>();
        return loadCounters(*cnt, currentTime());
    }

    std::unique_ptr<BoardCounters> cnt = zeroed<BoardCounters>();
};

TEST_F(CounterFiles, NoMainFileStartsFreshAndIgnoresTheBackup)
{
    write("_database.dat", recordWith(1, 99));
    ASSERT_TRUE(load());
    const double now = currentTime();
    for (int s = 1; s <= kStations; ++s) {
        EXPECT_EQ(station(s).sets[0].cycles, 0);
        EXPECT_EQ(station(s).statusSince, now);
        EXPECT_EQ(station(s).andonSince, now);
        EXPECT_DOUBLE_EQ(station(s).lastCycleTime, now - 0.3);
    }
    EXPECT_EQ(station(0).statusSince, 0.0);
}

TEST_F(CounterFiles, ReadsTheMainFile)
{
    write("database.dat", recordWith(5, 1234));
    write("_database.dat", recordWith(5, 1));
    ASSERT_TRUE(load());
    EXPECT_EQ(station(5).sets[0].cycles, 1234);
}

TEST_F(CounterFiles, TruncatedMainFileLoadsTheBackup)
{
    write("database.dat", recordWith(5, 1234).left(1000));
    write("_database.dat", recordWith(5, 77));
    ASSERT_TRUE(load());
    EXPECT_EQ(station(5).sets[0].cycles, 77);
}

TEST_F(CounterFiles, TruncatedMainFileWithoutBackupKeepsTheWholeStations)
{
    QByteArray full = recordWith(2, 42);
    auto* record = reinterpret_cast<BoardCounters*>(full.data());
    record->stations[4].sets[0].cycles = 44;
    write("database.dat", full.left(3 * 24808 + 500)); // stations 0..2 whole, 3 cut
    ASSERT_TRUE(load());
    EXPECT_EQ(station(2).sets[0].cycles, 42);
    EXPECT_EQ(station(3).sets[0].cycles, 0);
    EXPECT_EQ(station(3).statusSince, currentTime()); // started fresh
    EXPECT_EQ(station(4).sets[0].cycles, 0);
}

TEST_F(CounterFiles, EventNumbersAgreeWithTheLogOnLoad)
{
    // A station's log of `entries`, numbered as this board leaves it: the
    // next number stored, the newest entry noted beside it.
    auto numbered = [](StationCounters& c, int entries, uint32_t next) {
        for (int i = 1; i <= entries; ++i) {
            c.events[i].time = encodeDateTime(2026, 3, 2, 12, 0, 0) - i / 1440.0;
            c.events[i].kind = EventKind::Andon;
            c.events[i].value = static_cast<uint8_t>(i % 3);
        }
        c.nextEventSeq = next;
        std::memcpy(c.numberedNewest, &c.events[1], sizeof c.numberedNewest);
    };
    // Entries logged in front by a writer that does not number events.
    auto loggedUnnumbered = [](StationCounters& c, int n) {
        for (int i = kEvents; i > n; --i)
            c.events[i] = c.events[i - n];
        for (int i = 1; i <= n; ++i) {
            c.events[i].time = encodeDateTime(2026, 3, 2, 13, 0, 0) - i / 1440.0;
            c.events[i].kind = EventKind::SwitchOn;
        }
    };
    struct Case {
        const char* what;
        int entries;
        uint32_t stored;
        std::function<void(StationCounters&)> change;
        uint32_t next;
    };
    const Case cases[] = {
        {"a file from before numbering", 5, 0, {}, 6},
        {"an empty log from before numbering", 0, 0, {}, 1},
        {"as this board saved it", 5, 40, {}, 40},
        {"a full log, long since rolled over", kEvents, 5000, {}, 5000},
        {"an empty log, numbered before", 0, 12, {}, 12},
        {"two logged in front, unnumbered", 5, 40, [&](StationCounters& c) { loggedUnnumbered(c, 2); }, 42},
        {"not the log that was numbered", 5, 40, [](StationCounters& c) { c.events[1].time += 1.0; }, 45},
        {"numbered into an empty log, entries since", 0, 12, [&](StationCounters& c) { loggedUnnumbered(c, 3); }, 15},
        {"no room behind for the older entries' numbers", 5, 3, {}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = zeroed<BoardCounters>();
        StationCounters& stored = record->stations[4];
        numbered(stored, c.entries, c.stored);
        if (c.change)
            c.change(stored);
        write("database.dat", bytesOf(record.get(), sizeof(BoardCounters)));
        ASSERT_TRUE(load());
        EXPECT_EQ(station(4).nextEventSeq, c.next);
        const int used = usedEvents(station(4).events);
        if (used > 0) {
            EXPECT_GE(eventSeq(station(4), used), 1u); // the oldest still has a number
            // What was loaded stays as it is when saved and loaded again.
            write("database.dat", bytesOf(cnt.get(), sizeof(BoardCounters)));
            ASSERT_TRUE(load());
            EXPECT_EQ(station(4).nextEventSeq, c.next);
        }
    }
}

// A start after a kill skips the numbers the killed run may have handed out
// (event_numbers.dat): new events number on above them, and the entries
// still in the log keep the numbers they were handed out with, also when
// saved and loaded again, until they roll out of the log. No number is
// given to two events, even over two kills.
TEST_F(CounterFiles, SkippedEventNumbersLeaveTheLoggedEntriesTheirOwn)
{
    int made = 0; // every entry made gets its own time, so each is told apart
    auto push = [&made](StationCounters& c) {
        for (int i = kEvents; i > 1; --i)
            c.events[i] = c.events[i - 1];
        c.events[1] = EventEntry{};
        c.events[1].time = encodeDateTime(2026, 3, 2, 6, 0, 0) + ++made / 86400.0;
        c.events[1].kind = EventKind::Andon;
    };
    struct Step {
        enum { Start, Log, LogUnnumbered, Rewrite } what;
        uint32_t n; // Start: the numbers reserved on the disk; else how many entries
    };
    // Numbers newest first: runs of `count` entries counting down from
    // `from`; from 0: entries without a number.
    struct Run {
        int count;
        uint32_t from;
    };
    struct Case {
        const char* what;
        int entries;     // in the log as this board saved it,
        uint32_t stored; // numbered up to stored - 1
        std::vector<Step> steps;
        std::vector<Run> numbers;
        uint32_t next; // the next event's number
    };
    using S = Step;
    const Case cases[] = {
        {"no reservation on the disk: as the log says", 5, 40, {{S::Start, 0}, {S::Log, 2}}, {{7, 41}}, 42},
        {"reserved below the log's numbers", 5, 40, {{S::Start, 39}, {S::Log, 1}}, {{6, 40}}, 41},
        {"killed with numbers up to 70 handed out", 5, 40, {{S::Start, 70}, {S::Log, 2}}, {{2, 72}, {5, 39}}, 73},
        {"skipped, nothing logged since", 5, 40, {{S::Start, 70}}, {{5, 39}}, 71},
        {"skipped into an empty log", 0, 12, {{S::Start, 20}, {S::Log, 2}}, {{2, 22}}, 23},
        // clang-format off
        {"the entry before the skip is the oldest left", kEvents, 5000, {{S::Start, 5100}, {S::Log, kEvents - 1}},
         {{kEvents - 1, 6099}, {1, 4999}}, 6100},
        {"the skip rolled out of the log", kEvents, 5000, {{S::Start, 5100}, {S::Log, kEvents}}, {{kEvents, 6100}}, 6101},
        {"killed again with nothing logged since the first skip", 5, 40,
         {{S::Start, 70}, {S::Start, 90}, {S::Log, 1}}, {{1, 91}, {5, 39}}, 92},
        {"killed again with the first skip's entry still in the log", 5, 40,
         {{S::Start, 70}, {S::Log, 3}, {S::Start, 100}, {S::Log, 1}}, {{1, 101}, {3, 73}, {5, 0}}, 102},
        {"entries in front by a writer that does not number events", 5, 40,
         {{S::Start, 70}, {S::Log, 2}, {S::LogUnnumbered, 2}}, {{4, 74}, {5, 39}}, 75},
        // clang-format on
        {"not the log that was numbered", 5, 40, {{S::Start, 70}, {S::Log, 2}, {S::Rewrite, 0}}, {{7, 79}}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = zeroed<BoardCounters>();
        StationCounters& first = record->stations[4];
        for (int i = 0; i < c.entries; ++i)
            push(first);
        first.nextEventSeq = c.stored;
        std::memcpy(first.numberedNewest, &first.events[1], sizeof first.numberedNewest);
        std::memcpy(cnt.get(), record.get(), sizeof(BoardCounters));
        auto saveAndLoad = [&] {
            write("database.dat", bytesOf(cnt.get(), sizeof(BoardCounters)));
            ASSERT_TRUE(load());
        };
        saveAndLoad();
        for (const Step& step : c.steps) {
            StationCounters& st = station(4);
            switch (step.what) {
            case Step::Start:
                saveAndLoad();
                reserveEventSeq(station(4), step.n);
                break;
            case Step::Log:
                for (uint32_t i = 0; i < step.n; ++i) {
                    push(st);
                    numberNewestEvent(st);
                }
                break;
            case Step::LogUnnumbered:
                for (uint32_t i = 0; i < step.n; ++i)
                    push(st);
                saveAndLoad();
                break;
            case Step::Rewrite:
                st.events[1].time += 1.0;
                saveAndLoad();
                break;
            }
        }
        auto numbers = [&] {
            std::vector<uint32_t> got;
            const EventNumbering n = eventNumbering(station(4));
            for (int p = 1; p <= usedEvents(station(4).events); ++p)
                got.push_back(n.seqAt(p));
            return got;
        };
        std::vector<uint32_t> want;
        for (const Run& r : c.numbers)
            for (int i = 0; i < r.count; ++i)
                want.push_back(r.from == 0 ? 0 : r.from - static_cast<uint32_t>(i));
        EXPECT_EQ(numbers(), want);
        EXPECT_EQ(station(4).nextEventSeq, c.next);
        saveAndLoad();
        EXPECT_EQ(numbers(), want) << "saved and loaded again";
    }
}

TEST_F(CounterFiles, BothFilesUnreadableEndsTheProgram)
{
    write("database.dat", recordWith(1, 1).left(10));
    write("_database.dat", recordWith(1, 2).left(20));
    EXPECT_FALSE(load());
    // Nothing is overwritten.
    EXPECT_EQ(read("database.dat").size(), 10);
    EXPECT_EQ(read("_database.dat").size(), 20);
}

TEST_F(CounterFiles, SaveLeavesTwoIdenticalWholeFiles)
{
    station(3).sets[1].cycles = 321;
    station(3).events[1].kind = EventKind::Restart;
    ASSERT_TRUE(saveCounters(*cnt));
    const QByteArray main = read("database.dat");
    EXPECT_EQ(main.size(), 322504);
    EXPECT_EQ(main, read("_database.dat"));
    EXPECT_EQ(main, bytesOf(cnt.get(), sizeof(BoardCounters)));
    EXPECT_FALSE(exists("database.dat.tmp"));
    EXPECT_FALSE(exists("_database.dat.tmp"));

    ASSERT_TRUE(load());
    EXPECT_EQ(station(3).sets[1].cycles, 321);
}

TEST_F(CounterFiles, FailedWritesNeverTouchTheMainFile)
{
    station(1).sets[0].cycles = 1;
    ASSERT_TRUE(saveCounters(*cnt));
    const QByteArray before = read("database.dat");

    // The backup cannot be written: the main file stays as it was.
    station(1).sets[0].cycles = 2;
    ASSERT_TRUE(QDir(dir.path()).mkdir("_database.dat.tmp"));
    EXPECT_FALSE(saveCounters(*cnt));
    EXPECT_EQ(read("database.dat"), before);
    ASSERT_TRUE(QDir(dir.path()).rmdir("_database.dat.tmp"));

    // The main file's replacement fails after a good backup: both stay whole.
    ASSERT_TRUE(QDir(dir.path()).mkdir("database.dat.tmp"));
    EXPECT_FALSE(saveCounters(*cnt));
    EXPECT_EQ(read("database.dat"), before);
    EXPECT_EQ(read("_database.dat").size(), 322504);
    ASSERT_TRUE(load());
    EXPECT_EQ(station(1).sets[0].cycles, 1);
}

TEST_F(CounterFiles, FailedConfigurationWriteKeepsTheOldFile)
{
    auto cfg = zeroed<BoardConfig>();
    loadConfig(*cfg);
    cfg->stations[1].partsPerCycle = 3;
    ASSERT_TRUE(saveConfig(*cfg));
    const QByteArray before = read("vacfg.dat");
    cfg->stations[1].partsPerCycle = 4;
    ASSERT_TRUE(QDir(dir.path()).mkdir("vacfg.dat.tmp"));
    EXPECT_FALSE(saveConfig(*cfg));
    EXPECT_EQ(read("vacfg.dat"), before);
    EXPECT_EQ(cfg->stations[1].partsPerCycle, 4); // the record in memory is unchanged
}

} // namespace

namespace {
using namespace andon;

// A damaged or foreign file must not reach the engine as undefined values.
TEST_F(Records, DamagedConfigurationIsMadeSafeOnLoad)
{
    auto damaged = std::make_unique<BoardConfig>();
    setConfigDefaults(*damaged);
    StationConfig& c = damaged->stations[4];
    auto* raw = reinterpret_cast<unsigned char*>(&c);
    raw[offsetof(StationConfig, active)] = 2;
    raw[offsetof(StationConfig, shiftSummary)] = 0xFF;
    c.blockSeconds = -5;        // froze the station for good
    c.taktSeconds = 0x7FFFFFFF; // overflowed when the takt was restarted
    c.partsPerCycle = -3;
    c.resumeSeconds = 600;
    reinterpret_cast<unsigned char*>(damaged.get())[offsetof(BoardConfig, largeEventLayout)] = 7;
    write("vacfg.dat", bytesOf(damaged.get(), sizeof(BoardConfig)));

    auto loaded = std::make_unique<BoardConfig>();
    loadConfig(*loaded);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&loaded->stations[4]);
    EXPECT_EQ(bytes[offsetof(StationConfig, active)], 1);
    EXPECT_EQ(bytes[offsetof(StationConfig, shiftSummary)], 1);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(loaded.get())[offsetof(BoardConfig, largeEventLayout)], 1);
    EXPECT_EQ(loaded->stations[4].blockSeconds, 0);
    EXPECT_EQ(loaded->stations[4].taktSeconds, 999);
    EXPECT_EQ(loaded->stations[4].partsPerCycle, 0);
    EXPECT_EQ(loaded->stations[4].resumeSeconds, 600);
}

// The ideal cycle time sits in bytes once reserved: files written before it
// hold 0 there, which reads as "not set"; a set time goes to the disk as a
// float at byte 528 of the station's record and comes back as it went.
TEST_F(Records, IdealCycleTimeIsStoredAtItsOffsetAndOlderFilesReadAsNotSet)
{
    setConfigDefaults(*cfg);
    write("vacfg.dat", bytesOf(cfg.get(), sizeof(BoardConfig))); // a file from before the field
    auto loaded = zeroed<BoardConfig>();
    loadConfig(*loaded);
    for (int st = 1; st <= kStations; ++st)
        EXPECT_EQ(loaded->stations[static_cast<size_t>(st)].idealCycleSeconds, 0.0f) << st;

    cfg->stations[3].idealCycleSeconds = 12.5f;
    cfg->stations[3].shiftSummary = true; // the neighbour at 540 is untouched
    ASSERT_TRUE(saveConfig(*cfg));
    const QByteArray file = read("vacfg.dat");
    ASSERT_EQ(file.size(), 117892);
    float onDisk = 0.0f;
    std::memcpy(&onDisk, file.constData() + 3 * 1772 + 528, sizeof onDisk);
    EXPECT_EQ(onDisk, 12.5f);
    EXPECT_EQ(file[3 * 1772 + 540], 1);
    for (int b = 532; b < 540; ++b)
        EXPECT_EQ(file[3 * 1772 + b], 0) << b;
    loadConfig(*loaded);
    EXPECT_EQ(loaded->stations[3].idealCycleSeconds, 12.5f);
    EXPECT_EQ(loaded->stations[4].idealCycleSeconds, 0.0f);
}

// A value the editor could not have written is no time of the machine: it
// reads as not set rather than as a bound that would invent a performance.
TEST_F(Records, IdealCycleTimeTheEditorCannotGiveReadsAsNotSet)
{
    struct Case {
        float stored;
        float loaded;
    };
    const Case cases[] = {
        {0.1f, 0.1f},
        {42.5f, 42.5f},
        {9999.9f, 9999.9f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {-3.0f, 0.0f},
        {1e-30f, 0.0f},   // below the editor's step of 0.1
        {10000.0f, 0.0f}, // above its range
        {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Case& k : cases) {
        setConfigDefaults(*cfg);
        cfg->stations[7].idealCycleSeconds = k.stored;
        write("vacfg.dat", bytesOf(cfg.get(), sizeof(BoardConfig)));
        auto loaded = zeroed<BoardConfig>();
        loadConfig(*loaded);
        EXPECT_EQ(loaded->stations[7].idealCycleSeconds, k.loaded) << k.stored;
    }
}

TEST_F(Records, DamagedCounterStampsReadAsNone)
{
    auto cnt = std::make_unique<BoardCounters>();
    std::memset(cnt.get(), 0, sizeof(BoardCounters));
    StationCounters& s = cnt->stations[2];
    s.lastCycleTime = std::numeric_limits<double>::quiet_NaN();
    s.workEndTime = -1e300;
    s.statusSince = 1e300;
    s.andonSince = encodeDateTime(2024, 3, 4, 10, 0, 0);
    s.events[1].time = std::numeric_limits<double>::infinity();
    s.averageCycleSeconds = std::numeric_limits<float>::quiet_NaN();
    write("database.dat", bytesOf(cnt.get(), sizeof(BoardCounters)));

    auto loaded = std::make_unique<BoardCounters>();
    ASSERT_TRUE(loadCounters(*loaded, encodeDateTime(2024, 3, 4, 11, 0, 0)));
    const StationCounters& l = loaded->stations[2];
    EXPECT_EQ(l.lastCycleTime, 0.0);
    EXPECT_EQ(l.workEndTime, 0.0);
    EXPECT_EQ(l.statusSince, 0.0);
    EXPECT_EQ(l.andonSince, encodeDateTime(2024, 3, 4, 10, 0, 0));
    EXPECT_EQ(l.events[1].time, 0.0);
    EXPECT_EQ(l.averageCycleSeconds, 0.0f);
}

TEST(Counting, CountersWrapInsteadOfOverflowing)
{
    int32_t c = std::numeric_limits<int32_t>::max();
    addWrapping(c, 1);
    EXPECT_EQ(c, std::numeric_limits<int32_t>::min());
    addWrapping(c, -1);
    EXPECT_EQ(c, std::numeric_limits<int32_t>::max());
}

} // namespace
