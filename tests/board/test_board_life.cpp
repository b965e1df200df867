// The board's own life without any window: start, its ticks (saves, hourly
// bars, the shift change) and what it announces, and the stop.
#include "common/board_folder.h"

#include "board/board.h"
#include "support/ini_file.h"

#include <QSignalSpy>

#include <memory>

namespace {

using namespace andon;

class BoardLife : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        // Every test starts at 13:57:30.100, two and a half minutes before the 14:00 shift change
        // the tests below cross.
        clock.set(encodeDateTime(2024, 3, 4, 13, 57, 30, 100));
    }
    std::unique_ptr<Board> makeBoard()
    {
        BoardOptions o;
        o.tickTimer = false; // the test ticks on its set clock
        return std::make_unique<Board>(o);
    }
    // Each tick moves the set clock 500 ms forward first, so two ticks make one second of board
    // time.
    void tick(Board& b, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.advanceMs(500);
            b.runTick();
        }
    }
    // Reads the shift number from oldzm under [ZR] in data_pkzr.dat, or 0 when the file or the key
    // is absent.
    int shiftInFile() const { return IniFile(path("data_pkzr.dat")).readInteger("ZR", "oldzm", 0); }
};

TEST_F(BoardLife, StartsTicksAnnouncesAndSavesOnce)
{
    auto board = makeBoard();
    QSignalSpy ready(board.get(), &Board::countersReady);
    QSignalSpy started(board.get(), &Board::started);
    QSignalSpy ticked(board.get(), &Board::ticked);
    QSignalSpy stopping(board.get(), &Board::stopping);
    // The restart is logged after countersReady: a follower of the log sees it.
    bool restartLoggedBeforeReady = true;
    QObject::connect(board.get(), &Board::countersReady, [&] {
        RecordsLock lk = board->lock();
        // The handler runs as countersReady fires and reads station 1's second event slot, which
        // must not yet hold the restart.
        restartLoggedBeforeReady = board->state(lk).countersOf(1).events[1].kind == EventKind::Restart;
    });
    ASSERT_TRUE(board->start());
    EXPECT_TRUE(board->start()); // a second start runs nothing
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(restartLoggedBeforeReady);
    EXPECT_TRUE(board->isStarted());
    // No tick has run yet, so no tick time has been measured.
    EXPECT_EQ(board->lastTickMs(), 0);
    EXPECT_FALSE(exists("database.dat")); // nothing saved by the start itself

    // Each tick hands out a snapshot with the blink phase, inverted every tick.
    tick(*board, 2);
    ASSERT_EQ(ticked.count(), 2);
    const auto first = ticked.at(0).at(0).value<BoardTick>();
    const auto second = ticked.at(1).at(0).value<BoardTick>();
    ASSERT_TRUE(first.state && second.state);
    EXPECT_NE(first.blinkOn, second.blinkOn);
    EXPECT_EQ(second.number, first.number + 1);
    EXPECT_DOUBLE_EQ(second.now, currentTime());
    EXPECT_GT(board->lastTickMs(), 0);

    // No shift file: the first tick records shift 1; the counters are saved
    // on the 121st detected second.
    tick(*board, 2 * 119 - 2);
    // After 2 + 236 = 238 ticks the board has seen 119 seconds (13:59:29.1) and saved nothing.
    EXPECT_FALSE(exists("database.dat"));
    // Four more ticks bring 121 seconds (13:59:31.1), the point at which the counters are saved.
    tick(*board, 4);
    EXPECT_TRUE(board->flushSaves()); // the tick only hands the save to the writer thread
    ASSERT_TRUE(exists("database.dat"));
    EXPECT_EQ(read("database.dat").size(), 322504);
    // The main file and the backup hold the same bytes.
    EXPECT_EQ(read("database.dat"), read("_database.dat"));
    EXPECT_EQ(shiftInFile(), 1);
    // Sixty more ticks add 30 s, reaching 14:00:01.1, and the shift file records shift 2.
    tick(*board, 2 * 30); // past 14:00
    EXPECT_EQ(shiftInFile(), 2);

    // Stop: announced, then one final save with what the records hold now.
    {
        RecordsLock lk = board->lock();
        // Changed after the last save, and the file is then removed, so only the stop can write
        // this value.
        board->state(lk).countersOf(2).sets[0].cycles = 4321;
    }
    QFile::remove(path("database.dat"));
    board->stop();
    // The second stop neither announces nor saves again; stopping is counted once.
    board->stop();
    EXPECT_EQ(stopping.count(), 1);
    ASSERT_TRUE(exists("database.dat"));
    EXPECT_EQ(reinterpret_cast<const BoardCounters*>(read("database.dat").constData())->stations[2].sets[0].cycles,
              4321);

    // Ticks after the stop do nothing: no save, no announcement.
    QFile::remove(path("database.dat"));
    const int ticksBefore = static_cast<int>(ticked.count());
    tick(*board, 2 * 125);
    EXPECT_FALSE(exists("database.dat"));
    EXPECT_EQ(ticked.count(), ticksBefore);
}

TEST_F(BoardLife, HourlyBarsOnceAnHourAndShiftChangeSummaries)
{
    // The shift file already names shift 1, so the 14:00 change below ends shift 1.
    write("data_pkzr.dat", "[ZR]\r\noldzm=1\r\noldmc=3\r\n");
    clock.set(encodeDateTime(2024, 3, 4, 13, 57, 50, 200));
    auto board = makeBoard();
    QSignalSpy shiftChanged(board.get(), &Board::shiftChanged);
    ASSERT_TRUE(board->start());
    {
        RecordsLock lk = board->lock();
        BoardState& st = board->state(lk);
        st.station(1).shiftSummary = true;
        st.station(1).showCounters = true;
        for (int s = 1; s <= kStations; ++s) {
            // Shift counters set 1 to 10 + s cycles and 150 parts, and set 0 to 1000; the change
            // must clear set 1 and leave set 0 alone.
            st.countersOf(s).sets[1].cycles = 10 + s;
            st.countersOf(s).sets[1].parts = 150.0f;
            st.countersOf(s).sets[0].cycles = 1000;
        }
    }
    auto bar = [&board](int s, int i) {
        RecordsLock lk = board->lock();
        return board->state(lk).countersOf(s).hourBars[i];
    };
    auto shiftCycles = [&board](int s) {
        RecordsLock lk = board->lock();
        return board->state(lk).countersOf(s).sets[1].cycles;
    };

    // Eighteen ticks reach 13:57:59.2; the newest bar slot, index 23, is still empty.
    tick(*board, 2 * 9); // 13:57:59
    EXPECT_EQ(bar(5, 23).hour, 0);
    // Four more ticks reach 13:58:01.2, and slot 23 now holds hour 13: the hourly bar is taken at
    // 58 minutes past the hour.
    tick(*board, 2 * 2); // 13:58:01: one bar for every station, active or not
    for (int s = 1; s <= kStations; ++s) {
        EXPECT_EQ(bar(s, 23).hour, 13) << s;
        EXPECT_EQ(bar(s, 22).hour, 0) << s;
    }
    // 220 ticks add 110 s, reaching 13:59:51.2; slot 22 stays empty, so the bar was taken only
    // once that hour.
    tick(*board, 2 * 110); // through 13:59 to 13:59:51: no second bar
    EXPECT_EQ(bar(7, 22).hour, 0);
    // Station 1's shift cycles are still 10 + 1 = 11.
    EXPECT_EQ(shiftCycles(1), 11); // still the morning shift
    EXPECT_EQ(shiftChanged.count(), 0);

    tick(*board, 2 * 10); // 14:00:01: the shift change
    ASSERT_EQ(shiftChanged.count(), 1);
    // The signal carries the shift that ended, the same number the summary event records.
    EXPECT_EQ(shiftChanged.at(0).at(0).toInt(), 1);
    {
        RecordsLock lk = board->lock();
        const BoardState& st = board->state(lk);
        for (int s = 1; s <= kStations; ++s) {
            EXPECT_EQ(st.countersOf(s).sets[1].cycles, 0) << s;
            EXPECT_EQ(st.countersOf(s).sets[0].cycles, 1000) << s;
        }
        const EventEntry& e = st.countersOf(1).events[1];
        EXPECT_EQ(e.kind, EventKind::ShiftSummary);
        EXPECT_EQ(e.endedShift(), 1);
        EXPECT_EQ(e.shiftParts(), 150);
        // Only station 1 was given shiftSummary, so station 2 gets no summary event.
        EXPECT_NE(st.countersOf(2).events[1].kind, EventKind::ShiftSummary); // no summary without the option
    }
    EXPECT_EQ(shiftInFile(), 2);

    clock.set(encodeDateTime(2024, 3, 4, 14, 57, 59, 800));
    // Two ticks reach 14:58:00.8: hour 13's bar moves down to slot 22 and hour 14's takes slot 23.
    tick(*board, 2); // 14:58:00 and on
    EXPECT_EQ(bar(3, 22).hour, 13);
    EXPECT_EQ(bar(3, 23).hour, 14);
    board->stop();
}

TEST_F(BoardLife, UnreadableCountersStartNothingAndSaveNothing)
{
    // Neither counters file has the record's size, so the board has no counters it can load.
    write("database.dat", QByteArray(100, 'x'));
    write("_database.dat", QByteArray(200, 'y'));
    auto board = makeBoard();
    QSignalSpy started(board.get(), &Board::started);
    EXPECT_FALSE(board->start());
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(board->isStarted());
    tick(*board, 2 * 125);
    board->stop();
    // Because start failed, neither the ticks nor stop overwrote the two unreadable files.
    EXPECT_EQ(read("database.dat"), QByteArray(100, 'x'));
    EXPECT_EQ(read("_database.dat"), QByteArray(200, 'y'));
}

TEST_F(BoardLife, PortThatCannotOpenIsAnnouncedOnceAndTheBoardRunsOn)
{
    // Port mode 1 with a device that does not exist, so the open at start must fail.
    write("rs_config.ini", "[rs]\r\nportmode=1\r\ndevice=/nonexistent/ttyNONE\r\n");
    auto board = makeBoard();
    QSignalSpy portFailed(board.get(), &Board::portFailed);
    QSignalSpy ticked(board.get(), &Board::ticked);
    ASSERT_TRUE(board->start());
    ASSERT_EQ(portFailed.count(), 1);
    EXPECT_EQ(portFailed.at(0).at(0).toString(),
              QStringLiteral("Błąd otwarcia portu COM\n Niewłaściwy numer lub port zajęty!"));
    EXPECT_TRUE(board->link().state().lost());
    tick(*board, 4);
    EXPECT_EQ(ticked.count(), 4);
    // The ticks keep running on a lost link, and the retries raise no second portFailed.
    EXPECT_EQ(portFailed.count(), 1); // retried quietly
    board->stop();
}

TEST_F(BoardLife, WindowsChangeTheBoardThroughNamedSteps)
{
    auto board = makeBoard();
    ASSERT_TRUE(board->start());
    auto live = [&board] {
        RecordsLock lk = board->lock();
        return board->state(lk).live;
    };
    {
        RecordsLock lk = board->lock();
        // Set directly in the state, so the selection below must report this mode rather than the
        // Machine value the caller passed in.
        board->state(lk).station(4).mode = StationMode::EventsOnly;
    }
    StationMode mode = StationMode::Machine;
    EXPECT_TRUE(board->selectStation(4, &mode));
    EXPECT_EQ(mode, StationMode::EventsOnly);
    EXPECT_EQ(live().selectedStation, 4);
    // Numbers 0 and 13 are refused and leave the selection at 4.
    EXPECT_FALSE(board->selectStation(13));
    EXPECT_FALSE(board->selectStation(0));
    EXPECT_EQ(live().selectedStation, 4);

    // Button navigation: the wall first with station 1, and no double-click.
    board->toggleButtonNavigation();
    EXPECT_TRUE(live().buttonNavigation);
    EXPECT_EQ(live().selectedStation, 1);
    EXPECT_EQ(live().requestedPage, Page::Wall);
    // While button navigation is on, selecting a station directly is refused.
    EXPECT_FALSE(board->selectStation(3));
    EXPECT_EQ(live().selectedStation, 1);
    board->toggleButtonNavigation();
    EXPECT_FALSE(live().buttonNavigation);
    board->stop();
}

TEST_F(BoardLife, StatusNotesPutTheConfigurationFileFirst)
{
    // 2000 zero bytes is not a whole configuration, so the configuration file gets a damage note.
    write("vacfg.dat", QByteArray(2000, '\0'));
    auto board = makeBoard();
    board->addStatusSource([] { return QStringLiteral("MQTT: połączono"); });
    // A source returning an empty string adds nothing, so the two non-empty notes are joined by
    // two spaces.
    board->addStatusSource([] { return QString(); });
    board->addStatusSource([] { return QStringLiteral("WWW: http://127.0.0.1:8080"); });
    ASSERT_TRUE(board->start());
    const QString notes = board->statusNotes();
    EXPECT_TRUE(notes.startsWith(QStringLiteral("vacfg.dat"))) << notes.toStdString();
    EXPECT_TRUE(notes.endsWith(QStringLiteral("MQTT: połączono  WWW: http://127.0.0.1:8080"))) << notes.toStdString();
    board->stop();
}

} // namespace
