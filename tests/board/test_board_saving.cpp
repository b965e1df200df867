// Saving the counters off the display thread: the writer on its own (order,
// replacing a waiting copy, failures, the end), then the Board with real
// files (the periodic save from the tick, saves in a row, stop, a write that
// fails).
#include "common/board_folder.h"

#include "board/board.h"
#include "board/counters_writer.h"
#include "records/record_files.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
using namespace andon;
using namespace std::chrono_literals;

// Which copy a record is: station 1's first cycle counter.
int markerOf(const BoardCounters& c) { return c.stations[1].sets[0].cycles; }

std::unique_ptr<BoardCounters> copyMarked(int marker)
{
    auto c = std::make_unique<BoardCounters>();
    std::memset(c.get(), 0, sizeof(BoardCounters));
    c->stations[1].sets[0].cycles = marker;
    return c;
}

// A write function that notes what it wrote and on which thread; it can be
// held at its start to let copies pile up behind it. Waits are bounded so a
// fault shows as a failed check, not a hung test.
class FakeDisk {
public:
    CountersWriter::WriteFunction function()
    {
        return [this](const BoardCounters& c) {
            const int marker = markerOf(c);
            std::unique_lock lk(m_);
            ++started_;
            maxInside_ = std::max(maxInside_, ++inside_);
            cv_.notify_all();
            cv_.wait_for(lk, 10s, [this] { return !held_; });
            written_.push_back(marker);
            threads_.push_back(std::this_thread::get_id());
            --inside_;
            if (throwing_.count(marker))
                throw std::runtime_error("disk gone");
            return failing_.count(marker) == 0;
        };
    }
    // clang-format off
    void hold() { set([this] { held_ = true; }); }
    void release() { set([this] { held_ = false; }); }
    void failOn(int marker) { set([&] { failing_.insert(marker); }); }
    void throwOn(int marker) { set([&] { throwing_.insert(marker); }); }
    // clang-format on
    bool waitStarted(int n)
    {
        std::unique_lock lk(m_);
        return cv_.wait_for(lk, 10s, [&] { return started_ >= n; });
    }
    std::vector<int> written() const { return get(written_); }
    std::vector<std::thread::id> threads() const { return get(threads_); }
    int maxInside() const { return get(maxInside_); }

private:
    template <class F>
    void set(F f)
    {
        std::lock_guard lk(m_);
        f();
        cv_.notify_all();
    }
    template <class T>
    T get(const T& v) const
    {
        std::lock_guard lk(m_);
        return v;
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    int started_ = 0;
    int inside_ = 0;
    int maxInside_ = 0;
    std::set<int> failing_;
    std::set<int> throwing_;
    std::vector<int> written_;
    std::vector<std::thread::id> threads_;
};

TEST(CountersWriter, WritesInOrderOneAtATimeAndTheNewestWaitingCopyWins)
{
    FakeDisk disk;
    CountersWriter writer(disk.function());
    disk.hold();
    writer.submit(copyMarked(1));
    ASSERT_TRUE(disk.waitStarted(1));
    writer.submit(copyMarked(2)); // waits behind 1 ...
    writer.submit(copyMarked(3)); // ... and is replaced by 3
    disk.release();
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(disk.written(), (std::vector<int>{1, 3}));
    EXPECT_EQ(disk.maxInside(), 1);
    for (std::thread::id id : disk.threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(CountersWriter, EndingWritesWhatIsStillWaiting)
{
    FakeDisk disk;
    std::thread later;
    {
        CountersWriter writer(disk.function());
        disk.hold();
        writer.submit(copyMarked(1));
        ASSERT_TRUE(disk.waitStarted(1));
        writer.submit(copyMarked(2));
        // Let the disk go only once the writer is being taken down.
        later = std::thread([&] {
            std::this_thread::sleep_for(100ms);
            disk.release();
        });
    }
    later.join();
    EXPECT_EQ(disk.written(), (std::vector<int>{1, 2}));
}

struct FailureCase {
    const char* name;
    bool throws;
};

class CountersWriterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CountersWriterFailure, IsReportedUntilANewerCopyIsWritten)
{
    const FailureCase& c = GetParam();
    FakeDisk disk;
    if (c.throws)
        disk.throwOn(1);
    else
        disk.failOn(1);
    CountersWriter writer(disk.function());

    writer.submit(copyMarked(1));
    EXPECT_FALSE(writer.flush());
    EXPECT_FALSE(writer.lastOk());
    EXPECT_EQ(writer.failures(), 1);

    writer.submit(copyMarked(2));
    EXPECT_TRUE(writer.flush());
    EXPECT_TRUE(writer.lastOk());
    EXPECT_EQ(writer.failures(), 1); // the history stays

    EXPECT_EQ(disk.written(), (std::vector<int>{1, 2}));
    for (std::thread::id id : disk.threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Cases, CountersWriterFailure,
                         ::testing::Values(FailureCase{"ReturnsFalse", false}, FailureCase{"Throws", true}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- the Board, with the two counters files in a temporary program folder ----

void mark(Board& board, int marker)
{
    RecordsLock lk = board.lock();
    board.state(lk).countersOf(1).sets[0].cycles = marker;
}

QByteArray countersBytes(Board& board)
{
    RecordsLock lk = board.lock();
    return bytesOf(&board.state(lk).counters, sizeof(BoardCounters));
}

class BoardSaving : public BoardFolder {
protected:
    static BoardOptions options() { return BoardOptions{.periodicSave = false, .confirmationTimer = false}; }
    void expectBothFiles(const QByteArray& bytes) const
    {
        ASSERT_EQ(bytes.size(), static_cast<qsizetype>(sizeof(BoardCounters)));
        EXPECT_TRUE(read("database.dat") == bytes);
        EXPECT_TRUE(read("_database.dat") == bytes);
    }
};

TEST_F(BoardSaving, TheTicksSaveWritesOnTheWriterThreadOnly)
{
    std::mutex m;
    std::vector<std::thread::id> writers;
    BoardOptions o = options();
    o.periodicSave = true;
    o.writeCounters = [&](const BoardCounters& c) {
        {
            std::lock_guard lk(m);
            writers.push_back(std::this_thread::get_id());
        }
        return saveCounters(c);
    };
    Board board(o);
    ASSERT_TRUE(board.loadCounters());
    mark(board, 7);
    for (int s = 0; s <= Board::kSavePeriodSeconds; ++s) {
        clock.advanceSeconds(1);
        board.tick();
    }
    EXPECT_TRUE(board.flushSaves());
    {
        std::lock_guard lk(m);
        ASSERT_EQ(writers.size(), 1u);
        EXPECT_NE(writers[0], std::this_thread::get_id());
    }
    expectBothFiles(countersBytes(board));
}

TEST_F(BoardSaving, SavesInARowEndWithTheNewestCounters)
{
    Board board(options());
    ASSERT_TRUE(board.loadCounters());
    for (int n = 1; n <= 5; ++n) {
        mark(board, n);
        board.saveCounters();
    }
    EXPECT_TRUE(board.flushSaves());
    EXPECT_TRUE(board.lastSaveOk());
    expectBothFiles(countersBytes(board));
}

TEST_F(BoardSaving, StopWaitsForTheFinalCounters)
{
    Board board(options());
    ASSERT_TRUE(board.loadCounters());
    mark(board, 1);
    board.saveCounters();
    mark(board, 2);
    board.saveCounters();
    mark(board, 3); // only stop saves these
    board.stop();
    EXPECT_TRUE(board.lastSaveOk());
    EXPECT_EQ(board.saveFailures(), 0);
    expectBothFiles(countersBytes(board));
}

// Ways for the write to fail, real for root too (no permission stops root),
// and what the backup then holds: the main file must always keep the last
// counters it was given whole.
enum class Blocker { BackupTemporaryIsAFolder, MainTemporaryIsAFolder, FolderIsAFile };

const char* nameOf(Blocker b)
{
    static const char* const names[] = {"BackupTemporaryIsAFolder", "MainTemporaryIsAFolder", "FolderIsAFile"};
    return names[static_cast<int>(b)];
}
void PrintTo(Blocker b, std::ostream* os) { *os << nameOf(b); }

class BoardSaveFailure : public BoardFolder, public ::testing::WithParamInterface<Blocker> {
protected:
    void TearDown() override
    {
        if (folderAway)
            unblock(Blocker::FolderIsAFile);
        BoardFolder::TearDown();
    }
    QString away() const { return dir.path() + QStringLiteral("-away"); }
    // Blocks every following write until unblock().
    void block(Blocker b)
    {
        QDir d(dir.path());
        switch (b) {
        // clang-format off
        case Blocker::BackupTemporaryIsAFolder:
            ASSERT_TRUE(d.mkdir(QStringLiteral("_database.dat.tmp")));
            break;
        case Blocker::MainTemporaryIsAFolder:
            ASSERT_TRUE(d.mkdir(QStringLiteral("database.dat.tmp")));
            break;
        // clang-format on
        case Blocker::FolderIsAFile: {
            // The program's folder moved away and a file in its place.
            ASSERT_TRUE(QDir().rename(dir.path(), away()));
            folderAway = true;
            QFile file(dir.path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            break;
        }
        }
    }
    void unblock(Blocker b)
    {
        QDir d(dir.path());
        switch (b) {
        // clang-format off
        case Blocker::BackupTemporaryIsAFolder:
            ASSERT_TRUE(d.rmdir(QStringLiteral("_database.dat.tmp")));
            break;
        case Blocker::MainTemporaryIsAFolder:
            ASSERT_TRUE(d.rmdir(QStringLiteral("database.dat.tmp")));
            break;
        // clang-format on
        case Blocker::FolderIsAFile:
            ASSERT_TRUE(QFile::remove(dir.path()));
            ASSERT_TRUE(QDir().rename(away(), dir.path()));
            folderAway = false;
            break;
        }
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    bool folderAway = false;
};

TEST_P(BoardSaveFailure, IsReportedAndLeavesNoHalfFile)
{
    const Blocker blocker = GetParam();
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
    ASSERT_TRUE(board.loadCounters());
    mark(board, 1);
    board.saveCounters();
    ASSERT_TRUE(board.flushSaves());
    const QByteArray before = countersBytes(board);

    ASSERT_NO_FATAL_FAILURE(block(blocker));
    mark(board, 2);
    const QByteArray after = countersBytes(board);
    board.saveCounters();
    EXPECT_FALSE(board.flushSaves());
    EXPECT_FALSE(board.lastSaveOk());
    EXPECT_EQ(board.saveFailures(), 1);
    // The counters stay live for the next save.
    EXPECT_TRUE(countersBytes(board) == after);

    // What the failed save left, seen with the way cleared again.
    ASSERT_NO_FATAL_FAILURE(unblock(blocker));
    EXPECT_TRUE(read("database.dat") == before);
    // The backup is written first; it holds the new counters only when its
    // own write went through.
    EXPECT_TRUE(read("_database.dat") == (blocker == Blocker::MainTemporaryIsAFolder ? after : before));
    // Beside them only the event numbers reserved at the load.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("_database.dat"), QStringLiteral("database.dat"),
                                    QStringLiteral("event_numbers.dat")}));

    board.stop();
    EXPECT_TRUE(board.lastSaveOk());
    EXPECT_EQ(board.saveFailures(), 1);
    EXPECT_TRUE(read("database.dat") == after);
    EXPECT_TRUE(read("_database.dat") == after);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardSaveFailure,
                         ::testing::Values(Blocker::BackupTemporaryIsAFolder, Blocker::MainTemporaryIsAFolder,
                                           Blocker::FolderIsAFile),
                         [](const ::testing::TestParamInfo<Blocker>& blocker) {
                             return std::string(nameOf(blocker.param));
                         });

} // namespace
