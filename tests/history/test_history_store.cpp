// The history's SQLite file through its store: rows written once by their
// keys, answers that agree with the reader interface's plain model, removal
// of old rows in steps, and a file that cannot be used.
#include "common/board_folder.h"
#include "common/memory_history.h"

#include "history/history_capture.h"
#include "history/history_database.h"
#include "history/history_open.h"
#include "history/history_settings.h"
#include "history/history_store.h"

#include <QDir>
#include <QSignalSpy>

#include <sqlite3.h>

#include <memory>

namespace {

using namespace andon;

// Builds an event whose fields all follow from station and seq. The text contains non-ASCII
// letters, so a round trip through the file also checks the text encoding.
HistoryEvent event(int station, uint32_t seq, double time, EventKind kind = EventKind::StatusChange)
{
    HistoryEvent e;
    e.station = station;
    e.seq = seq;
    e.time = time;
    e.utcMs = utcMsOf(time, 3600);
    e.kind = kind;
    // Gives events with different seq different values, so a row read back under the wrong key
    // would not compare equal.
    e.value = static_cast<int>(seq % 4);
    // Only Resume events carry a stop time, 700 + seq. For example, seq 4 gives 704, which the
    // events test checks.
    e.stopSeconds = kind == EventKind::Resume ? 700 + seq : 0;
    e.text = QStringLiteral("Zdarzenie %1/%2 żółć").arg(station).arg(seq);
    return e;
}

// Builds a shift card with a distinct value in each field it sets, so sameCard can tell a faithful
// round trip from a partial one.
HistoryShiftCard card(int station, QDate date, int number, double start)
{
    HistoryShiftCard c;
    c.station = station;
    c.stationName = QStringLiteral("Prasa %1").arg(station);
    c.shortName = QStringLiteral("P%1").arg(station);
    c.shiftDate = date;
    c.shiftNumber = number;
    c.start = start;
    // Each card spans eight hours, a third of a day, from its start.
    c.end = start + 8.0 / 24;
    c.startUtcMs = 1000;
    c.endUtcMs = 2000;
    c.cycles = 100 + station;
    c.products = 200.5;
    c.rejects = 3;
    c.secondsIn = {1, 2, 3, 4, 5, 6};
    c.availability = 0.9;
    c.performance = 0.8;
    // An absent quality must read back as absent, not as zero.
    c.quality = std::nullopt; // unknown stays unknown
    c.oee = 0.72;
    c.performanceCapped = true;
    c.shiftTarget = 400;
    c.failureEpisodes = 2;
    c.mttrSeconds = 120;
    c.callCount = {3, 1};
    c.callSeconds = {30.5, 12};
    return c;
}

// Compares field by field with exact equality, so every double must be read back exactly as it was
// written.
bool sameCard(const HistoryShiftCard& a, const HistoryShiftCard& b)
{
    return a.station == b.station && a.stationName == b.stationName && a.shortName == b.shortName &&
           a.shiftDate == b.shiftDate && a.shiftNumber == b.shiftNumber && a.start == b.start && a.end == b.end &&
           a.startUtcMs == b.startUtcMs && a.endUtcMs == b.endUtcMs && a.cycles == b.cycles &&
           a.products == b.products && a.rejects == b.rejects && a.secondsIn == b.secondsIn &&
           a.availability == b.availability && a.performance == b.performance && a.quality == b.quality &&
           a.oee == b.oee && a.performanceCapped == b.performanceCapped && a.shiftTarget == b.shiftTarget &&
           a.failureEpisodes == b.failureEpisodes && a.mttrSeconds == b.mttrSeconds && a.mtbfSeconds == b.mtbfSeconds &&
           a.callCount == b.callCount && a.callSeconds == b.callSeconds && a.closedLate == b.closedLate;
}

// Exact comparison of every event field, the text included.
bool sameEvent(const HistoryEvent& a, const HistoryEvent& b)
{
    return a.station == b.station && a.seq == b.seq && a.time == b.time && a.utcMs == b.utcMs && a.kind == b.kind &&
           a.value == b.value && a.stopSeconds == b.stopSeconds && a.text == b.text;
}

class HistoryStoreTest : public BoardFolder {
protected:
    std::unique_ptr<HistoryStore> open(HistoryStore::Options o = {})
    {
        return std::make_unique<HistoryStore>(dir.path(), o);
    }
    // A day count. Fractions of a day give times within it, for example day + 6.0 / 24 is 06:00
    // and seq / 1440.0 is seq minutes.
    const double day = encodeDate(2024, 3, 4);
};

TEST_F(HistoryStoreTest, ShiftCardsOnceByStationAndStartAnnouncedAfterCommit)
{
    auto store = open();
    QSignalSpy written(store.get(), &HistoryStore::shiftWritten);
    const QDate date(2024, 3, 4);
    std::vector<HistoryShiftCard> cards{card(1, date, 1, day + 6.0 / 24), card(2, date, 1, day + 6.0 / 24)};
    cards[1].closedLate = true;
    // First write of two cards with the same start but different stations, so both are kept.
    store->addShiftCards(cards, date, 1);
    // A repeat (a start after a kill that closes the same shift again) with
    // other figures: the first write stays.
    std::vector<HistoryShiftCard> again = cards;
    // A changed cycle count and closed-late flag in the repeat: if the second write replaced the
    // rows, the read below would differ from cards.
    again[0].cycles = 999;
    again[1].closedLate = false;
    store->addShiftCards(again, date, 1);
    ASSERT_TRUE(store->flush());

    const auto read = store->shifts(0, date, date);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_TRUE(sameCard((*read)[0], cards[0]));
    EXPECT_TRUE(sameCard((*read)[1], cards[1]));
    EXPECT_TRUE((*read)[1].closedLate);

    // Announced on the store's thread, once per commit, after it.
    while (written.count() < 2)
        ASSERT_TRUE(written.wait(5000));
    // The signal carries the shift date and the shift number given to addShiftCards.
    EXPECT_EQ(written.at(0).at(0).toDate(), date);
    EXPECT_EQ(written.at(0).at(1).toInt(), 1);
}

TEST_F(HistoryStoreTest, EventsOnceByStationAndSeq)
{
    auto store = open();
    std::vector<HistoryEvent> events;
    // Five events of station 3, one minute apart, with seq 4 a Resume so its stop time is stored.
    for (uint32_t seq = 1; seq <= 5; ++seq)
        events.push_back(event(3, seq, day + seq / 1440.0, seq == 4 ? EventKind::Resume : EventKind::Andon));
    store->addEvents(events);
    // The catch-up at a start hands the whole log again, with one new event.
    std::vector<HistoryEvent> catchUp = events;
    // The repeat of seq 1 has new text. Its first write must stay.
    catchUp[0].text = QStringLiteral("inny tekst");
    // The only new key in the repeated batch.
    catchUp.push_back(event(3, 6, day + 6 / 1440.0));
    store->addEvents(catchUp);
    ASSERT_TRUE(store->flush());

    const auto page = store->events({3, day, day + 1, std::nullopt, 100, {}});
    ASSERT_TRUE(page);
    // Five first writes plus seq 6. The repeats add nothing.
    ASSERT_EQ(page->events.size(), 6u);
    EXPECT_TRUE(sameEvent(page->events[0], events[0]));
    EXPECT_TRUE(sameEvent(page->events[3], events[3]));
    EXPECT_EQ(page->events[3].stopSeconds, 704u);
    // An empty cursor means a page limit of 100 held all six rows.
    EXPECT_TRUE(page->nextCursor.isEmpty());
}

// Every read of the interface against the in-memory model with the same rows.
TEST_F(HistoryStoreTest, AnswersAgreeWithTheReaderModel)
{
    auto store = open();
    test::MemoryHistory model;
    for (int s = 1; s <= 3; ++s) {
        for (uint32_t seq = 1; seq <= 40; ++seq) {
            // Some events of different stations share a millisecond: the
            // pages order them by station, then number.
            const double t = day + (seq / 2) / 1440.0;
            const HistoryEvent e = event(s, seq, t, seq % 3 ? EventKind::StatusChange : EventKind::Andon);
            model.eventList.push_back(e);
        }
        for (int d = 0; d < 3; ++d)
            for (int n = 1; n <= 3; ++n)
                model.cards.push_back(card(s, QDate(2024, 3, 4 + d), n, day + d + (6 + 8 * (n - 1)) / 24.0));
        // Thirty hourly rows from midnight, so some fall on the next day and outside the 06:00 to
        // 14:00 window read later.
        for (int h = 0; h < 30; ++h) {
            HistoryHour hour;
            hour.station = s;
            hour.hourStart = day + h / 24.0;
            hour.percent = {10, 20, 5, 60, 5, 0};
            hour.cycles = h * s;
            hour.products = h * s * 2.5;
            model.hourList.push_back(hour);
        }
    }
    store->addEvents(model.eventList);
    store->addShiftCards(model.cards, QDate(2024, 3, 4), 1);
    store->addHours(model.hourList);
    ASSERT_TRUE(store->flush());

    struct EventCase {
        const char* what;
        HistoryEventQuery query;
    };
    // clang-format off
    const EventCase eventCases[] = {
        {"all, small pages",       {0, day, day + 1, std::nullopt, 7, {}}},
        {"one station",            {2, day, day + 1, std::nullopt, 100, {}}},
        {"one kind",               {0, day, day + 1, EventKind::Andon, 5, {}}},
        {"a window, to exclusive", {1, day + 5 / 1440.0, day + 10 / 1440.0, std::nullopt, 3, {}}},
        {"nothing",                {0, day + 2, day + 3, std::nullopt, 10, {}}},
    };
    // clang-format on
    for (const EventCase& c : eventCases) {
        HistoryEventQuery q = c.query;
        int pages = 0;
        // Each page of the store must match the model's page row for row and cursor for cursor.
        // The next query continues from the returned cursor until one comes back empty.
        for (;;) {
            const auto mine = store->events(q);
            const auto expected = model.events(q);
            ASSERT_TRUE(mine) << c.what;
            ASSERT_EQ(mine->events.size(), expected->events.size()) << c.what << " page " << pages;
            for (size_t i = 0; i < mine->events.size(); ++i)
                EXPECT_TRUE(sameEvent(mine->events[i], expected->events[i])) << c.what << " " << i;
            ASSERT_EQ(mine->nextCursor, expected->nextCursor) << c.what;
            ++pages;
            if (mine->nextCursor.isEmpty())
                break;
            q.after = mine->nextCursor;
        }
    }

    // Station 0 reads every station; 2 reads only that station. The second date range runs past
    // the last cards, on 6 March.
    for (int station : {0, 2}) {
        for (const auto& [from, to] :
             {std::pair{QDate(2024, 3, 4), QDate(2024, 3, 4)}, std::pair{QDate(2024, 3, 5), QDate(2024, 3, 9)}}) {
            const auto mine = store->shifts(station, from, to);
            const auto expected = model.shifts(station, from, to);
            ASSERT_TRUE(mine);
            ASSERT_EQ(mine->size(), expected->size());
            for (size_t i = 0; i < mine->size(); ++i)
                EXPECT_TRUE(sameCard((*mine)[i], (*expected)[i])) << station << " " << i;
        }
        const auto mine = store->hours(station, day + 6.0 / 24, day + 14.0 / 24);
        const auto expected = model.hours(station, day + 6.0 / 24, day + 14.0 / 24);
        ASSERT_TRUE(mine);
        ASSERT_EQ(mine->size(), expected->size());
        for (size_t i = 0; i < mine->size(); ++i) {
            EXPECT_EQ((*mine)[i].station, (*expected)[i].station);
            EXPECT_EQ((*mine)[i].hourStart, (*expected)[i].hourStart);
            EXPECT_EQ((*mine)[i].percent, (*expected)[i].percent);
            EXPECT_EQ((*mine)[i].products, (*expected)[i].products);
        }
    }

    // The report command's reader sees the same, without writing.
    const std::unique_ptr<HistoryReader> readOnly = openHistoryForReading(dir.path());
    ASSERT_TRUE(readOnly);
    const auto viaOpen = readOnly->shifts(0, QDate(2024, 3, 4), QDate(2024, 3, 6));
    ASSERT_TRUE(viaOpen);
    // 3 stations times 3 days times 3 shifts between 4 and 6 March.
    EXPECT_EQ(viaOpen->size(), 27u);
    // A folder without the history file gives no reader at all.
    EXPECT_FALSE(openHistoryForReading(dir.filePath("nowhere")));
}

TEST_F(HistoryStoreTest, OldRowsGoInSmallStepsAndNewerStay)
{
    {
        auto store = open();
        std::vector<HistoryEvent> events;
        // 250 events from about 800 days back, one minute apart, plus seq 251 only ten days old.
        for (uint32_t seq = 1; seq <= 250; ++seq)
            events.push_back(event(1, seq, day - 800 + seq / 1440.0));
        events.push_back(event(1, 251, day - 10));
        store->addEvents(events);
        HistoryHour oldHour;
        oldHour.station = 1;
        oldHour.hourStart = day - 800;
        HistoryHour newHour = oldHour;
        newHour.hourStart = day - 1;
        store->addHours({oldHour, newHour});
        // Each of the other three tables gets one row older than the cut and one row newer than
        // it.
        store->addShiftCards({card(1, QDate(2022, 1, 1), 1, day - 800), card(1, QDate(2024, 3, 3), 1, day - 1)},
                             QDate(2022, 1, 1), 1);
        store->addConfigChanges({{day - 800, 1, "name", "a", "b"}, {day - 1, 1, "name", "b", "c"}});
        ASSERT_TRUE(store->flush());
    }
    // Each step deletes at most its limit, one table after the other.
    HistoryWriterConnection db(dir.filePath(kHistoryFile));
    ASSERT_TRUE(db.open());
    std::vector<int> steps;
    for (;;) {
        // Each call removes at most 100 rows older than the cut. A result of 0 ends the loop.
        const std::optional<int> deleted = db.deleteOlderThan(day - 730, 100);
        ASSERT_TRUE(deleted);
        if (*deleted == 0)
            break;
        steps.push_back(*deleted);
    }
    // The 250 old events go as 100, 100 and 50, then one old row from each of the other three
    // tables. The final call that returned 0 is not recorded.
    EXPECT_EQ(steps, (std::vector<int>{100, 100, 50, 1, 1, 1}));
    db.close();

    auto store = open({.keepDays = 730, .deleteStep = 100});
    const auto events = store->events({0, 0, day + 1, std::nullopt, 1000, {}});
    ASSERT_TRUE(events);
    // Only the recent event remains, and one row remains in every other table.
    ASSERT_EQ(events->events.size(), 1u);
    EXPECT_EQ(events->events[0].seq, 251u);
    EXPECT_EQ(store->hours(0, 0, day + 1)->size(), 1u);
    EXPECT_EQ(store->shifts(0, QDate(2000, 1, 1), QDate(2030, 1, 1))->size(), 1u);
    EXPECT_EQ(store->configChanges(0, day + 1)->size(), 1u);
}

TEST_F(HistoryStoreTest, RemovalThroughTheQueueLeavesOnlyTheKeptDays)
{
    auto store = open({.keepDays = 730, .deleteStep = 64});
    std::vector<HistoryEvent> events;
    // One event per day. The last one, seq 1000, falls on day itself.
    for (uint32_t seq = 1; seq <= 1000; ++seq)
        events.push_back(event(2, seq, day - 1000 + seq)); // one a day
    store->addEvents(events);
    store->removeOlderThan(day - 730);
    // Removal runs through the store's queue in steps of 64. The flush returns only after the last
    // step.
    ASSERT_TRUE(store->flush()); // waits for the last step too
    const auto left = store->events({0, 0, day + 1000, std::nullopt, 2000, {}});
    ASSERT_TRUE(left);
    // Seq 270 to 1000 lie on day - 730 through day, which is 731 events. A row exactly at the cut
    // is kept, so only strictly older rows go.
    ASSERT_EQ(left->events.size(), 731u); // the cut itself is kept
    EXPECT_EQ(left->events.front().time, day - 730);
}

TEST_F(HistoryStoreTest, KeepDaysFromTheIni)
{
    // Each case pairs an ini text with the keep-days value expected from it.
    struct Case {
        const char* ini;
        int keepDays;
    };
    // clang-format off
    const Case cases[] = {
        {"",                                   730},
        {"[history]\r\nkeep_days=90\r\n",      90},
        {"[History]\r\nKEEP_DAYS = 3650\r\n",  3650},
        {"[history]\r\nkeep_days=0\r\n",       730},
        {"[history]\r\nkeep_days=abc\r\n",     730},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The file is rewritten for each case, so each result comes from one text alone.
        write("andon.ini", c.ini);
        // Section and key match regardless of case, and spaces around the equals sign are allowed.
        // An empty file, zero or a non-numeric value gives 730.
        EXPECT_EQ(loadHistorySettings(path("andon.ini")).keepDays, c.keepDays) << c.ini;
    }
}

// A file the board cannot use: it says so in Polish, drops what it cannot
// write, and never deletes or rewrites the file.
TEST_F(HistoryStoreTest, UnusableFileIsReportedAndLeftAlone)
{
    struct Case {
        const char* what;
        std::function<void(const QString& file)> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"damaged",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 8192 bytes of one filler byte, in place of a valid SQLite file.
             f.write(QByteArray(8192, '\x5a'));
         },
         "uszkodzony"},
        {"a directory in its place", [](const QString& file) { ASSERT_TRUE(QDir().mkpath(file)); },
         "nie można otworzyć do zapisu"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath(kHistoryFile);
        c.spoil(file);
        // The bytes are kept only when the spoiled path is a regular file. In the directory case
        // before stays empty, and the check at the end looks for the directory instead.
        const QByteArray before = QFileInfo(file).isFile() ? [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }()
                                                           : QByteArray();
        HistoryStore store(folder.path());
        // One event gives the store something to write, so the flush has to fail.
        store.addEvents({event(1, 1, day)});
        EXPECT_FALSE(store.flush()) << c.what;
        const HistoryHealth health = store.health();
        EXPECT_FALSE(health.usable) << c.what;
        // The problem text starts with the fixed prefix and contains the case's Polish phrase. The
        // status text repeats it unchanged.
        EXPECT_TRUE(health.problem.startsWith(QStringLiteral("Historia: "))) << c.what;
        EXPECT_TRUE(health.problem.contains(QString::fromUtf8(c.says)))
            << c.what << " " << health.problem.toStdString();
        EXPECT_EQ(store.statusText(), health.problem);
        // Reads fail as well and return an empty optional rather than an empty list.
        EXPECT_FALSE(store.shifts(0, QDate(2024, 1, 1), QDate(2024, 12, 31))) << c.what;
        EXPECT_FALSE(store.events({0, 0, day + 1, std::nullopt, 10, {}})) << c.what;
        // The damaged file must be byte for byte as it was. The directory must still be a
        // directory.
        if (!before.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before) << c.what;
        } else {
            EXPECT_TRUE(QFileInfo(file).isDir()) << c.what;
        }
    }
}

} // namespace
