// The whole signal path with every thread of the board running at once: the
// concentrator emulator on a pseudo-terminal, the serial thread, the engine
// and polling threads, and this thread doing the display loop's work through
// the Board (ticks, confirmations, supervision, snapshots, saving). CI runs it
// under ThreadSanitizer.
#include "common/board_folder.h"

#include "board/board.h"
#include "tools/concentrator_emulator.h"
#include "records/record_files.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <thread>

namespace {
using namespace andon;
using namespace std::chrono;

class BoardThreads : public BoardFolder {};

// Runs the board's thread's events until `cond` holds; false after 10 s.
template <class Cond>
bool processUntil(Cond cond)
{
    const auto deadline = steady_clock::now() + seconds(10);
    while (!cond()) {
        if (steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST_F(BoardThreads, SignalPathWithAllThreadsRunning)
{
    // The board's own clock, not the test's set one: supervision counts real seconds.
    setClock(nullptr);
    EmulatorRunner conc(11);
    ASSERT_TRUE(conc.ok());
    write("rs_config.ini", "[rs]\r\nportmode=4\r\ndevice=" + QByteArray::fromStdString(conc.path()) + "\r\n");

    Board board(BoardOptions{.periodicSave = true, .confirmationTimer = false});
    board.loadConfiguration();
    board.loadShiftState();
    ASSERT_TRUE(board.loadCounters());
    {
        RecordsLock lk = board.lock();
        BoardState& st = board.state(lk);
        // Station 1 counts cycles on input 1; station 2's status follows input 2
        // (one input) and its help call input 3; station 3 sits on input 50.
        for (int s : {1, 2, 3}) {
            StationConfig& c = st.station(s);
            c.active = true;
            c.switchOnMessage = true;
        }
        st.station(1).cycleInput = 1;
        st.station(2).cycleInput = 4;
        st.station(2).statusMode = StatusMode::WorkInput;
        st.station(2).statusInputA = 2;
        st.station(2).andonMode = AndonMode::OneInput;
        st.station(2).andonInputA = 3;
        st.liveOf(2).status = StationStatus::PlannedStop;
        st.station(3).cycleInput = 50;
    }
    ASSERT_TRUE(board.openPort());
    board.startEngine();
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
            // The display loop: its tick, a confirmation, a copy to draw from.
            board.tick();
            board.confirm();
            const auto copy = board.snapshot();
            EXPECT_EQ(copy->station(1).cycleInput, 1);
            board.advanceShift();
        }
        if (step % 20 == 0)
            board.saveCounters();
        QCoreApplication::processEvents();
    }
    board.stop();

    // Requests went out about ten times a second and were answered.
    const EmulatorStats st = conc.stats();
    EXPECT_GE(st.requests, 15);
    EXPECT_GE(board.link().state().goodFrames(), 10);
    EXPECT_EQ(board.link().state().badFrames(), 0);
    EXPECT_FALSE(board.link().state().lost());
    EXPECT_TRUE(exists("database.dat"));

    RecordsLock lk = board.lock();
    const BoardState& s = board.state(lk);
    EXPECT_GE(s.countersOf(1).sets[0].cycles, 2);
    EXPECT_EQ(s.countersOf(3).sets[0].cycles, 1); // input 50 rose once
    EXPECT_EQ(s.liveOf(2).status, StationStatus::Work);
    EXPECT_EQ(s.liveOf(2).andon, AndonCall::Help);
    const EventKind k = s.countersOf(2).events[1].kind;
    EXPECT_TRUE(k == EventKind::StatusChange || k == EventKind::Andon);
}

// What the configuration windows' OK does, over and over while the engine
// passes every millisecond on its own thread: each apply changes the whole
// record under the records' lock, so no pass sees half of it (the race
// checker sees an apply made without the lock).
TEST_F(BoardThreads, ConfigurationAppliedWhileTheEngineRuns)
{
    setClock(nullptr); // the engine's passes are stamped on the real clock
    auto cfg = std::make_unique<BoardConfig>();
    setConfigDefaults(*cfg);
    cfg->stations[1].active = true;
    cfg->stations[1].cycleInput = 1;
    ASSERT_TRUE(saveConfig(*cfg));

    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false, .classicEngineLoop = true});
    board.loadConfiguration();
    board.loadShiftState();
    ASSERT_TRUE(board.loadCounters());
    board.startEngine();
    constexpr int kApplies = 100;
    for (int i = 1; i <= kApplies; ++i) {
        const int64_t passBefore = board.engineRunner().lastPassMs();
        QString error;
        ASSERT_TRUE(board.applyConfiguration(
            [i](BoardConfig& c) {
                StationConfig edited = c.stations[1];
                edited.cycleInput = static_cast<uint16_t>(1 + i % 2);
                edited.taktSeconds = i;
                edited.name.set(QStringLiteral("Prasa %1").arg(i));
                c.stations[1] = edited;
                c.stations[2].active = i % 2 == 0;
            },
            &error))
            << error.toStdString();
        // Let the engine pass over the new record before the next apply.
        const auto deadline = steady_clock::now() + seconds(10);
        while (board.engineRunner().lastPassMs() == passBefore && steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_NE(board.engineRunner().lastPassMs(), passBefore) << "the engine stopped passing";
    }
    board.stop();

    auto stored = std::make_unique<BoardConfig>();
    EXPECT_EQ(loadConfig(*stored).state, ConfigFileState::Stored);
    RecordsLock lk = board.lock();
    const BoardState& live = board.state(lk);
    for (const BoardConfig* c : {&live.config, static_cast<const BoardConfig*>(stored.get())}) {
        EXPECT_EQ(c->stations[1].taktSeconds, kApplies);
        EXPECT_EQ(c->stations[1].name.get(), QStringLiteral("Prasa %1").arg(kApplies));
        EXPECT_EQ(c->stations[1].cycleInput, 1);
        EXPECT_TRUE(c->stations[2].active);
    }
}

// What the wall shows changes between the board's ticks: a confirmation
// announces it from the board's own thread at once, a cycle counted on the
// engine thread reaches the board's thread as one queued announcement. The
// blink phase stays the tick's; nothing shown already is announced again.
TEST_F(BoardThreads, ChangesAreAnnouncedAtOnceBetweenTicks)
{
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false, .tickTimer = false});
    QSignalSpy ticked(&board, &Board::ticked);
    QSignalSpy changed(&board, &Board::changed);
    ASSERT_TRUE(board.start());
    {
        RecordsLock lk = board.lock();
        BoardState& st = board.state(lk);
        for (int s : {1, 2}) {
            StationConfig& c = st.station(s);
            c.active = true;
            c.statusMode = StatusMode::WorkInput;
            c.statusInputA = static_cast<uint16_t>(10 + s);
            st.liveOf(s).status = StationStatus::PlannedStop;
        }
        st.station(1).cycleInput = 1;
        st.station(1).switchOnMessage = true;
    }
    auto tick = [&] {
        clock.advanceMs(500);
        board.runTick();
    };
    tick();
    tick();
    ASSERT_EQ(ticked.count(), 2);
    const bool blink = ticked.last().at(0).value<BoardTick>().blinkOn;
    const uint64_t tickNumber = ticked.last().at(0).value<BoardTick>().number;
    EXPECT_EQ(changed.count(), 0);

    // Two stations' status inputs: one confirmation confirms both, one announcement.
    board.setSimulatedInput(11, true);
    board.setSimulatedInput(12, true);
    ASSERT_TRUE(processUntil([&] {
        RecordsLock lk = board.lock();
        return board.engine().pendingStatus()[1].pending && board.engine().pendingStatus()[2].pending;
    }));
    board.confirm();
    EXPECT_EQ(changed.count(), 0); // the first confirmation tick confirms nothing yet
    board.confirm();
    ASSERT_EQ(changed.count(), 1);
    BoardTick change = changed.last().at(0).value<BoardTick>();
    ASSERT_TRUE(change.state);
    EXPECT_TRUE(change.betweenTicks);
    EXPECT_EQ(change.blinkOn, blink);
    EXPECT_EQ(change.number, tickNumber);
    EXPECT_DOUBLE_EQ(change.now, currentTime());
    EXPECT_EQ(change.state->liveOf(1).status, StationStatus::Work);
    EXPECT_EQ(change.state->liveOf(2).status, StationStatus::Work);
    EXPECT_EQ(ticked.count(), 2);

    // A cycle counted on the engine thread: announced through the board's own
    // thread, the cycle and its switch-on event in one snapshot.
    board.setSimulatedInput(1, true);
    ASSERT_TRUE(processUntil([&] { return changed.count() >= 2; }));
    change = changed.at(1).at(0).value<BoardTick>();
    EXPECT_EQ(change.state->countersOf(1).set(CounterSet::Shift).cycles, 1);
    EXPECT_EQ(change.state->countersOf(1).events[1].kind, EventKind::SwitchOn);
    EXPECT_TRUE(change.state->live.stationCycleOn[1]);
    EXPECT_EQ(change.blinkOn, blink);

    // Shown by an announcement or a tick: never announced again.
    const int announced = static_cast<int>(changed.count());
    board.confirm();
    tick();
    board.confirm();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), announced);
    EXPECT_EQ(ticked.count(), 3);
    EXPECT_NE(ticked.last().at(0).value<BoardTick>().blinkOn, blink);

    // A stopped board announces nothing.
    board.stop();
    {
        RecordsLock lk = board.lock();
        ++board.state(lk).live.shownChanges;
    }
    board.confirm();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), announced);
}

} // namespace
