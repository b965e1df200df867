// The real board killed at random instants while it writes its history and
// its counters. After every kill history.sqlite must open whole; after all of
// them, no shift card may be there twice, and once the board has started
// again every event of database.dat must be in the history.
//
// Each start finds the shift file without a shift, so the board closes the
// shift before this one at its first tick: every run writes the same cards
// (the board off across a change), the catch-up of the whole event log and
// a save on every tick (ANDON_TEST_SAVE_STRESS_MS), and a kill may land in
// any of them. Every third run finds no usable history (a directory in its
// place) and writes none: the start after it catches up. ANDON_HISTORY_KILLS sets the number of kills (15 by
// default); ANDON_CRASH_SEED replays a run.
#include "common/board_in_folder.h"
#include "common/numbered_events.h"

#include "records/record_files.h"
#include "records/records.h"
#include "support/app_folder.h"
#include "support/clock.h"

#include <QDir>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

using namespace andon;

using test::EventKey;

class HistoryCrash : public BoardInFolder {
protected:
    HistoryCrash() : BoardInFolder(ANDON_BOARD_EXE) {}

    void SetUp() override
    {
        BoardInFolder::SetUp();
        setAppFolder(dir.path());
        auto config = std::make_unique<BoardConfig>();
        setConfigDefaults(*config);
        for (int s = 1; s <= kStations; ++s) {
            StationConfig& c = config->stations[static_cast<size_t>(s)];
            c.active = true;
            c.shiftSummary = true;
            c.name.set(QStringLiteral("Stanowisko %1").arg(s));
        }
        ASSERT_TRUE(saveConfig(*config));
        setAppFolder(QString());
        writeFile("andon.ini", "[http]\r\nlisten=\r\n"); // no web wall: boards of parallel tests share no port
        setBoardEnvironment(QStringLiteral("ANDON_TEST_SAVE_STRESS_MS"), QStringLiteral("2"));
        board.setProgram(program());
        board.setArguments({QStringLiteral("--headless")});
    }

    void writeFile(const char* name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    void startBoard()
    {
        writeFile("data_pkzr.dat", "[ZR]\r\noldzm=0\r\n");
        board.start();
        ASSERT_TRUE(board.waitForStarted(10000));
    }

    // Moves the history's files aside (a directory takes the file's place)
    // or back.
    void moveHistory(const char* suffix, bool away)
    {
        const QString file = path("history.sqlite");
        if (!away) {
            ASSERT_TRUE(QDir(file).removeRecursively());
        }
        for (const char* part : {"", "-wal", "-shm"}) {
            const QString name = file + QString::fromLatin1(part);
            const QString aside = name + QString::fromLatin1(suffix);
            if (QFile::exists(away ? name : aside)) {
                ASSERT_TRUE(away ? QFile::rename(name, aside) : QFile::rename(aside, name));
            }
        }
        if (away) {
            ASSERT_TRUE(QDir().mkpath(file));
        }
    }

    std::set<EventKey> savedEvents() const
    {
        std::set<EventKey> out;
        for (const auto& [key, entry] : test::numberedEvents(path("database.dat")))
            out.insert(key);
        return out;
    }

    // Runs `sql` on the history; the rows as text, or the failure.
    std::vector<std::vector<QString>> query(const char* sql, bool* ok) const
    {
        std::vector<std::vector<QString>> rows;
        sqlite3* db = nullptr;
        const QByteArray p = QFile::encodeName(path("history.sqlite"));
        *ok = sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        sqlite3_stmt* st = nullptr;
        *ok = *ok && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
        int code = SQLITE_DONE;
        while (*ok && (code = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<QString> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
            rows.push_back(std::move(row));
        }
        *ok = *ok && code == SQLITE_DONE;
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
        return rows;
    }
};

TEST_F(HistoryCrash, KilledWhileWritingLosesNothingAndRepeatsNothing)
{
    const int kills =
        qEnvironmentVariableIsSet("ANDON_HISTORY_KILLS") ? qEnvironmentVariableIntValue("ANDON_HISTORY_KILLS") : 15;
    const unsigned seed = qEnvironmentVariableIsSet("ANDON_CRASH_SEED")
                              ? static_cast<unsigned>(qEnvironmentVariableIntValue("ANDON_CRASH_SEED"))
                              : std::random_device{}();
    SCOPED_TRACE("ANDON_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(50, 1300);

    for (int k = 0; k < kills; ++k) {
        // Every third run finds a directory where its history should be: it
        // writes none, and the next start must catch its events up.
        const bool historyAway = k % 3 == 1;
        if (historyAway)
            moveHistory(".away", true);
        startBoard();
        // Waits out the random instant unless the board ends by itself.
        const int waitMs = killAfterMs(random);
        ASSERT_FALSE(board.waitForFinished(waitMs))
            << "the board ended by itself: " << board.readAllStandardError().toStdString();
        board.kill();
        ASSERT_TRUE(board.waitForFinished(10000));
        board.readAllStandardError();
        if (historyAway)
            moveHistory(".away", false);
        if (!QFile::exists(path("history.sqlite")))
            continue; // killed before its first write
        bool ok = false;
        const auto check = query("PRAGMA integrity_check", &ok);
        ASSERT_TRUE(ok) << "kill " << k << " after " << waitMs << " ms";
        ASSERT_EQ(check.size(), 1u);
        EXPECT_EQ(check[0][0], QStringLiteral("ok")) << "kill " << k;
    }

    // What the last kill left on the disk, then a start that runs until it
    // is up and its history has caught up, ended as a service manager ends it.
    const std::set<EventKey> leftByKills = savedEvents();
    ASSERT_FALSE(leftByKills.empty());
    auto missing = [&] {
        bool ok = false;
        std::set<EventKey> history;
        for (const auto& row : query("SELECT station, seq FROM events", &ok))
            history.insert({row[0].toInt(), row[1].toUInt()});
        std::vector<EventKey> out;
        for (const EventKey& e : leftByKills)
            if (!ok || history.count(e) == 0)
                out.push_back(e);
        return out;
    };
    startBoard();
    QElapsedTimer waited;
    waited.start();
    QByteArray log;
    while ((!log.contains("running without a window") || !missing().empty()) && waited.elapsed() < 20000) {
        ASSERT_FALSE(board.waitForFinished(100)) << log.toStdString();
        log += board.readAllStandardError();
    }
    board.terminate();
    ASSERT_TRUE(board.waitForFinished(10000));
    EXPECT_EQ(board.exitCode(), 0);
    for (const EventKey& e : missing())
        ADD_FAILURE() << "station " << e.first << " event " << e.second << " is not in the history";

    // Every start closed the same shift: one card per station, closed late.
    bool ok = false;
    const auto cards = query("SELECT station, shift_date, shift_number, closed_late FROM shift_cards", &ok);
    ASSERT_TRUE(ok);
    std::map<std::tuple<int, QString, int>, int> seen;
    for (const auto& row : cards) {
        ++seen[{row[0].toInt(), row[1], row[2].toInt()}];
        EXPECT_EQ(row[3], QStringLiteral("1"));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kStations));
    for (const auto& [key, count] : seen)
        EXPECT_EQ(count, 1) << "station " << std::get<0>(key);
}

} // namespace
