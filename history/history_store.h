#pragma once
// The board's history in history.sqlite in the board's folder. One writer
// thread owns the writing connection; the board's thread only hands copies of
// rows over through a queue and never waits for the disk. Readers (reports,
// web pages) read on connections of their own from any thread.
//
// Following a Board (follow()): every event its log numbers goes in by
// (station, seq), caught up from the log at each start, so what the counters
// file held reaches the history even after a kill; the cards of every shift
// that ended, once per (station, shift start), "closed late" when the board
// was off at the change; each hourly bar as it closes; each change of the
// configuration. Rows older than keepDays go once a day, in small steps.
// An unusable file (damaged, disk full, read-only) is reported by health()
// and statusText(); the board runs on and the file is never deleted.
#include <QDate>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "history/history_database.h"
#include "history/history_records.h"
#include "history/history_settings.h"
#include "records/records.h"

namespace andon {

class Board;
struct BoardTick;
struct BoardState;

class HistoryStore : public QObject, public HistoryReader {
    Q_OBJECT
public:
    struct Options {
        int keepDays = HistorySettings::kDefaultKeepDays;
        int deleteStep = 2000; // rows removed per short transaction
    };

    // Opens (or creates) FOLDER/history.sqlite on the writer thread.
    explicit HistoryStore(const QString& folder, Options options);
    explicit HistoryStore(const QString& folder) : HistoryStore(folder, Options{}) {}
    // Writes what is still queued, then ends the writer.
    ~HistoryStore() override;

    // Connects to the board's signals (call before board.start()).
    void follow(Board& board);

    // ---- writing: any thread; returns at once ----------------------------------------
    void addEvents(std::vector<HistoryEvent> events);
    // Emits shiftWritten(date, number) once they are committed.
    void addShiftCards(std::vector<HistoryShiftCard> cards, QDate shiftDate, int shiftNumber);
    void addHours(std::vector<HistoryHour> hours);
    void addConfigChanges(std::vector<HistoryConfigChange> changes);
    // Removes rows older than `before` (a local stamp), a step at a time.
    void removeOlderThan(double before);
    // Waits until everything handed over so far is written or has failed
    // (tests, the end of a run); true when the history is usable.
    bool flush();

    // ---- reading ----------------------------------------------------------------------
    std::optional<std::vector<HistoryShiftCard>> shifts(int station, QDate from, QDate to) const override;
    std::optional<HistoryEventPage> events(const HistoryEventQuery& query) const override;
    std::optional<std::vector<HistoryHour>> hours(int station, double from, double to) const override;
    HistoryHealth health() const override;
    std::optional<std::vector<HistoryConfigChange>> configChanges(double from, double to) const
    {
        return reader_.configChanges(from, to);
    }
    // The status bar's text: empty while the history is usable.
    QString statusText() const { return health().problem; }
    const QString& path() const { return path_; }

signals:
    // The cards of a shift are committed (also cards closed late, and a
    // repeat of cards already there after a kill): the report can be made.
    // On the store's thread.
    void shiftWritten(QDate shiftDate, int shiftNumber);
    // Internal: the writer's commit, queued to the store's thread.
    void shiftCommitted(QDate shiftDate, int shiftNumber, QPrivateSignal);

private:
    struct Cards {
        std::vector<HistoryShiftCard> cards;
        QDate date;
        int number = 0;
    };
    struct Prune {
        double before = 0.0;
    };
    using Job = std::variant<std::vector<HistoryEvent>, Cards, std::vector<HistoryHour>,
                             std::vector<HistoryConfigChange>, Prune>;

    void enqueue(Job job);
    void writerLoop();

    // Board thread: what the board's records hold that the history lacks.
    void onCountersReady(Board& board);
    void onTick(const BoardTick& tick);
    void onShiftChanged(Board& board);
    void takeEvents(const BoardState& state);

    QString path_;
    Options options_;
    HistoryDatabaseReader reader_;

    // Board thread only.
    PerStation<uint32_t> sentSeq_{};
    PerStation<uint64_t> sentHour_{};
    std::unique_ptr<BoardConfig> config_;
    double startedAt_ = 0.0;
    double nextPrune_ = 0.0;

    // Shared with the writer.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> queue_;
    uint64_t queued_ = 0;
    uint64_t finished_ = 0;
    bool stopping_ = false;
    HistoryHealth writerHealth_;
    // A batch was dropped: once the history is usable again, the board's
    // thread hands the whole event log over again (repeats are ignored).
    std::atomic<bool> catchUp_{false};

    std::thread writer_; // last: started once the rest is in place
};

} // namespace andon
