// The store following a real Board on a set clock: what the board logs,
// closes and changes reaches the history; a start catches up what a run
// left unwritten; a shift that ended while the board was off is written
// closed late, and once however often a start closes it again.
#include "common/board_folder.h"
#include "common/numbered_events.h"

#include "board/board.h"
#include "history/history_store.h"
#include "records/record_files.h"

#include <QDir>
#include <QSignalSpy>

#include <map>
#include <memory>

namespace {

using namespace andon;

class HistoryFeed : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        write("data_pkzr.dat", "[ZR]\r\noldzm=1\r\noldmc=3\r\n");
        clock.set(encodeDateTime(2024, 3, 4, 13, 57, 50, 200));
    }
    std::unique_ptr<Board> makeBoard()
    {
        BoardOptions o;
        o.tickTimer = false;
        o.periodicSave = false;
        return std::make_unique<Board>(o);
    }
    void tick(Board& b, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.advanceMs(500);
            b.runTick();
        }
    }
    static void configure(Board& b)
    {
        ASSERT_TRUE(b.applyConfiguration([](BoardConfig& c) {
            for (int s : {1, 2}) {
                c.stations[static_cast<size_t>(s)].active = true;
                c.stations[static_cast<size_t>(s)].name.set(QStringLiteral("Wtryskarka %1").arg(s));
                c.stations[static_cast<size_t>(s)].shiftSummary = true;
            }
        }));
    }
    static void logSome(Board& b, int count)
    {
        RecordsLock lk = b.lock();
        for (int i = 0; i < count; ++i)
            b.events().add(lk, 1 + i % 2, i % 2 ? EventKind::Andon : EventKind::StatusChange, i % 3);
    }
    // Every numbered entry of the saved counters, by (station, seq): time and kind.
    std::map<test::EventKey, std::pair<double, EventKind>> savedEvents() const
    {
        std::map<test::EventKey, std::pair<double, EventKind>> out;
        for (const auto& [key, entry] : test::numberedEvents(path("database.dat")))
            out[key] = {entry.time, entry.kind};
        return out;
    }
    std::map<std::pair<int, uint32_t>, std::pair<double, EventKind>> historyEvents(const HistoryStore& store) const
    {
        std::map<std::pair<int, uint32_t>, std::pair<double, EventKind>> out;
        HistoryEventQuery q{0, 0.0, 1e6, std::nullopt, 500, {}};
        for (;;) {
            const auto page = store.events(q);
            EXPECT_TRUE(page);
            if (!page)
                break;
            for (const HistoryEvent& e : page->events) {
                EXPECT_FALSE(e.text.isEmpty());
                EXPECT_TRUE(out.emplace(std::pair{e.station, e.seq}, std::pair{e.time, e.kind}).second);
            }
            if (page->nextCursor.isEmpty())
                break;
            q.after = page->nextCursor;
        }
        return out;
    }
    // A board followed by a store, started and ticked.
    struct Followed {
        std::unique_ptr<Board> board;
        std::unique_ptr<HistoryStore> store;
        std::unique_ptr<QSignalSpy> written;
    };
    Followed startFollowed(int ticks = 2)
    {
        Followed f{makeBoard(), std::make_unique<HistoryStore>(dir.path()), nullptr};
        f.store->follow(*f.board);
        f.written = std::make_unique<QSignalSpy>(f.store.get(), &HistoryStore::shiftWritten);
        EXPECT_TRUE(f.board->start());
        tick(*f.board, ticks);
        if (ticks > 0) {
            EXPECT_TRUE(f.store->flush());
        }
        return f;
    }
    template <typename Events>
    static void expectAllIn(const Events& history, const Events& saved)
    {
        for (const auto& [key, value] : saved)
            EXPECT_EQ(history.count(key), 1u) << key.first << "/" << key.second;
    }
    // The files a save leaves, kept and put back: a run killed before its saves.
    std::map<QString, QByteArray> keepFiles() const
    {
        std::map<QString, QByteArray> kept;
        for (const QString& name :
             {kCountersFile, kCountersBackupFile, kEventNumbersFile, QStringLiteral("data_pkzr.dat"), kConfigFile})
            kept[name] = read(name.toLatin1().constData());
        return kept;
    }
    void putBack(const std::map<QString, QByteArray>& kept) const
    {
        for (const auto& [name, bytes] : kept)
            write(name.toLatin1().constData(), bytes);
    }
};

TEST_F(HistoryFeed, EventsHoursConfigurationAndShiftCardsOfARun)
{
    Followed run = startFollowed(0);
    Board* board = run.board.get();
    HistoryStore& store = *run.store;
    QSignalSpy& written = *run.written;
    configure(*board);
    logSome(*board, 9);
    tick(*board, 2 * 12); // 13:58:02: the hour's bar closes
    logSome(*board, 4);
    {
        RecordsLock lk = board->lock();
        CounterSetRecord& shift = board->state(lk).countersOf(1).set(CounterSet::Shift);
        shift.secondsIn[index(TimeCategory::Work)] = 25000;
        shift.secondsIn[index(TimeCategory::Failure)] = 1800;
    }
    tick(*board, 2 * 120); // 14:00:02: the shift change

    ASSERT_TRUE(store.flush());
    // Every event the log numbered, the shift summaries included.
    board->stop();
    ASSERT_TRUE(store.flush());
    const auto saved = savedEvents();
    EXPECT_EQ(historyEvents(store), saved);
    int summaries = 0;
    for (const auto& [key, value] : saved)
        summaries += value.second == EventKind::ShiftSummary;
    EXPECT_EQ(summaries, 2);

    const double day = encodeDate(2024, 3, 4);
    const auto hours = store.hours(0, day, day + 1);
    ASSERT_TRUE(hours);
    ASSERT_EQ(hours->size(), 2u); // the active stations only
    EXPECT_EQ((*hours)[0].station, 1);
    EXPECT_DOUBLE_EQ((*hours)[0].hourStart, day + 13.0 / 24);

    const auto changes = store.configChanges(0, day + 1);
    ASSERT_TRUE(changes);
    std::vector<QString> fields;
    for (const HistoryConfigChange& c : *changes)
        if (c.station == 1)
            fields.push_back(c.field);
    EXPECT_EQ(fields, (std::vector<QString>{"active", "name", "shiftSummary"}));
    EXPECT_EQ(changes->at(1).newValue, QStringLiteral("Wtryskarka 1"));

    const auto cards = store.shifts(0, QDate(2024, 3, 4), QDate(2024, 3, 4));
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->size(), 2u);
    const HistoryShiftCard& c = (*cards)[0];
    EXPECT_EQ(c.station, 1);
    EXPECT_EQ(c.stationName, QStringLiteral("Wtryskarka 1"));
    EXPECT_EQ(c.shiftNumber, 1);
    EXPECT_DOUBLE_EQ(c.start, day + 6.0 / 24);
    EXPECT_DOUBLE_EQ(c.end, day + 14.0 / 24);
    EXPECT_FALSE(c.closedLate);
    // The seconds the shift ended with, not the cleared set's.
    EXPECT_GE(c.secondsIn[index(TimeCategory::Work)], 25000);
    EXPECT_GE(c.secondsIn[index(TimeCategory::Failure)], 1800);
    while (written.count() < 1)
        ASSERT_TRUE(written.wait(5000));
    EXPECT_EQ(written.at(0).at(0).toDate(), QDate(2024, 3, 4));
    EXPECT_EQ(written.at(0).at(1).toInt(), 1);
}

TEST_F(HistoryFeed, StartCatchesUpAndClosesLateOnceAfterAKill)
{
    // Two runs with no history at all: what they saved must still reach it.
    // Each start skips numbers, and the second skip leaves the first run's
    // entries without a number from the next start on.
    for (int run = 0; run < 2; ++run) {
        auto board = makeBoard();
        ASSERT_TRUE(board->start());
        configure(*board);
        logSome(*board, 25);
        tick(*board, 4);
        board->stop();
    }
    const auto savedBefore = savedEvents();
    ASSERT_GE(savedBefore.size(), 50u);

    // The board was off across the 14:00 change.
    clock.set(encodeDateTime(2024, 3, 4, 15, 30, 0));
    const auto kept = keepFiles();
    {
        Followed run = startFollowed();
        expectAllIn(historyEvents(*run.store), savedBefore);
        const auto cards = run.store->shifts(0, QDate(2024, 3, 4), QDate(2024, 3, 4));
        ASSERT_TRUE(cards);
        ASSERT_EQ(cards->size(), 2u);
        EXPECT_TRUE((*cards)[0].closedLate);
        EXPECT_EQ((*cards)[0].shiftNumber, 1);
        while (run.written->count() < 1)
            ASSERT_TRUE(run.written->wait(5000));
        run.board->stop();
    }

    // Killed after the history's write, before any save: the next start
    // closes the same shift again, and the history keeps one card each.
    putBack(kept);
    clock.set(encodeDateTime(2024, 3, 4, 15, 40, 0));
    Followed run = startFollowed();
    const auto cards = run.store->shifts(0, QDate(2024, 3, 1), QDate(2024, 3, 9));
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->size(), 2u);
    while (run.written->count() < 1)
        ASSERT_TRUE(run.written->wait(5000)); // the report may be made again
    run.board->stop();
    ASSERT_TRUE(run.store->flush());
    expectAllIn(historyEvents(*run.store), savedEvents());
}

TEST_F(HistoryFeed, AHistoryThatWorksAgainGetsWhatItMissedInTheSameRun)
{
    // A directory where the file belongs: nothing can be written.
    ASSERT_TRUE(QDir().mkpath(path("history.sqlite")));
    Followed run = startFollowed(0);
    Board* board = run.board.get();
    HistoryStore& store = *run.store;
    QSignalSpy& written = *run.written;
    configure(*board);
    logSome(*board, 7);
    tick(*board, 2 * 135); // 14:00:07, past the shift change
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.health().usable);
    EXPECT_EQ(written.count(), 0);

    ASSERT_TRUE(QDir(path("history.sqlite")).removeRecursively());
    logSome(*board, 1); // the next batch finds the file usable
    tick(*board, 2);
    ASSERT_TRUE(store.flush());
    tick(*board, 2); // the log handed over again
    ASSERT_TRUE(store.flush());
    board->stop();
    ASSERT_TRUE(store.flush());
    ASSERT_GE(savedEvents().size(), 8u);
    expectAllIn(historyEvents(store), savedEvents());
    const auto cards = store.shifts(0, QDate(2024, 3, 4), QDate(2024, 3, 4));
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->size(), 2u);
    while (written.count() < 1)
        ASSERT_TRUE(written.wait(5000));
}

} // namespace
