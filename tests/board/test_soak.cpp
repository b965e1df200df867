// A soak of the whole board over the concentrator emulator in real time:
// twelve stations, cycles at ten times a real line's rate, status changes,
// and the faults a shop floor brings (bad checksums, split frames, bursts,
// silences shorter and longer than the watchdog, the device vanishing and
// returning). At the end every count must agree exactly with what the script
// did, every second must sit in one category, and the files must be whole.
//
// ANDON_SOAK_SECONDS sets the least length (the README's figures: 1800);
// the default is about two minutes for CI, less under the race checker,
// which slows every thread.
#include "common/board_folder.h"

#include "board/board.h"
#include "tools/concentrator_emulator.h"
#include "records/record_files.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ANDON_SOAK_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define ANDON_SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ANDON_SOAK_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ANDON_SOAK_ASAN 1
#endif

namespace {
using namespace andon;
using namespace std::chrono;
using Clock = steady_clock;

constexpr int kCounted = 8;          // stations 1..8 always work
constexpr int kFirstStatus = 9;      // stations 9..12 follow a status input
constexpr int kStatusInputBase = 20; // station s: status input 20 + s
constexpr int kLoggedStations = 4;   // stations 1..4 log every switch-on and -off

int soakSeconds()
{
    if (const char* e = std::getenv("ANDON_SOAK_SECONDS")) {
        const int v = std::atoi(e);
        if (v > 0)
            return v;
    }
    // At least this long, and at least one fault of each kind (about 75 s).
#if defined(ANDON_SOAK_TSAN)
    return 45;
#else
    return 90;
#endif
}

// Resident memory of this process in kB.
long rssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct StationScript {
    bool cycleOn = false;
    Clock::time_point next{};
    int64_t pulses = 0;
    // Status stations only.
    bool statusOn = false;
    bool statusPending = false; // set on the input, not yet confirmed by the board
    Clock::time_point statusNext{};
    int64_t statusChanges = 0;
};

class BoardSoak : public BoardFolder {
protected:
    void TearDown() override
    {
        emu.reset();
        BoardFolder::TearDown();
    }

    QString linkPath() const { return path("ttyCONC"); }

    // A fresh emulator at the link path, with the inputs and the standing
    // faults the script has set; stats of the old one are kept.
    bool plugIn()
    {
        emu = std::make_unique<EmulatorRunner>(static_cast<uint32_t>(100 + plugs));
        if (!emu->ok())
            return false;
        for (int s = kFirstStatus; s <= kStations; ++s)
            emu->set(kStatusInputBase + s, script[static_cast<size_t>(s)].statusOn);
        emu->command("corrupt 5"); // a bad checksum every fifth frame, always
        emu->command(split ? "split on" : "split off");
        ++plugs;
        QFile::remove(linkPath());
        return ::symlink(emu->path().c_str(), linkPath().toLocal8Bit().constData()) == 0;
    }
    void unplug()
    {
        keepStats();
        emu.reset();
        QFile::remove(linkPath()); // the device node goes with the adapter
    }
    void keepStats()
    {
        const EmulatorStats s = emu->stats();
        total.requests += s.requests;
        total.answered += s.answered;
        total.corrupted += s.corrupted;
        total.silenced += s.silenced;
        total.burst += s.burst;
    }

    // One 50 ms round of the display loop: the timer's events, and every
    // 500 ms the tick and the shift step, as the main window does them.
    void round()
    {
        std::this_thread::sleep_for(milliseconds(50));
        QCoreApplication::processEvents();
        const auto now = Clock::now();
        if (now >= nextTick) {
            board->tick();
            board->advanceShift();
            nextTick += milliseconds(500);
        }
        if (rssEarly < 0 && now - started >= rssAt)
            rssEarly = rssKb();
    }

    // The script's step: pulses on every station, status changes on 9..12.
    // With `wind` set no new pulse or status change starts, so the inputs
    // come to rest.
    void scriptStep(bool wind)
    {
        const auto now = Clock::now();
        PerStation<StationStatus> status{};
        {
            RecordsLock lk = board->lock();
            for (int s = 1; s <= kStations; ++s)
                status[static_cast<size_t>(s)] = board->state(lk).liveOf(s).status;
        }
        for (int s = 1; s <= kStations; ++s) {
            StationScript& t = script[static_cast<size_t>(s)];
            const bool hasStatus = s >= kFirstStatus;
            if (hasStatus && t.statusPending) {
                const auto want = t.statusOn ? StationStatus::Work : StationStatus::PlannedStop;
                if (status[static_cast<size_t>(s)] == want) {
                    t.statusPending = false;
                    t.next = now + milliseconds(400);
                }
                continue;
            }
            if (now < t.next)
                continue;
            if (t.cycleOn) {
                emu->set(s, false);
                t.cycleOn = false;
                t.next = now + milliseconds(400 + static_cast<int>(rng() % 800));
                continue;
            }
            if (wind)
                continue;
            if (hasStatus && now >= t.statusNext) {
                // The cycle input has been off long enough: the board counts
                // a cycle only in work, so the status never changes mid-pulse.
                t.statusOn = !t.statusOn;
                t.statusPending = true;
                ++t.statusChanges;
                emu->set(kStatusInputBase + s, t.statusOn);
                t.statusNext = now + milliseconds(5000 + static_cast<int>(rng() % 5000));
                continue;
            }
            if (hasStatus && !t.statusOn) {
                t.next = now + milliseconds(200);
                continue;
            }
            // Logged stations run slower so that their event lists hold a
            // whole long run.
            const int slow = s <= kLoggedStations ? 1500 : 0;
            emu->set(s, true);
            t.cycleOn = true;
            ++t.pulses;
            t.next = now + milliseconds(400 + slow + static_cast<int>(rng() % 400));
        }
    }

    bool atRest() const
    {
        for (int s = 1; s <= kStations; ++s) {
            const StationScript& t = script[static_cast<size_t>(s)];
            if (t.cycleOn || t.statusPending || Clock::now() < t.next)
                return false;
        }
        return true;
    }

    // The board sees exactly the inputs the script has set.
    bool boardSeesScript()
    {
        RecordsLock lk = board->lock();
        const LiveState& live = board->state(lk).live;
        for (int s = 1; s <= kStations; ++s) {
            const StationScript& t = script[static_cast<size_t>(s)];
            if (live.inputDebounced[static_cast<size_t>(s)] != t.cycleOn)
                return false;
            if (s >= kFirstStatus && live.inputDebounced[static_cast<size_t>(kStatusInputBase + s)] != t.statusOn)
                return false;
        }
        return true;
    }

    bool linkHealthy() { return board->link().isOpen() && !board->link().state().lost(); }

    // Rounds until cond holds, at most `bound`.
    bool runUntil(const std::function<bool()>& cond, Clock::duration bound, bool wind = true)
    {
        const auto end = Clock::now() + bound;
        while (Clock::now() < end) {
            scriptStep(wind);
            if (cond())
                return true;
            round();
        }
        return cond();
    }

    void runFor(Clock::duration d)
    {
        const auto end = Clock::now() + d;
        auto nextBurst = Clock::now() + seconds(2);
        while (Clock::now() < end) {
            scriptStep(false);
            // Not while frames are split: the emulator writes a burst from
            // this thread between the two halves of an answer, bytes no
            // device sends, and one such mix in 256 passes the XOR checksum
            // with garbage inputs.
            if (!split && Clock::now() >= nextBurst) {
                emu->command("burst 3"); // three unasked frames at once
                ++bursts;
                nextBurst += seconds(2);
            }
            round();
        }
    }

    // Inputs at rest and seen by the board: a fault may begin.
    void quiesce()
    {
        ASSERT_TRUE(runUntil([&] { return atRest() && boardSeesScript(); }, seconds(20)))
            << "the inputs did not come to rest on the board";
    }
    // After a fault: the link carries fresh frames again and the board sees the script.
    void recover(const char* what)
    {
        const int64_t good = board->link().state().goodFrames();
        ASSERT_TRUE(runUntil(
            [&] { return linkHealthy() && board->link().state().goodFrames() >= good + 5 && boardSeesScript(); },
            seconds(40)))
            << "no recovery after " << what;
    }

    std::unique_ptr<EmulatorRunner> emu;
    std::unique_ptr<Board> board;
    PerStation<StationScript> script{};
    EmulatorStats total;
    std::mt19937 rng{20240304};
    int plugs = 0;
    bool split = false;
    int64_t bursts = 0, splitPhases = 0, shortSilences = 0, longSilences = 0, vanishes = 0;
    Clock::time_point started{}, nextTick{};
    Clock::duration rssAt{};
    long rssEarly = -1;
};

TEST_F(BoardSoak, ScriptedShiftWithFaultsAccountsForEverything)
{
    setClock(nullptr); // real seconds: supervision, the watchdog and the engine's steps count them
    const int duration = soakSeconds();
    rssAt = seconds(duration > 300 ? 60 : 30); // after start-up has settled
    write("rs_config.ini", "[rs]\r\nportmode=4\r\ndevice=" + linkPath().toUtf8() + "\r\n");
    ASSERT_TRUE(plugIn());

    board = std::make_unique<Board>(BoardOptions{.periodicSave = true, .confirmationTimer = true});
    board->loadConfiguration();
    board->loadShiftState();
    ASSERT_TRUE(board->loadCounters());
    {
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        for (int s = 1; s <= kStations; ++s) {
            StationConfig& c = st.station(s);
            c.active = true;
            c.mode = StationMode::Machine;
            c.cycleInput = static_cast<uint16_t>(s);
            c.onDelaySeconds = 0;
            c.offDelaySeconds = 0;
            c.blockSeconds = 0;
            c.statusMode = StatusMode::AlwaysWork;
            c.switchOnMessage = s <= kLoggedStations;
            c.switchOffMessage = s <= kLoggedStations;
            st.liveOf(s).status = StationStatus::Work;
        }
        for (int s = kFirstStatus; s <= kStations; ++s) {
            st.station(s).statusMode = StatusMode::WorkInput;
            st.station(s).statusInputA = static_cast<uint16_t>(kStatusInputBase + s);
            st.liveOf(s).status = StationStatus::PlannedStop;
        }
    }
    ASSERT_TRUE(board->openPort());
    board->logRestart();
    const double t0 = currentTime();
    board->startEngine();
    started = Clock::now();
    nextTick = started + milliseconds(500);
    for (int s = kFirstStatus; s <= kStations; ++s)
        script[static_cast<size_t>(s)].statusNext = started + milliseconds(300 * s);

    // Healthy stretches with pulses, each followed by one fault with the
    // inputs at rest; every kind of fault comes at least once.
    const auto healthy = seconds(duration > 300 ? 20 : 10);
    int fault = 0;
    while (Clock::now() - started < seconds(duration) || fault < 3) {
        split = (fault % 2) == 1; // frames cut in two on every other stretch
        splitPhases += split ? 1 : 0;
        emu->command(split ? "split on" : "split off");
        runFor(healthy);
        quiesce();
        if (HasFatalFailure())
            return;
        switch (fault % 3) {
        case 0: { // the adapter pulled and put back
            unplug();
            ++vanishes;
            ASSERT_TRUE(runUntil([&] { return !board->link().isOpen(); }, seconds(20)))
                << "the board did not notice the device had gone";
            runUntil([] { return false; }, seconds(4)); // gone for a while, inputs at rest
            ASSERT_TRUE(plugIn());
            recover("the device came back");
            break;
        }
        case 1: // longer than the 10 s watchdog: the link is lost and comes back
            emu->command("silence 13");
            ++longSilences;
            ASSERT_TRUE(runUntil([&] { return board->link().state().lost(); }, seconds(20)))
                << "a 13 s silence did not lose the link";
            recover("a long silence");
            break;
        default: // shorter than the watchdog: the link is never lost
            emu->command("silence 4");
            ++shortSilences;
            ASSERT_TRUE(runUntil([&] { return board->link().state().lost(); }, seconds(4)) == false)
                << "a 4 s silence lost the link";
            recover("a short silence");
            break;
        }
        if (HasFatalFailure())
            return;
        ++fault;
    }
    runFor(healthy);
    quiesce();
    if (HasFatalFailure())
        return;
    // The last edges are through the engine; what is counted now is final.
    const long rssLate = rssKb();
    board->stop();
    const double t1 = currentTime();
    const double ranSeconds = (t1 - t0) * 86400.0;
    // Whole seconds the board's clock stepped through between start and stop.
    const int64_t clockSeconds =
        static_cast<int64_t>(std::floor(t1 * 86400.0 + 1e-4)) - static_cast<int64_t>(std::floor(t0 * 86400.0 + 1e-4));
    keepStats();

    auto snap = board->snapshot();
    const BoardState& st = *snap;

    int64_t cycles = 0, events = 0, discrepancies = 0;
    for (int s = 1; s <= kStations; ++s) {
        SCOPED_TRACE("station " + std::to_string(s));
        const StationScript& t = script[static_cast<size_t>(s)];
        const StationCounters& cnt = st.countersOf(s);

        // Every pulse the emulator gave is one counted cycle, no more.
        const int64_t counted = cnt.sets[0].cycles;
        EXPECT_EQ(counted, t.pulses);
        discrepancies += counted != t.pulses;
        cycles += counted;

        // Every second of the run sits in exactly one category.
        int64_t secs = 0;
        for (int c = 0; c < 8; ++c)
            secs += cnt.sets[0].secondsIn[c];
        // One step for each second the clock entered while the engine ran,
        // and one on its first pass; ±1 for where start and stop fell.
        EXPECT_NEAR(static_cast<double>(secs), static_cast<double>(clockSeconds + 1), 1.0)
            << "seconds accounted vs whole seconds of the board's clock";
        discrepancies += std::abs(secs - (clockSeconds + 1)) > 1;

        // The event log: newest first, never out of order; one entry per
        // switch-on, switch-off and confirmed status change, none lost, none doubled.
        int64_t on = 0, off = 0, changes = 0, inList = 0;
        double newer = 1e300, newerOn = 1e300;
        for (int i = 1; i <= kEvents; ++i) {
            const EventEntry& e = cnt.events[i];
            if (e.kind == EventKind::Empty)
                break;
            ++inList;
            EXPECT_LE(e.time, newer) << "event " << i << " is newer than the one before it";
            newer = e.time;
            if (e.time < t0)
                continue;
            switch (e.kind) {
            case EventKind::SwitchOn:
                ++on;
                EXPECT_LT(e.time, newerOn) << "two switch-ons at one time, event " << i;
                newerOn = e.time;
                break;
            case EventKind::SwitchOff: ++off; break;
            case EventKind::StatusChange: ++changes; break;
            default: break;
            }
        }
        ASSERT_LT(inList, kEvents) << "the event list wrapped; the run is too long for this station's rate";
        events += inList;
        const int64_t wantOn = s <= kLoggedStations ? t.pulses : 0;
        EXPECT_EQ(on, wantOn);
        EXPECT_EQ(off, wantOn);
        EXPECT_EQ(changes, t.statusChanges);
        discrepancies += (on != wantOn) + (off != wantOn) + (changes != t.statusChanges);
    }

    // The files: both whole, identical, and loading gives back what the board had.
    const QByteArray main = read("database.dat");
    const QByteArray backup = read("_database.dat");
    EXPECT_EQ(main.size(), 322504);
    EXPECT_EQ(backup.size(), 322504);
    EXPECT_TRUE(main == backup);
    auto loaded = std::make_unique<BoardCounters>();
    ASSERT_TRUE(loadCounters(*loaded, currentTime()));
    for (int s = 1; s <= kStations; ++s)
        EXPECT_EQ(std::memcmp(&loaded->stations[static_cast<size_t>(s)], &st.countersOf(s), sizeof(StationCounters)), 0)
            << "station " << s << " on disk differs from the board";
    EXPECT_EQ(board->saveFailures(), 0);

    const long growthKb = rssLate - rssEarly;
#if !defined(ANDON_SOAK_ASAN) && !defined(ANDON_SOAK_TSAN)
    // The sanitizers hold freed memory back on purpose; only a plain build says
    // anything about growth.
    EXPECT_GE(rssEarly, 0);
    EXPECT_LT(growthKb, 8 * 1024) << "RSS " << rssEarly << " kB early, " << rssLate << " kB at the end";
#endif

    // Frames spoilt or added, stretches of split frames, silences, vanishes.
    const int64_t faults = total.corrupted + total.burst + splitPhases + shortSilences + longSilences + vanishes;
    std::printf("soak: %.0f s run, %lld cycles, %lld events in the logs, %lld requests, %lld answered\n"
                "soak: faults %lld: %lld bad checksums, %lld requests silenced (%lld short + %lld long silences),"
                " %lld burst frames (%lld bursts), %lld split stretches, %lld vanishes\n"
                "soak: discrepancies %lld; RSS %ld kB after %lld s, %ld kB at the end (growth %ld kB)\n",
                ranSeconds, static_cast<long long>(cycles), static_cast<long long>(events),
                static_cast<long long>(total.requests), static_cast<long long>(total.answered),
                static_cast<long long>(faults), static_cast<long long>(total.corrupted),
                static_cast<long long>(total.silenced), static_cast<long long>(shortSilences),
                static_cast<long long>(longSilences), static_cast<long long>(total.burst),
                static_cast<long long>(bursts), static_cast<long long>(splitPhases), static_cast<long long>(vanishes),
                static_cast<long long>(discrepancies), rssEarly,
                static_cast<long long>(duration_cast<seconds>(rssAt).count()), rssLate, growthKb);
    EXPECT_EQ(discrepancies, 0);
}

} // namespace
