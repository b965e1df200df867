#pragma once
// The history's SQLite file: its schema, the statements that write it and
// the read side every reader uses. Writing is for one connection on one
// thread (HistoryStore's writer); reading takes connections of its own from a
// small pool, opened read-only, so any thread may read while the writer
// writes (WAL: readers see the newest commit and never block it).
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

#include "history/history_records.h"

struct sqlite3;

namespace andon {

inline const QString kHistoryFile = QStringLiteral("history.sqlite");

// Polish texts for what makes the history unusable, from SQLite's result code.
QString historyProblemText(int sqliteCode, const QString& detail);

// One connection for writing: opens (creating) the file, sets WAL and the
// schema, and writes batches in one transaction each.
class HistoryWriterConnection {
public:
    explicit HistoryWriterConnection(QString path) : path_(std::move(path)) {}
    ~HistoryWriterConnection();
    HistoryWriterConnection(const HistoryWriterConnection&) = delete;
    HistoryWriterConnection& operator=(const HistoryWriterConnection&) = delete;

    // Opens the file if it is not open; false (problem() says why) when it
    // cannot be used. Never deletes or replaces the file.
    bool open();
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // For loading many rows in one transaction (the benchmark's generated
    // hall): a large page cache and no waiting for the disk. Never the board's.
    bool setBulkLoad();

    bool begin();
    bool commit();
    void rollback();
    // Each ignores a row whose key is already there: a repeat changes nothing.
    bool insertEvents(const std::vector<HistoryEvent>& events);
    // Number of cards that were new.
    std::optional<int> insertShiftCards(const std::vector<HistoryShiftCard>& cards);
    bool insertHours(const std::vector<HistoryHour>& hours);
    bool insertConfigChanges(const std::vector<HistoryConfigChange>& changes);
    // Deletes at most `limit` rows older than `before` (a local stamp) from
    // one table after another; the number deleted, none on failure.
    std::optional<int> deleteOlderThan(double before, int limit);

    // Why the newest step failed (Polish), and SQLite's code.
    const QString& problem() const { return problem_; }
    int problemCode() const { return problemCode_; }

private:
    bool exec(const char* sql);
    // Notes why the newest step failed; false.
    bool fail();

    QString path_;
    sqlite3* db_ = nullptr;
    QString problem_;
    int problemCode_ = 0;
};

// The read side over a file: any thread, each call on a pooled read-only
// connection of its own.
class HistoryDatabaseReader : public HistoryReader {
public:
    explicit HistoryDatabaseReader(QString path) : path_(std::move(path)) {}
    ~HistoryDatabaseReader() override;

    std::optional<std::vector<HistoryShiftCard>> shifts(int station, QDate from, QDate to) const override;
    std::optional<HistoryEventPage> events(const HistoryEventQuery& query) const override;
    std::optional<std::vector<HistoryHour>> hours(int station, double from, double to) const override;
    // Unusable after a read that failed, usable again after one that went through.
    HistoryHealth health() const override;

    // Configuration changes with time in [from, to), oldest first (not part
    // of the reader interface: nothing outside the history reads them yet).
    std::optional<std::vector<HistoryConfigChange>> configChanges(double from, double to) const;

private:
    struct Lease;
    sqlite3* take() const;
    void giveBack(sqlite3* db) const;
    void noteResult(sqlite3* db, int code) const;

    QString path_;
    mutable std::mutex mutex_;
    mutable std::vector<sqlite3*> idle_;
    mutable HistoryHealth health_;
};

} // namespace andon
