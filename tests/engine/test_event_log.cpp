// Event log: adding and rolling over, the reset log lock, texts and colours,
// shift summaries, and the event page grid in both layouts.
#include "engine_fixture.h"

#include <QFont>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>

#include <cstring>
#include <vector>

namespace {

QColor hex(unsigned v) { return QColor::fromRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

class EventLog : public EngineTest {
protected:
    void add(int s, int kind, int v)
    {
        TRecordsLock lk(RecordsMutex());
        VaEV().Add(s, kind, v);
    }
};

TEST_F(EventLog, NewestFirstAndTheOldestDroppedAfterAThousand)
{
    // Reserved bytes belong to the slot, not to the entry moving through it.
    for (int i = 1; i <= kEvents; ++i)
        std::memset(GlobalCnt[3].ev[i].reserved18, 0xA5, 6);
    for (int n = 1; n <= 1005; ++n) {
        clock.advanceSeconds(1);
        add(3, 4, n % 3);
        GlobalCnt[3].ev[1].w4 = static_cast<uint16_t>(n); // a marker that moves along
    }
    EXPECT_EQ(events(3), kEvents);
    EXPECT_EQ(ev(3, 1).w4, 1005);
    EXPECT_DOUBLE_EQ(ev(3, 1).t, Now());
    EXPECT_EQ(ev(3, 1000).w4, 6);
    for (int i = 2; i <= kEvents; ++i) {
        ASSERT_EQ(ev(3, i - 1).w4, ev(3, i).w4 + 1) << i;
        ASSERT_GT(ev(3, i - 1).t, ev(3, i).t);
    }
    const uint8_t pattern[6] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    for (int i = 1; i <= kEvents; ++i)
        ASSERT_EQ(std::memcmp(GlobalCnt[3].ev[i].reserved18, pattern, 6), 0) << i;
    EXPECT_EQ(events(2), 0);
    EXPECT_EQ(events(4), 0);
}

TEST_F(EventLog, AddKeepsTheLowByteAndClearsTheWords)
{
    GlobalCnt[1].ev[1].w2 = 77; // moves down to ev[2]
    add(1, 1, 0x103);
    EXPECT_EQ(ev(1, 1).kind, 1);
    EXPECT_EQ(ev(1, 1).val, 3);
    EXPECT_EQ(ev(1, 1).w1 | ev(1, 1).w2 | ev(1, 1).w3 | ev(1, 1).w4, 0);
    EXPECT_EQ(ev(1, 2).w2, 77);
    add(0, 1, 1);
    add(13, 1, 1);
    EXPECT_EQ(events(1), 1);
}

TEST_F(EventLog, ResetLogLockedForTenSeconds)
{
    TSvCfg& c = station(1, 1);
    c.weres = 30;
    auto pressReset = [this] {
        GlobalCnt[1].cs[2].cykle = 9;
        in(30, true);
        passes(6);
        in(30, false);
        passes(2);
        EXPECT_EQ(GlobalCnt[1].cs[2].cykle, 0); // the reset itself always happens
    };
    auto seconds = [this](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advanceSeconds(1);
            TRecordsLock lk(RecordsMutex());
            VaEV().clock();
        }
    };
    pressReset();
    EXPECT_EQ(events(1), 1);
    seconds(5);
    pressReset();
    EXPECT_EQ(events(1), 1);
    seconds(6); // 11 s after the first
    pressReset();
    ASSERT_EQ(events(1), 2);
    EXPECT_EQ(ev(1, 1).kind, 2);
    EXPECT_EQ(ev(1, 2).kind, 2);
    // Other kinds are never locked.
    add(1, 4, 1);
    add(1, 4, 1);
    EXPECT_EQ(events(1), 4);
}

TEST_F(EventLog, RestartOnlyForActiveStations)
{
    station(2, 2);
    station(11, 11);
    {
        TRecordsLock lk(RecordsMutex());
        VaEV().AddRestart();
    }
    for (int s = 1; s <= kStations; ++s)
        EXPECT_EQ(events(s), s == 2 || s == 11 ? 1 : 0) << s;
    EXPECT_EQ(ev(2, 1).kind, 12);
    EXPECT_EQ(VaEV().GetItemName(2, 0), QStringLiteral("restart systemu"));
}

// ---- texts and colours -------------------------------------------------------------------------------

struct ItemCase {
    int kind, val;
    const char* text;
    unsigned textColor, marker;
};

class ItemLook : public EventLog, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemLook, TextAndColours)
{
    TSvCfg& c = station(5, 5);
    c.txt_on.set(QStringLiteral("Start prasy"));
    c.txt_off.set(QStringLiteral("Stop prasy"));
    add(5, GetParam().kind, GetParam().val);
    EXPECT_EQ(VaEV().GetItemName(5, 0), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(VaEV().GetItemColor(5, 0), hex(GetParam().textColor));
    EXPECT_EQ(VaEV().GetItemColor2(5, 0), hex(GetParam().marker));
    EXPECT_EQ(VaEV().GetSimpleItem(5, 0), TimeToStr(Now()) + QStringLiteral("  ") + QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ItemLook,
    ::testing::Values(ItemCase{1, 0, "zmiana statusu: Postój planowany", 0xFBFBFB, 0x880015},
                      ItemCase{1, 1, "zmiana statusu: AWARIA", 0xFDDFE0, 0x880015},
                      ItemCase{1, 2, "zmiana statusu: Przezbrajanie", 0xE8E8FF, 0x880015},
                      ItemCase{1, 3, "zmiana statusu: PRACA", 0xF1FFE1, 0x880015},
                      ItemCase{1, 4, "", 0xFFFFFF, 0x880015},
                      ItemCase{2, 0, "Kasowanie liczników", 0xFFF0E6, 0xFF7F27},
                      ItemCase{3, 754, "Wznowienie pracy po 00:12:34", 0xFFFFFF, 0x00FF00},
                      ItemCase{4, 0, "Odwołanie wezwania pomocy", 0xFFFCB7, 0xFFF200},
                      ItemCase{4, 1, "Wezwanie pomocy", 0xFFFCB7, 0xFFF200},
                      ItemCase{4, 2, "Wezwanie pomocy technicznej", 0xFFFCB7, 0xFFF200},
                      ItemCase{4, 3, "", 0xFFFCB7, 0xFFF200},
                      ItemCase{5, 0, "Start prasy", 0xFFFFFF, 0xFFFFFF},
                      ItemCase{6, 0, "Stop prasy", 0xFFFFFF, 0xFFFFFF},
                      ItemCase{12, 0, "restart systemu", 0xFFFFFF, 0xF91CFE},
                      ItemCase{9, 0, "", 0xFFFFFF, 0xFFFFFF}));

TEST_F(EventLog, ResumeEntryWrittenBeforeTheWordsShowsItsByte)
{
    GlobalCnt[1].ev[1].kind = 3;
    GlobalCnt[1].ev[1].val = 200;
    EXPECT_EQ(VaEV().GetItemName(1, 0), QStringLiteral("Wznowienie pracy po 00:03:20"));
    EXPECT_EQ(VaEV().GetItemName(1, 1000), QString()); // beyond the list
    EXPECT_EQ(VaEV().GetItemColor(1, -1), hex(0xFFFFFF));
}

// ---- shift summary -------------------------------------------------------------------------------------

struct SummaryCase {
    bool liczniki;
    int webrak;
    int shift;
    float produkt;
    int braki, work;
    const char* text;
};

class ShiftSummary : public EventLog, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(ShiftSummary, TextFromTheShiftSet)
{
    const SummaryCase& p = GetParam();
    TSvCfg& c = station(4, 4);
    c.liczniki = p.liczniki;
    c.webrak = static_cast<uint16_t>(p.webrak);
    TCntSet& set = GlobalCnt[4].cs[1];
    set.produkt = p.produkt;
    set.braki = p.braki;
    set.czas[3] = p.work;
    GlobalCnt[4].cs[0].produkt = 999.0f;
    {
        TRecordsLock lk(RecordsMutex());
        VaEV().AddRZ(4, p.shift);
    }
    EXPECT_EQ(ev(4, 1).kind, 7);
    EXPECT_EQ(ev(4, 1).val, p.shift);
    EXPECT_EQ(ev(4, 1).w4, 0);
    EXPECT_EQ(VaEV().GetItemName(4, 0), QString::fromUtf8(p.text));
    EXPECT_EQ(VaEV().GetItemColor2(4, 0), hex(0x00A2E8));
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, ShiftSummary,
    ::testing::Values(SummaryCase{true, 9, 2, 150.0f, 3, 25953, "PZ2  P:150  B:3  Ep:07:12:33"},
                      SummaryCase{false, 0, 1, 150.0f, 3, 3600, "PZ1  Ep:01:00:00"},
                      SummaryCase{true, 0, 3, 2.5f, 0, 0, "PZ3  P:2  Ep:00:00:00"},   // halves to even
                      SummaryCase{false, 9, 3, 0.0f, 70000, 70000, "PZ3  B:4464  Ep:01:14:24"})); // low 16 bits

TEST_F(EventLog, ShiftChangeSummarisesBeforeTheReset)
{
    TSvCfg& c = station(1, 1);
    c.liczniki = true;
    c.rz = true;
    in(1, true);
    run(1.0);
    in(1, false);
    run(1.0);
    {
        // As the main window does at a shift change.
        TRecordsLock lk(RecordsMutex());
        VaEV().AddRZ(1, 2);
        eng->reset_count(1, 1);
    }
    EXPECT_EQ(VaEV().GetItemName(1, 0), QStringLiteral("PZ2  P:1  Ep:00:00:01"));
    EXPECT_EQ(GlobalCnt[1].cs[1].cykle, 0);
    EXPECT_EQ(GlobalCnt[1].cs[0].cykle, 1);
}

// ---- grid -------------------------------------------------------------------------------------------------

class EventGrid : public EventLog {
protected:
    void SetUp() override
    {
        EventLog::SetUp();
        VaEV().InitString(&grid);
    }
    void TearDown() override
    {
        VaEV().sg = nullptr;
        EventLog::TearDown();
    }
    QString cell(int r, int c) const
    {
        const QTableWidgetItem* it = grid.item(r, c);
        return it ? it->text() : QString();
    }
    QColor background(int r, int c) const
    {
        const QTableWidgetItem* it = grid.item(r, c);
        return it ? it->background().color() : QColor();
    }
    void expectLayout(int cols, int rows, int rowHeight, int font, std::vector<int> widths)
    {
        EXPECT_EQ(grid.columnCount(), cols);
        EXPECT_EQ(grid.rowCount(), rows);
        for (int r = 0; r < rows; ++r)
            ASSERT_EQ(grid.rowHeight(r), rowHeight) << r;
        for (int c = 0; c < cols; ++c)
            EXPECT_EQ(grid.columnWidth(c), widths[static_cast<size_t>(c)]) << c;
        EXPECT_EQ(grid.font().pointSize(), font);
    }
    QTableWidget grid;
};

TEST_F(EventGrid, LayoutsAndTheSampleRow)
{
    expectLayout(9, 30, 33, 18, {10, 250, 20, 470, 80, 250, 20, 470, 30});
    EXPECT_TRUE(VaEV().vmode);
    EXPECT_EQ(cell(0, 1), DateTimeToStr(Now()));
    EXPECT_EQ(cell(0, 5), DateTimeToStr(Now()));
    EXPECT_EQ(cell(0, 3), QStringLiteral("Zmiana statusu: Postój planowany"));
    EXPECT_EQ(cell(0, 7), QStringLiteral("Zmiana statusu: Postój planowany"));
    EXPECT_TRUE(grid.horizontalHeader()->isHidden());
    EXPECT_TRUE(grid.verticalHeader()->isHidden());

    VaEV().GridSet(true);
    EXPECT_FALSE(VaEV().vmode);
    expectLayout(5, 20, 50, 30, {10, 500, 20, 1030, 30});
    VaEV().GridChange();
    expectLayout(9, 30, 33, 18, {10, 250, 20, 470, 80, 250, 20, 470, 30});
    VaEV().GridChange();
    expectLayout(5, 20, 50, 30, {10, 500, 20, 1030, 30});
    VaEV().GridSet(false);
    EXPECT_TRUE(VaEV().vmode);
}

TEST_F(EventGrid, OneColumnShowsTheTwentyNewest)
{
    station(6, 6);
    for (int n = 0; n < 25; ++n) {
        clock.advanceSeconds(1);
        add(6, n % 2 ? 4 : 1, n % 3);
    }
    VaEV().GridSet(true);
    VaEV().SvToGrid(6);
    for (int r = 0; r < 20; ++r) {
        const TEvEntry& e = ev(6, r + 1);
        EXPECT_EQ(cell(r, 1), DateTimeToStr(e.t)) << r;
        EXPECT_EQ(cell(r, 3), VaEV().GetItemName(6, r)) << r;
        EXPECT_EQ(background(r, 2), VaEV().GetItemColor2(6, r)) << r;
        EXPECT_EQ(background(r, 3), VaEV().GetItemColor(6, r)) << r;
    }
    EXPECT_EQ(cell(0, 3), QStringLiteral("zmiana statusu: Postój planowany")); // the 25th: kind 1, value 0
    EXPECT_EQ(cell(19, 3), QStringLiteral("Wezwanie pomocy technicznej"));     // the 6th: kind 4, value 2
}

TEST_F(EventGrid, TwoColumnsShowTheSixtyNewestAndBlankEmptySlots)
{
    station(6, 6);
    for (int n = 0; n < 45; ++n) {
        clock.advanceSeconds(1);
        add(6, 2, 0);
        VaEV().lock_timer[6][2] = 0;
    }
    VaEV().SvToGrid(6);
    EXPECT_EQ(cell(0, 1), DateTimeToStr(ev(6, 1).t));
    EXPECT_EQ(cell(29, 1), DateTimeToStr(ev(6, 30).t));
    EXPECT_EQ(cell(0, 5), DateTimeToStr(ev(6, 31).t));
    EXPECT_EQ(cell(14, 5), DateTimeToStr(ev(6, 45).t));
    EXPECT_EQ(cell(14, 7), QStringLiteral("Kasowanie liczników"));
    EXPECT_EQ(background(14, 6), hex(0xFF7F27));
    EXPECT_EQ(background(14, 7), hex(0xFFF0E6));
    EXPECT_EQ(cell(15, 5), QString()); // ev[46] is empty
    EXPECT_EQ(grid.item(15, 6), nullptr);

    // A station without events: the sample and the previous station are gone.
    VaEV().SvToGrid(7);
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c)
            ASSERT_EQ(grid.item(r, c), nullptr) << r << "," << c;
}

} // namespace

namespace {

TEST(EngineTimer, ConfirmationTimerRunsEveryHalfSecondFromCreation)
{
    TVA_ENG e;
    ASSERT_NE(e.timer1, nullptr);
    EXPECT_TRUE(e.timer1->isActive());
    EXPECT_EQ(e.timer1->interval(), 500);
    TVA_ENG quiet(false);
    EXPECT_FALSE(quiet.timer1->isActive());
}

} // namespace
