/*
 * Keeps the history in an SQLite file. One writer connection opens or creates the file, sets WAL
 * journaling and applies the schema. Its insert methods then write prepared rows, and each failure
 * records a problem code and text through fail(). The insert methods use db_ as it stands, so
 * open() must have succeeded first. Reads go through a pool of read-only connections, each leased
 * for one query. After each read the reader's health is set from the query's result. Event, card
 * and hour inserts skip repeats by their keys; configuration changes are always appended.
 */
#include "history/history_database.h"

#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace andon {

namespace {

// The schema. Every table's key is what makes a row the same row again, so
// a repeat (a catch-up at the start, a shift written again after a kill)
// is ignored. Indexes serve the shift report's questions: one day's cards,
// one station's events or hours over a shift, every station's events over
// a span (the web's pages).
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS events(
  station INTEGER NOT NULL, seq INTEGER NOT NULL, time REAL NOT NULL, utc_ms INTEGER NOT NULL,
  kind INTEGER NOT NULL, value INTEGER NOT NULL, stop_seconds INTEGER NOT NULL, text TEXT NOT NULL,
  PRIMARY KEY(station, seq)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS events_by_station_time ON events(station, time);
CREATE INDEX IF NOT EXISTS events_by_time ON events(time, station, seq);
CREATE TABLE IF NOT EXISTS shift_cards(
  station INTEGER NOT NULL, start REAL NOT NULL, station_name TEXT NOT NULL, short_name TEXT NOT NULL,
  shift_date TEXT NOT NULL, shift_number INTEGER NOT NULL, end_time REAL NOT NULL,
  start_utc_ms INTEGER NOT NULL, end_utc_ms INTEGER NOT NULL,
  cycles REAL NOT NULL, products REAL NOT NULL, rejects REAL NOT NULL,
  s0 REAL NOT NULL, s1 REAL NOT NULL, s2 REAL NOT NULL, s3 REAL NOT NULL, s4 REAL NOT NULL, s5 REAL NOT NULL,
  availability REAL, performance REAL, quality REAL, oee REAL, performance_capped INTEGER NOT NULL,
  shift_target REAL, failure_episodes INTEGER NOT NULL, mttr_seconds REAL, mtbf_seconds REAL,
  help_count INTEGER NOT NULL, technical_count INTEGER NOT NULL,
  help_seconds REAL NOT NULL, technical_seconds REAL NOT NULL, closed_late INTEGER NOT NULL,
  PRIMARY KEY(station, start)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS shift_cards_by_date ON shift_cards(shift_date, station);
CREATE TABLE IF NOT EXISTS hours(
  station INTEGER NOT NULL, hour_start REAL NOT NULL,
  p0 REAL NOT NULL, p1 REAL NOT NULL, p2 REAL NOT NULL, p3 REAL NOT NULL, p4 REAL NOT NULL, p5 REAL NOT NULL,
  cycles REAL NOT NULL, products REAL NOT NULL,
  PRIMARY KEY(station, hour_start)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS hours_by_start ON hours(hour_start, station);
CREATE TABLE IF NOT EXISTS config_changes(
  id INTEGER PRIMARY KEY, time REAL NOT NULL, station INTEGER NOT NULL,
  field TEXT NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS config_changes_by_time ON config_changes(time);
PRAGMA user_version = 1;
)sql";

// A prepared statement that finalizes itself.
class Statement {
public:
    // The prepare result is kept in code_. On failure stmt_ may stay null, and finalizing a null
    // statement does nothing.
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return code_ == SQLITE_OK; }
    int code() const { return code_; }
    sqlite3_stmt* get() const { return stmt_; }

    void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void bind(int i, int v) { sqlite3_bind_int(stmt_, i, v); }
    void bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    // Bound as a 64-bit integer, so numbers above 2147483647, such as 3000000000, stay positive.
    void bind(int i, uint32_t v) { sqlite3_bind_int64(stmt_, i, static_cast<int64_t>(v)); }
    void bind(int i, bool v) { sqlite3_bind_int(stmt_, i, v ? 1 : 0); }
    void bind(int i, const QString& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes. This is needed because u is destroyed when
        // bind returns.
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(stmt_, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, const std::optional<double>& v)
    {
        // An absent or non-finite value (NaN, infinity) is stored as NULL, which optional() reads
        // back as absent.
        if (v && std::isfinite(*v))
            sqlite3_bind_double(stmt_, i, *v);
        else
            sqlite3_bind_null(stmt_, i);
    }
    // One row written (or ignored as a repeat); the statement is ready again.
    int run()
    {
        // The reset lets the same statement take the next row's bindings, which carry over until
        // rebound. code_ keeps the raw step result, and SQLITE_DONE is reported as SQLITE_OK.
        code_ = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        return code_ == SQLITE_DONE ? SQLITE_OK : code_;
    }
    int step()
    {
        // Unlike run(), there is no reset, so a read loop can step through rows and then check
        // code() for SQLITE_DONE or an error.
        code_ = sqlite3_step(stmt_);
        return code_;
    }

    double real(int c) const { return sqlite3_column_double(stmt_, c); }
    int64_t integer(int c) const { return sqlite3_column_int64(stmt_, c); }
    std::optional<double> optional(int c) const
    {
        if (sqlite3_column_type(stmt_, c) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_double(stmt_, c);
    }
    QString text(int c) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        // A NULL column gives an empty string. The byte length bounds the conversion, so it does
        // not depend on a terminator.
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, c)) : QString();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

// ISO dates (yyyy-MM-dd) compare as text in date order, which the BETWEEN in shifts() relies on.
QString dateKey(QDate d) { return d.toString(Qt::ISODate); }

QString cursorOf(const HistoryEvent& e)
{
    // 17 significant digits let the double time read back exactly, so a cursor names one event
    // precisely; events() splits it again at '|'.
    return QStringLiteral("%1|%2|%3").arg(e.time, 0, 'g', 17).arg(e.station).arg(e.seq);
}

} // namespace

QString historyProblemText(int sqliteCode, const QString& detail)
{
    // & 0xFF reduces an extended code to its primary code, so every extended variant of an error
    // reaches the same case. Other codes show SQLite's own error string.
    switch (sqliteCode & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Historia: plik %1 jest uszkodzony; zapis historii wstrzymany").arg(detail);
    case SQLITE_FULL: return QStringLiteral("Historia: brak miejsca na dysku (%1)").arg(detail);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return QStringLiteral("Historia: nie można otworzyć do zapisu %1").arg(detail);
    default:
        return QStringLiteral("Historia: błąd pliku %1 (%2)").arg(detail, QString::fromUtf8(sqlite3_errstr(sqliteCode)));
    }
}

// ---- writing -------------------------------------------------------------------------

HistoryWriterConnection::~HistoryWriterConnection() { close(); }

bool HistoryWriterConnection::fail()
{
    // Without a handle, the problem is recorded as SQLITE_CANTOPEN. The function always returns
    // false, so callers can write return fail() or ... || fail().
    problemCode_ = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
    problem_ = historyProblemText(problemCode_, QFileInfo(path_).fileName());
    return false;
}

bool HistoryWriterConnection::exec(const char* sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail();
}

bool HistoryWriterConnection::open()
{
    // Already open: the call returns at once and leaves any recorded problem as it is.
    if (db_)
        return true;
    const QByteArray p = path_.toUtf8();
    const int code = sqlite3_open_v2(p.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        fail();
        // sqlite3_open_v2 can hand back a handle even when it fails, and close() releases it.
        close();
        return false;
    }
    // Extended codes give fail() and historyProblemText the detailed cause. The 2000 ms busy
    // timeout makes a locked database wait before it reports busy.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 2000);
    // NORMAL in WAL: a killed program loses nothing committed; a power cut
    // may lose the newest commits, which the next start catches up from the
    // event log.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec(kSchema)) {
        close();
        return false;
    }
    // The problem is cleared only after every step of open has succeeded.
    problem_.clear();
    problemCode_ = 0;
    return true;
}

void HistoryWriterConnection::close()
{
    if (db_)
        sqlite3_close_v2(db_);
    // Resetting db_ lets open() run again and makes the destructor's close harmless.
    db_ = nullptr;
}

bool HistoryWriterConnection::setBulkLoad()
{
    // A negative cache_size is read as KiB, so this allows about 4 GB of cache. Both settings last
    // until the connection is closed; a later open() sets synchronous back to NORMAL.
    return exec("PRAGMA synchronous=OFF") && exec("PRAGMA cache_size=-4000000");
}

// IMMEDIATE takes the write lock at the start, so a busy database fails here, after the busy
// timeout, rather than partway through a batch.
bool HistoryWriterConnection::begin() { return exec("BEGIN IMMEDIATE"); }
bool HistoryWriterConnection::commit() { return exec("COMMIT"); }
// The result is ignored and no problem is recorded, so the error that led to the rollback keeps
// its text.
void HistoryWriterConnection::rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

bool HistoryWriterConnection::insertEvents(const std::vector<HistoryEvent>& events)
{
    // The placeholders follow the table's column order: station, seq, time, utc_ms, kind, value,
    // stop_seconds, text.
    Statement st(db_, "INSERT OR IGNORE INTO events VALUES(?,?,?,?,?,?,?,?)");
    if (!st.ok())
        return fail();
    for (const HistoryEvent& e : events) {
        st.bind(1, e.station);
        st.bind(2, e.seq);
        st.bind(3, e.time);
        st.bind(4, e.utcMs);
        st.bind(5, static_cast<int>(e.kind));
        st.bind(6, e.value);
        st.bind(7, e.stopSeconds);
        st.bind(8, e.text);
        // Stops at the first failing row. Rows already written stay in any open transaction, for
        // the caller to commit or roll back.
        if (st.run() != SQLITE_OK)
            return fail();
    }
    return true;
}

std::optional<int> HistoryWriterConnection::insertShiftCards(const std::vector<HistoryShiftCard>& cards)
{
    // Thirty-two placeholders, one per column of shift_cards in schema order.
    Statement st(db_, "INSERT OR IGNORE INTO shift_cards VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                      "?,?,?,?,?)");
    if (!st.ok()) {
        fail();
        return std::nullopt;
    }
    // Only new cards are counted: a repeat ignored by its (station, start) key changes 0 rows. The
    // result is nullopt on any error.
    int added = 0;
    for (const HistoryShiftCard& c : cards) {
        int i = 1;
        st.bind(i++, c.station);
        st.bind(i++, c.start);
        st.bind(i++, c.stationName);
        st.bind(i++, c.shortName);
        st.bind(i++, dateKey(c.shiftDate));
        st.bind(i++, c.shiftNumber);
        st.bind(i++, c.end);
        st.bind(i++, c.startUtcMs);
        st.bind(i++, c.endUtcMs);
        st.bind(i++, c.cycles);
        st.bind(i++, c.products);
        st.bind(i++, c.rejects);
        // One placeholder per element, so the array size must match the s0 to s5 columns for the
        // count of 32 to hold.
        for (double s : c.secondsIn)
            st.bind(i++, s);
        st.bind(i++, c.availability);
        st.bind(i++, c.performance);
        st.bind(i++, c.quality);
        st.bind(i++, c.oee);
        st.bind(i++, c.performanceCapped);
        st.bind(i++, c.shiftTarget);
        st.bind(i++, c.failureEpisodes);
        st.bind(i++, c.mttrSeconds);
        st.bind(i++, c.mtbfSeconds);
        // Element 0 goes to the help columns and element 1 to the technical ones.
        st.bind(i++, c.callCount[0]);
        st.bind(i++, c.callCount[1]);
        st.bind(i++, c.callSeconds[0]);
        st.bind(i++, c.callSeconds[1]);
        st.bind(i++, c.closedLate);
        if (st.run() != SQLITE_OK) {
            fail();
            return std::nullopt;
        }
        added += sqlite3_changes(db_);
    }
    return added;
}

bool HistoryWriterConnection::insertHours(const std::vector<HistoryHour>& hours)
{
    Statement st(db_, "INSERT OR IGNORE INTO hours VALUES(?,?,?,?,?,?,?,?,?,?)");
    if (!st.ok())
        return fail();
    for (const HistoryHour& h : hours) {
        int i = 1;
        st.bind(i++, h.station);
        st.bind(i++, h.hourStart);
        // Each percent element fills one of the p0 to p5 columns in order.
        for (double p : h.percent)
            st.bind(i++, p);
        st.bind(i++, h.cycles);
        st.bind(i++, h.products);
        if (st.run() != SQLITE_OK)
            return fail();
    }
    return true;
}

bool HistoryWriterConnection::insertConfigChanges(const std::vector<HistoryConfigChange>& changes)
{
    // Only the generated id is unique, so writing the same changes twice stores them twice.
    Statement st(db_, "INSERT INTO config_changes(time, station, field, old_value, new_value) VALUES(?,?,?,?,?)");
    if (!st.ok())
        return fail();
    for (const HistoryConfigChange& c : changes) {
        st.bind(1, c.time);
        st.bind(2, c.station);
        st.bind(3, c.field);
        st.bind(4, c.oldValue);
        st.bind(5, c.newValue);
        if (st.run() != SQLITE_OK)
            return fail();
    }
    return true;
}

// Tries the tables in order and returns after the first one that deletes anything. Events are
// drained first, then hours, cards and changes, and 0 means no table has rows older than before.
// For example, with limit 500 and 1200 old events, calls return 500, 500 and 200 before hours
// begin. Old cards are picked in no set order.
std::optional<int> HistoryWriterConnection::deleteOlderThan(double before, int limit)
{
    // One small step: the key columns of at most `limit` old rows of the
    // first table that still has some, deleted in one short transaction.
    // clang-format off
    static const char* const kSteps[] = {
        "DELETE FROM events WHERE (station, seq) IN (SELECT station, seq FROM events WHERE time < ?1 ORDER BY time LIMIT ?2)",
        "DELETE FROM hours WHERE (station, hour_start) IN (SELECT station, hour_start FROM hours WHERE hour_start < ?1 ORDER BY hour_start LIMIT ?2)",
        "DELETE FROM shift_cards WHERE (station, start) IN (SELECT station, start FROM shift_cards WHERE start < ?1 LIMIT ?2)",
        "DELETE FROM config_changes WHERE id IN (SELECT id FROM config_changes WHERE time < ?1 ORDER BY time LIMIT ?2)",
    };
    // clang-format on
    for (const char* sql : kSteps) {
        Statement st(db_, sql);
        if (!st.ok()) {
            fail();
            return std::nullopt;
        }
        st.bind(1, before);
        st.bind(2, limit);
        if (st.run() != SQLITE_OK) {
            fail();
            return std::nullopt;
        }
        const int deleted = sqlite3_changes(db_);
        if (deleted > 0)
            return deleted;
    }
    return 0;
}

// ---- reading -------------------------------------------------------------------------

// A pooled connection for the length of one read.
struct HistoryDatabaseReader::Lease {
    const HistoryDatabaseReader& owner;
    sqlite3* db;
    // db is null when no connection could be opened. The destructor returns only a real connection
    // to the pool.
    explicit Lease(const HistoryDatabaseReader& o) : owner(o), db(o.take()) {}
    ~Lease()
    {
        if (db)
            owner.giveBack(db);
    }
};

HistoryDatabaseReader::~HistoryDatabaseReader()
{
    // Only idle connections are closed here.
    for (sqlite3* db : idle_)
        sqlite3_close_v2(db);
}

sqlite3* HistoryDatabaseReader::take() const
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // Reuses the connection returned most recently. A new one is opened outside the lock, so
        // other reads are not held up by the open.
        if (!idle_.empty()) {
            sqlite3* db = idle_.back();
            idle_.pop_back();
            return db;
        }
    }
    sqlite3* db = nullptr;
    const QByteArray p = path_.toUtf8();
    // Read-only, without CREATE, so a missing file fails here instead of being created by a
    // reader.
    const int code = sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (code != SQLITE_OK) {
        noteResult(db, code);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    return db;
}

void HistoryDatabaseReader::giveBack(sqlite3* db) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    idle_.push_back(db);
}

void HistoryDatabaseReader::noteResult(sqlite3* db, int code) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    // Any success code resets health to its default, so one good read clears an earlier problem.
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) {
        health_ = HistoryHealth{};
        return;
    }
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    health_.usable = false;
    // Falls back to the plain code when the handle reports no extended one.
    health_.problem = historyProblemText(extended ? extended : code, QFileInfo(path_).fileName());
}

HistoryHealth HistoryDatabaseReader::health() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return health_;
}

std::optional<std::vector<HistoryShiftCard>> HistoryDatabaseReader::shifts(int station, QDate from, QDate to) const
{
    Lease lease(*this);
    // With no connection the read returns nullopt; take() has already recorded the cause in
    // health.
    if (!lease.db)
        return std::nullopt;
    // Station 0 selects every station. Both dates are inclusive, and rows are ordered by start,
    // then station.
    Statement st(lease.db, "SELECT station, start, station_name, short_name, shift_date, shift_number, end_time, "
                           "start_utc_ms, end_utc_ms, cycles, products, rejects, s0, s1, s2, s3, s4, s5, "
                           "availability, performance, quality, oee, performance_capped, shift_target, "
                           "failure_episodes, mttr_seconds, mtbf_seconds, help_count, technical_count, "
                           "help_seconds, technical_seconds, closed_late FROM shift_cards "
                           "WHERE shift_date BETWEEN ?1 AND ?2 AND (?3 = 0 OR station = ?3) ORDER BY start, station");
    if (!st.ok()) {
        noteResult(lease.db, st.code());
        return std::nullopt;
    }
    st.bind(1, dateKey(from));
    st.bind(2, dateKey(to));
    st.bind(3, station);
    std::vector<HistoryShiftCard> out;
    while (st.step() == SQLITE_ROW) {
        HistoryShiftCard c;
        int i = 0;
        // Columns are read in the SELECT's order, with i advancing one column each time.
        c.station = static_cast<int>(st.integer(i++));
        c.start = st.real(i++);
        c.stationName = st.text(i++);
        c.shortName = st.text(i++);
        c.shiftDate = QDate::fromString(st.text(i++), Qt::ISODate);
        c.shiftNumber = static_cast<int>(st.integer(i++));
        c.end = st.real(i++);
        c.startUtcMs = st.integer(i++);
        c.endUtcMs = st.integer(i++);
        c.cycles = st.real(i++);
        c.products = st.real(i++);
        c.rejects = st.real(i++);
        for (double& s : c.secondsIn)
            s = st.real(i++);
        c.availability = st.optional(i++);
        c.performance = st.optional(i++);
        c.quality = st.optional(i++);
        c.oee = st.optional(i++);
        c.performanceCapped = st.integer(i++) != 0;
        c.shiftTarget = st.optional(i++);
        c.failureEpisodes = static_cast<int>(st.integer(i++));
        c.mttrSeconds = st.optional(i++);
        c.mtbfSeconds = st.optional(i++);
        c.callCount[0] = static_cast<int>(st.integer(i++));
        c.callCount[1] = static_cast<int>(st.integer(i++));
        c.callSeconds[0] = st.real(i++);
        c.callSeconds[1] = st.real(i++);
        c.closedLate = st.integer(i++) != 0;
        out.push_back(std::move(c));
    }
    noteResult(lease.db, st.code());
    if (st.code() != SQLITE_DONE)
        return std::nullopt;
    return out;
}

std::optional<HistoryEventPage> HistoryDatabaseReader::events(const HistoryEventQuery& q) const
{
    Lease lease(*this);
    if (!lease.db)
        return std::nullopt;
    // Ordered as the pages go: time, then station and number for events of
    // the same millisecond. The cursor names the last event of a page.
    Statement st(lease.db, "SELECT station, seq, time, utc_ms, kind, value, stop_seconds, text FROM events "
                           "WHERE time >= ?1 AND time < ?2 AND (?3 = 0 OR station = ?3) AND (?4 < 0 OR kind = ?4) "
                           "AND (?5 = 0 OR (time, station, seq) > (?6, ?7, ?8)) "
                           "ORDER BY time, station, seq LIMIT ?9");
    if (!st.ok()) {
        noteResult(lease.db, st.code());
        return std::nullopt;
    }
    // A limit of 0 or less is treated as 1.
    const int limit = std::max(1, q.limit);
    double afterTime = 0.0;
    int afterStation = 0;
    int64_t afterSeq = 0;
    bool hasCursor = false;
    // A cursor that does not split into three valid numbers is ignored, and the page starts from
    // the beginning of the range.
    if (!q.after.isEmpty()) {
        const QStringList parts = q.after.split(u'|');
        bool ok1 = false, ok2 = false, ok3 = false;
        if (parts.size() == 3) {
            afterTime = parts[0].toDouble(&ok1);
            afterStation = parts[1].toInt(&ok2);
            afterSeq = parts[2].toLongLong(&ok3);
        }
        hasCursor = ok1 && ok2 && ok3;
    }
    st.bind(1, q.from);
    st.bind(2, q.to);
    st.bind(3, q.station);
    st.bind(4, q.kind ? static_cast<int>(*q.kind) : -1);
    st.bind(5, hasCursor);
    st.bind(6, afterTime);
    st.bind(7, afterStation);
    st.bind(8, afterSeq);
    // One row more than the limit is fetched, to learn whether another page follows without a
    // separate count.
    st.bind(9, limit + 1);
    HistoryEventPage page;
    bool more = false;
    while (st.step() == SQLITE_ROW) {
        // The extra row only sets more; it is not kept.
        if (static_cast<int>(page.events.size()) == limit) {
            more = true;
            break;
        }
        HistoryEvent e;
        e.station = static_cast<int>(st.integer(0));
        e.seq = static_cast<uint32_t>(st.integer(1));
        e.time = st.real(2);
        e.utcMs = st.integer(3);
        e.kind = static_cast<EventKind>(st.integer(4));
        e.value = static_cast<int>(st.integer(5));
        e.stopSeconds = static_cast<uint32_t>(st.integer(6));
        e.text = st.text(7);
        page.events.push_back(std::move(e));
    }
    // Stopping early leaves the step result at SQLITE_ROW, which counts as a finished read.
    const int code = more ? SQLITE_DONE : st.code();
    noteResult(lease.db, code);
    if (code != SQLITE_DONE)
        return std::nullopt;
    if (more)
        page.nextCursor = cursorOf(page.events.back());
    return page;
}

std::optional<std::vector<HistoryHour>> HistoryDatabaseReader::hours(int station, double from, double to) const
{
    Lease lease(*this);
    if (!lease.db)
        return std::nullopt;
    // Half-open range of hour starts; station 0 means every station.
    Statement st(lease.db, "SELECT station, hour_start, p0, p1, p2, p3, p4, p5, cycles, products FROM hours "
                           "WHERE hour_start >= ?1 AND hour_start < ?2 AND (?3 = 0 OR station = ?3) "
                           "ORDER BY hour_start, station");
    if (!st.ok()) {
        noteResult(lease.db, st.code());
        return std::nullopt;
    }
    st.bind(1, from);
    st.bind(2, to);
    st.bind(3, station);
    std::vector<HistoryHour> out;
    while (st.step() == SQLITE_ROW) {
        HistoryHour h;
        h.station = static_cast<int>(st.integer(0));
        h.hourStart = st.real(1);
        for (size_t i = 0; i < h.percent.size(); ++i)
            h.percent[i] = st.real(2 + static_cast<int>(i));
        h.cycles = st.real(8);
        h.products = st.real(9);
        out.push_back(h);
    }
    noteResult(lease.db, st.code());
    if (st.code() != SQLITE_DONE)
        return std::nullopt;
    return out;
}

std::optional<std::vector<HistoryConfigChange>> HistoryDatabaseReader::configChanges(double from, double to) const
{
    Lease lease(*this);
    if (!lease.db)
        return std::nullopt;
    Statement st(lease.db, "SELECT time, station, field, old_value, new_value FROM config_changes "
                           "WHERE time >= ?1 AND time < ?2 ORDER BY time, id");
    if (!st.ok()) {
        noteResult(lease.db, st.code());
        return std::nullopt;
    }
    st.bind(1, from);
    st.bind(2, to);
    std::vector<HistoryConfigChange> out;
    while (st.step() == SQLITE_ROW)
        out.push_back({st.real(0), static_cast<int>(st.integer(1)), st.text(2), st.text(3), st.text(4)});
    noteResult(lease.db, st.code());
    if (st.code() != SQLITE_DONE)
        return std::nullopt;
    return out;
}

} // namespace andon
