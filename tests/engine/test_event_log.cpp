// Event log: adding and rolling over, the reset log lock, texts and colours,
// shift summaries.
#include "common/engine_fixture.h"

#include <cstring>
#include <vector>

namespace {
using namespace andon;

// Thin wrappers that take the records lock where the log call needs one and render an entry's text
// against its station's configuration.
class EventLogTest : public EngineTest {
protected:
    void add(int s, EventKind kind, int value) { addEvent(s, kind, value); }
    QString text(int s, int i = 1) const { return andon::EventLog::text(ev(s, i), state.station(s)); }
    void addShiftSummary(int s, int shift)
    {
        RecordsLock lk(mutex);
        log.addShiftSummary(lk, s, shift);
    }
};

TEST_F(EventLogTest, NewestFirstAndTheOldestDroppedAfterAThousand)
{
    // Reserved bytes belong to the slot, not to the entry moving through it.
    for (int i = 1; i <= kEvents; ++i)
        std::memset(state.countersOf(3).events[i].reserved18, 0xA5, 6);
    // 1005 adds into a log of kEvents slots: entries 1 to 5 roll out, so the oldest one kept
    // carries marker 6.
    for (int n = 1; n <= 1005; ++n) {
        clock.advanceSeconds(1);
        add(3, EventKind::Andon, n % 3);
        // Written into the newest slot after each add. Each later add moves it one slot down, so
        // word4 follows the entry's add number.
        state.countersOf(3).events[1].word4 = static_cast<uint16_t>(n); // a marker that moves along
    }
    EXPECT_EQ(events(3), kEvents);
    EXPECT_EQ(ev(3, 1).word4, 1005);
    EXPECT_DOUBLE_EQ(ev(3, 1).time, currentTime());
    EXPECT_EQ(ev(3, 1000).word4, 6);
    // Numbered from 1 on, whatever rolled out: the newest is the 1005th.
    EXPECT_EQ(eventSeq(state.countersOf(3), 1), 1005u);
    EXPECT_EQ(eventSeq(state.countersOf(3), 1000), 6u);
    // Each older slot holds the entry added one step earlier, with a strictly earlier time.
    for (int i = 2; i <= kEvents; ++i) {
        ASSERT_EQ(ev(3, i - 1).word4, ev(3, i).word4 + 1) << i;
        ASSERT_GT(ev(3, i - 1).time, ev(3, i).time);
    }
    const uint8_t pattern[6] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    for (int i = 1; i <= kEvents; ++i)
        ASSERT_EQ(std::memcmp(state.countersOf(3).events[i].reserved18, pattern, 6), 0) << i;
    // The neighbouring stations' logs stay empty.
    EXPECT_EQ(events(2), 0);
    EXPECT_EQ(events(4), 0);
}

TEST_F(EventLogTest, AddKeepsTheLowByteAndClearsTheWords)
{
    state.countersOf(1).events[1].word2 = 77; // moves down to ev[2]
    // From 0x103 only the low byte 3 is kept, which reads back as Work.
    add(1, EventKind::StatusChange, 0x103);
    EXPECT_EQ(ev(1, 1).kind, EventKind::StatusChange);
    EXPECT_EQ(ev(1, 1).status(), StationStatus::Work);
    EXPECT_EQ(ev(1, 1).word1 | ev(1, 1).word2 | ev(1, 1).word3 | ev(1, 1).word4, 0);
    EXPECT_EQ(ev(1, 2).word2, 77);
    // Stations 0 and 13 are out of range and add nothing.
    add(0, EventKind::StatusChange, 1);
    add(13, EventKind::StatusChange, 1);
    EXPECT_EQ(events(1), 1);
}

TEST_F(EventLogTest, ResetLogLockedForTenSeconds)
{
    StationConfig& c = station(1, 1);
    // Input 30 serves as the counter reset input for station 1.
    c.resetInput = 30;
    auto pressReset = [this] {
        // Cycles in set 2 are seeded so each press shows that the reset happened.
        state.countersOf(1).sets[2].cycles = 9;
        in(30, true);
        passes(6);
        in(30, false);
        passes(2);
        EXPECT_EQ(state.countersOf(1).sets[2].cycles, 0); // the reset itself always happens
    };
    // The lock counts down through tickSecond, one call per clock second.
    auto seconds = [this](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advanceSeconds(1);
            RecordsLock lk(mutex);
            log.tickSecond(lk);
        }
    };
    pressReset();
    EXPECT_EQ(events(1), 1);
    // After 9 s the log is still locked, so the second press logs nothing.
    seconds(9); // just before the lock runs out
    pressReset();
    EXPECT_EQ(events(1), 1);
    // At 10 s the lock has run out, and the third press logs a second CounterReset.
    seconds(1); // 10 s after the first
    pressReset();
    ASSERT_EQ(events(1), 2);
    EXPECT_EQ(ev(1, 1).kind, EventKind::CounterReset);
    EXPECT_EQ(ev(1, 2).kind, EventKind::CounterReset);
    // Other kinds are never locked.
    add(1, EventKind::Andon, 1);
    add(1, EventKind::Andon, 1);
    EXPECT_EQ(events(1), 4);
}

TEST_F(EventLogTest, RestartOnlyForActiveStations)
{
    // Only these two stations are given a configuration here.
    station(2, 2);
    station(11, 11);
    {
        RecordsLock lk(mutex);
        log.addRestarts(lk);
    }
    for (int s = 1; s <= kStations; ++s)
        EXPECT_EQ(events(s), s == 2 || s == 11 ? 1 : 0) << s;
    EXPECT_EQ(ev(2, 1).kind, EventKind::Restart);
    EXPECT_EQ(text(2), QStringLiteral("restart systemu"));
}

// ---- texts and colours -------------------------------------------------------------------------------

constexpr auto kNoKind = static_cast<EventKind>(9); // a code no event has

struct ItemCase {
    EventKind kind;
    int value;
    const char* text;
    unsigned textColor, marker;
};

class ItemLook : public EventLogTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemLook, TextAndColours)
{
    StationConfig& c = station(5, 5);
    c.switchOnText.set(QStringLiteral("Start prasy"));
    c.switchOffText.set(QStringLiteral("Stop prasy"));
    // The switch texts come from the strings configured on the station.
    add(5, GetParam().kind, GetParam().value);
    EXPECT_EQ(text(5), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(andon::EventLog::textColour(ev(5, 1)).hex(), GetParam().textColor);
    EXPECT_EQ(andon::EventLog::markerColour(ev(5, 1)).hex(), GetParam().marker);
    // The short line is the formatted time, two spaces, then the text.
    EXPECT_EQ(andon::EventLog::shortLine(ev(5, 1), state.station(5)),
              formatTime(currentTime()) + QStringLiteral("  ") + QString::fromUtf8(GetParam().text));
}

// Out-of-range values (StatusChange 4, Andon 3) and the unused kind code 9 give empty texts. The
// unknown kind falls back to white for both colours.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ItemLook,
    ::testing::Values(ItemCase{EventKind::StatusChange, 0, "zmiana statusu: Postój planowany", 0xFBFBFB, 0x880015},
                      ItemCase{EventKind::StatusChange, 1, "zmiana statusu: AWARIA", 0xFDDFE0, 0x880015},
                      ItemCase{EventKind::StatusChange, 2, "zmiana statusu: Przezbrajanie", 0xE8E8FF, 0x880015},
                      ItemCase{EventKind::StatusChange, 3, "zmiana statusu: PRACA", 0xF1FFE1, 0x880015},
                      ItemCase{EventKind::StatusChange, 4, "", 0xFFFFFF, 0x880015},
                      ItemCase{EventKind::CounterReset, 0, "Kasowanie liczników", 0xFFF0E6, 0xFF7F27},
                      ItemCase{EventKind::Resume, 754, "Wznowienie pracy po 00:12:34", 0xFFFFFF, 0x00FF00},
                      ItemCase{EventKind::Andon, 0, "Odwołanie wezwania pomocy", 0xFFFCB7, 0xFFF200},
                      ItemCase{EventKind::Andon, 1, "Wezwanie pomocy", 0xFFFCB7, 0xFFF200},
                      ItemCase{EventKind::Andon, 2, "Wezwanie pomocy technicznej", 0xFFFCB7, 0xFFF200},
                      ItemCase{EventKind::Andon, 3, "", 0xFFFCB7, 0xFFF200},
                      ItemCase{EventKind::SwitchOn, 0, "Start prasy", 0xFFFFFF, 0xFFFFFF},
                      ItemCase{EventKind::SwitchOff, 0, "Stop prasy", 0xFFFFFF, 0xFFFFFF},
                      ItemCase{EventKind::Restart, 0, "restart systemu", 0xFFFFFF, 0xF91CFE},
                      ItemCase{kNoKind, 0, "", 0xFFFFFF, 0xFFFFFF}));

TEST_F(EventLogTest, ResumeEntryWrittenBeforeTheWordsShowsItsByte)
{
    // Sets only the byte value and leaves the words at zero.
    state.countersOf(1).events[1].kind = EventKind::Resume;
    state.countersOf(1).events[1].value = 200;
    // The 200 s held in the byte reads as 00:03:20.
    EXPECT_EQ(text(1), QStringLiteral("Wznowienie pracy po 00:03:20"));
}

// ---- shift summary -------------------------------------------------------------------------------------

struct SummaryCase {
    bool showCounters;
    int rejectInput;
    int shift;
    float parts;
    int rejects, work;
    const char* text;
};

class ShiftSummary : public EventLogTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(ShiftSummary, TextFromTheShiftSet)
{
    const SummaryCase& p = GetParam();
    StationConfig& c = station(4, 4);
    c.showCounters = p.showCounters;
    c.rejectInput = static_cast<uint16_t>(p.rejectInput);
    // Set 1 supplies the summary; set 0 gets 999 parts to show it is not read.
    CounterSetRecord& set = state.countersOf(4).sets[1];
    set.parts = p.parts;
    set.rejects = p.rejects;
    set.secondsIn[3] = p.work;
    state.countersOf(4).sets[0].parts = 999.0f;
    addShiftSummary(4, p.shift);
    EXPECT_EQ(ev(4, 1).kind, EventKind::ShiftSummary);
    // The entry records which shift ended.
    EXPECT_EQ(ev(4, 1).endedShift(), p.shift);
    EXPECT_EQ(ev(4, 1).word4, 0);
    EXPECT_EQ(text(4), QString::fromUtf8(p.text));
    EXPECT_EQ(andon::EventLog::markerColour(ev(4, 1)).hex(), 0x00A2E8u);
}

// P appears only with showCounters, and B only when a reject input is set. Parts round halves to
// even, so 2.5 becomes 2. Rejects and work seconds keep their low 16 bits: 70000 − 65536 = 4464,
// and 4464 s is 01:14:24. 25953 s is 7 h 12 min 33 s.
INSTANTIATE_TEST_SUITE_P(
    Shifts, ShiftSummary,
    ::testing::Values(SummaryCase{true, 9, 2, 150.0f, 3, 25953, "PZ2  P:150  B:3  Ep:07:12:33"},
                      SummaryCase{false, 0, 1, 150.0f, 3, 3600, "PZ1  Ep:01:00:00"},
                      SummaryCase{true, 0, 3, 2.5f, 0, 0, "PZ3  P:2  Ep:00:00:00"},               // halves to even
                      SummaryCase{false, 9, 3, 0.0f, 70000, 70000, "PZ3  B:4464  Ep:01:14:24"})); // low 16 bits

TEST_F(EventLogTest, ShiftChangeSummarisesBeforeTheReset)
{
    StationConfig& c = station(1, 1);
    c.showCounters = true;
    c.shiftSummary = true;
    in(1, true);
    run(1.0);
    in(1, false);
    run(1.0);
    // As the board does at a shift change.
    addShiftSummary(1, 2);
    resetSet(1, CounterSet::Shift);
    // One input pulse counted 1 part and 1 s of work.
    EXPECT_EQ(text(1), QStringLiteral("PZ2  P:1  Ep:00:00:01"));
    EXPECT_EQ(state.countersOf(1).sets[1].cycles, 0);
    // A shift reset leaves set 0 alone.
    EXPECT_EQ(state.countersOf(1).sets[0].cycles, 1);
}

} // namespace
