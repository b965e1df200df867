// The renderer, probed at the pixels the pages are drawn at: panel colours,
// boxes, bars, lamps, the blinking andon box, event lines, the detail page's
// columns and hour labels; the text formats; and records of random bytes.
#include "renderer.h"

#include "date_time.h"
#include "record_files.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {
using namespace andon;

QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        state->clear();
        setConfigDefaults(state->config);
        ctx.now = encodeDateTime(2026, 3, 4, 10, 0, 0);
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    StationConfig& machine(int s, StatusMode mode = StatusMode::WorkInput)
    {
        StationConfig& c = state->station(s);
        c.active = true;
        c.mode = StationMode::Machine;
        c.statusMode = mode;
        return c;
    }
    StationConfig& eventsOnly(int s)
    {
        StationConfig& c = state->station(s);
        c.active = true;
        c.mode = StationMode::EventsOnly;
        return c;
    }
    QImage panel(int s, int panels)
    {
        state->live.panelCount = panels;
        return renderer.drawPanel(*state, s, ctx);
    }

    Artwork artwork = Artwork::symbolsOnly();
    Renderer renderer{artwork};
    std::unique_ptr<BoardState> state = std::make_unique<BoardState>();
    RenderContext ctx;
};

// ---- panels ---------------------------------------------------------------------------

TEST_F(RendererTest, PanelColoursByStatusAndByEventMode)
{
    const struct {
        StationMode mode;
        StatusMode statusMode;
        StationStatus status;
        PanelColourMode colourMode;
        bool cycleOn;
        QColor expected;
    } rows[] = {
        {StationMode::Machine, StatusMode::WorkInput, StationStatus::PlannedStop, {}, false, {128, 128, 128}},
        {StationMode::Machine, StatusMode::WorkInput, StationStatus::Failure, {}, false, {255, 128, 128}},
        {StationMode::Machine, StatusMode::WorkInput, StationStatus::Setup, {}, false, {168, 168, 255}},
        {StationMode::Machine, StatusMode::WorkInput, StationStatus::Work, {}, false, {224, 255, 193}},
        {StationMode::Machine, StatusMode::AlwaysWork, StationStatus::Work, {}, false, {216, 216, 216}},
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::AlwaysLight, true, {247, 247, 247}},
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::LightOrGreen, true, {198, 244, 211}},
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::LightOrGreen, false, {247, 247, 247}},
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::LightOrRed, true, {251, 191, 194}},
    };
    for (const auto& r : rows) {
        StationConfig& c = machine(1, r.statusMode);
        c.mode = r.mode;
        c.panelColourMode = r.colourMode;
        state->liveOf(1).status = r.status;
        state->live.stationCycleOn[1] = r.cycleOn;
        const QImage img = panel(1, 4);
        EXPECT_EQ(at(img, 446, 600), r.expected) << static_cast<int>(r.status); // right of the boxes
        EXPECT_EQ(at(img, 0, 0), QColor(0, 0, 0)); // the black outline
    }
}

TEST_F(RendererTest, InactiveStationIsBlackAndTheHeaderAndBoxesStandWhereTheyShould)
{
    EXPECT_EQ(at(panel(2, 4), 225, 480), QColor(0, 0, 0));
    machine(1);
    state->liveOf(1).status = StationStatus::Work;
    const QImage img = panel(1, 4);
    EXPECT_EQ(at(img, 8, 8), QColor(44, 44, 44));     // header bar from (8, 8)
    EXPECT_EQ(at(img, 441, 107), QColor(44, 44, 44)); // W - 16 wide, 100 high
    EXPECT_EQ(at(img, 442, 60), QColor(224, 255, 193));
    EXPECT_EQ(at(img, 8, 339), QColor(60, 60, 60));   // counter box (8, 260), 80 high
    EXPECT_EQ(at(img, 441, 300), QColor(60, 60, 60)); // 434 wide
    EXPECT_EQ(at(img, 8, 340), QColor(224, 255, 193));
    EXPECT_EQ(at(img, 100, 800), QColor(233, 233, 233)); // light box under the chart
}

TEST_F(RendererTest, HourlyBarHeightsFollowTheirPercent)
{
    machine(1);
    state->liveOf(1).status = StationStatus::Work;
    const int values[] = {0, 50, 100, 150};
    for (int i = 0; i < 4; ++i)
        state->countersOf(1).hourBars[i].workPercent = static_cast<uint8_t>(values[i]);
    // Tall bars: from (8 + 17 i + 14, 370), 300 high.
    const QImage tall = panel(1, 4);
    const QColor bar(17, 255, 17);
    const int expectedTop[] = {670, 520, 370, 370};
    for (int i = 0; i < 4; ++i) {
        const int x = 8 + 17 * i + 14 + 6;
        EXPECT_EQ(at(tall, x, expectedTop[i] + 1) == bar, values[i] > 0) << values[i];
        EXPECT_NE(at(tall, x, expectedTop[i] - 1), bar) << values[i];
        EXPECT_EQ(at(tall, x, 669), QColor(0, 0, 0)) << "base line"; // y + height - 1
    }
    // Short bars: from (8, 350), 100 high.
    const QImage small = panel(1, 8);
    EXPECT_EQ(at(small, 8 + 17 + 14 + 6, 401), bar);
    EXPECT_NE(at(small, 8 + 17 + 14 + 6, 399), bar);
}

TEST_F(RendererTest, LampsLitAndDarkAtTheSegmentCentre)
{
    machine(1);
    StationLive& live = state->liveOf(1);
    live.status = StationStatus::Setup;
    // Panel tower at (360, 110), 80 wide: centre column 400; lamps of 40 from 116, 159, 202.
    const int red = 116 + 5, yellow = 159 + 5, green = 202 + 5; // clear of the highlight
    const struct {
        bool r, y, g;
    } rows[] = {{true, false, false}, {false, true, false}, {false, false, true}, {false, false, false}};
    for (const auto& row : rows) {
        live.redLamp = row.r;
        live.yellowLamp = row.y;
        live.greenLamp = row.g;
        const QImage img = panel(1, 12);
        EXPECT_EQ(at(img, 400, red), row.r ? QColor(255, 230, 230) : QColor(171, 65, 50));
        EXPECT_EQ(at(img, 400, yellow), row.y ? QColor(255, 255, 230) : QColor(140, 136, 45));
        EXPECT_EQ(at(img, 400, green), row.g ? QColor(230, 255, 230) : QColor(0, 66, 0));
    }
}

TEST_F(RendererTest, RedLampBlinksOnlyDuringWork)
{
    machine(1);
    StationLive& live = state->liveOf(1);
    live.redLamp = true;
    for (StationStatus st : {StationStatus::Work, StationStatus::Failure}) {
        live.status = st;
        ctx.blinkOn = true;
        const QColor on = at(panel(1, 12), 400, 121);
        ctx.blinkOn = false;
        const QColor off = at(panel(1, 12), 400, 121);
        EXPECT_EQ(on, QColor(255, 230, 230));
        EXPECT_EQ(off, st == StationStatus::Work ? QColor(171, 65, 50) : QColor(255, 230, 230));
    }
}

TEST_F(RendererTest, AndonBoxFlashesAndIsAbsentWithTwelvePanels)
{
    machine(1);
    state->liveOf(1).status = StationStatus::Work;
    state->liveOf(1).andon = AndonCall::Help;
    // The box at (10, 300), 400 x 115; probe right of the picture, below the time.
    for (int panels : {4, 8}) {
        ctx.blinkOn = true;
        EXPECT_EQ(at(panel(1, panels), 380, 405), QColor(255, 255, 0)) << panels;
        ctx.blinkOn = false;
        EXPECT_EQ(at(panel(1, panels), 380, 405), QColor(255, 255, 255)) << panels;
        EXPECT_EQ(at(panel(1, panels), 10, 350), QColor(0, 0, 0)) << "outline";
    }
    ctx.blinkOn = true;
    const QImage twelve = panel(1, 12);
    EXPECT_NE(at(twelve, 380, 290), QColor(255, 255, 0));
    state->liveOf(1).andon = AndonCall::None;
    EXPECT_NE(at(panel(1, 4), 380, 405), QColor(255, 255, 0));
}

TEST_F(RendererTest, EventStationShowsItsNewestEventsPerLayout)
{
    StationConfig& c = eventsOnly(3);
    c.switchOnText.set(QStringLiteral("Start"));
    for (int i = 1; i <= 30; ++i) {
        EventEntry& e = state->countersOf(3).events[i];
        e.kind = EventKind::SwitchOn;
        e.time = ctx.now - i / 1440.0;
    }
    // Lines 30 pixels apart from y = 120: count the rows with black text pixels.
    auto linesWithText = [](const QImage& img) {
        int lines = 0;
        // Rows clear of the input line at the bottom.
        for (int i = 0; 120 + 30 * i + 24 < img.height() - 20; ++i) {
            bool ink = false;
            for (int y = 120 + 30 * i + 4; y < 120 + 30 * i + 24 && !ink; ++y)
                for (int x = 10; x < 200 && !ink; ++x)
                    ink = QColor(img.pixel(x, y)).lightness() < 60;
            lines += ink ? 1 : 0;
        }
        return lines;
    };
    EXPECT_EQ(linesWithText(panel(3, 4)), 21);
    EXPECT_EQ(linesWithText(panel(3, 8)), 11);
    EXPECT_EQ(linesWithText(panel(3, 12)), 5);
}

// ---- detail page ------------------------------------------------------------------------

TEST_F(RendererTest, DetailColumnsWithAndWithoutTheResettableSet)
{
    StationConfig& c = machine(1);
    state->liveOf(1).status = StationStatus::Work;
    const QColor page(224, 255, 193), light(233, 233, 233);
    // The light panel of a column at (x - 5, 250), 520 x 480: probe above its rule at y + 30.
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), 400, 265), light);
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), 900, 265), light);
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), 1300, 265), page);
    c.resetInput = 30;
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), 1300, 265), light);
}

TEST_F(RendererTest, ChartsTableButtonSwapsBarsForTimeRows)
{
    machine(1);
    state->liveOf(1).status = StationStatus::Work;
    CounterSetRecord& total = state->countersOf(1).sets[0];
    total.secondsIn[index(TimeCategory::Work)] = 3600;
    // Column 0 at x = 20: the work bar stands at 20 + 87 * 3 + 2 * 3 = 287, 70 wide.
    const QImage charts = renderer.drawDetailPage(*state, 1, ctx);
    EXPECT_EQ(at(charts, 300, 500), QColor(0, 185, 0));
    ctx.showTables = true;
    const QImage tables = renderer.drawDetailPage(*state, 1, ctx);
    EXPECT_NE(at(tables, 300, 500), QColor(0, 185, 0));
    // Six rows of text at x + 5 from y + 60: ink in the caption column of row 4.
    bool ink = false;
    for (int y = 410; y < 430 && !ink; ++y)
        for (int x = 25; x < 120 && !ink; ++x)
            ink = QColor(tables.pixel(x, y)).lightness() < 60;
    EXPECT_TRUE(ink);
}

TEST_F(RendererTest, DetailHourBarsStackAndAreLabelledAcrossMidnight)
{
    machine(1);
    state->liveOf(1).status = StationStatus::Work;
    HourBar& b = state->countersOf(1).hourBars[0];
    b.hour = 23;
    b.workPercent = 100;
    HourBar& mixed = state->countersOf(1).hourBars[1];
    mixed.hour = 0;
    mixed.plannedStopPercent = 10;
    mixed.setupPercent = 20;
    const QImage img = renderer.drawDetailPage(*state, 1, ctx);
    // Bar 0 at x = 24 + 1 .. 24 + 55, from y = 760 to 960: all green.
    EXPECT_EQ(at(img, 50, 762), QColor(0, 185, 0));
    EXPECT_EQ(at(img, 50, 958), QColor(0, 185, 0));
    // Bar 1: grey at the bottom 20 px, blue the 40 above, white above that.
    EXPECT_EQ(at(img, 24 + 66 + 28, 955), QColor(128, 128, 128));
    EXPECT_EQ(at(img, 24 + 66 + 28, 925), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 24 + 66 + 28, 880), QColor(255, 255, 255));
}

// ---- texts --------------------------------------------------------------------------------

TEST_F(RendererTest, TextFormats)
{
    EXPECT_EQ(countText(12345).toStdString(), "12 345");
    EXPECT_EQ(countText(0).toStdString(), "0");
    EXPECT_EQ(rateText(120).toStdString(), " 120/h");
    EXPECT_EQ(rateText(1234).toStdString(), "1 234/h");
    EXPECT_EQ(cycleTimeText(12.345).toStdString(), "12,35 sec");
    EXPECT_EQ(elapsedText(ctx.now - 86401.0 / 86400.0, ctx.now).toStdString(), "1D 00:00:01");
    EXPECT_EQ(elapsedText(ctx.now - 754.0 / 86400.0, ctx.now).toStdString(), "00:12:34");
}

// ---- damaged records ------------------------------------------------------------------------

TEST_F(RendererTest, RandomRecordsDrawLessButNeverCrash)
{
    std::mt19937 rng(97531);
    auto randomise = [&rng](void* p, std::size_t n) {
        auto* b = static_cast<unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<unsigned char>(rng());
    };
    for (int round = 0; round < 1500; ++round) {
        if (round % 50 == 0) {
            randomise(&state->config, sizeof state->config);
            randomise(&state->counters, sizeof state->counters);
            // What loading does to any file.
            normaliseConfig(state->config);
            normaliseCounters(state->counters);
        }
        const int s = 1 + static_cast<int>(rng() % kStations);
        state->station(s).active = true;
        StationLive& live = state->liveOf(s);
        live.status = static_cast<StationStatus>(rng() % 256);
        live.andon = static_cast<AndonCall>(rng() % 256);
        live.redLamp = rng() % 2;
        ctx.blinkOn = rng() % 2;
        ctx.showTables = rng() % 2;
        static const int layouts[3] = {4, 8, 12};
        state->live.panelCount = layouts[rng() % 3];
        const QImage img = round % 4 == 0 ? renderer.drawDetailPage(*state, s, ctx) : renderer.drawPanel(*state, s, ctx);
        ASSERT_FALSE(img.isNull());
    }
}

TEST_F(RendererTest, SharesFarBeyondAHundredPercentStayInsideTheChart)
{
    // Found by the renderer fuzzer: seconds that wrap to a total of 1 give
    // shares of about -1e11 and +1e11 percent, which overflowed when turned
    // into an int and when the value's label was placed over its bar.
    machine(1);
    state->liveOf(1).status = StationStatus::Work;
    for (CounterSetRecord& set : state->countersOf(1).sets) {
        set.secondsIn[index(TimeCategory::PlannedStop)] = -1000000000;
        set.secondsIn[index(TimeCategory::Failure)] = 1000000001;
    }
    state->live.panelCount = 4;
    ASSERT_FALSE(renderer.drawPanel(*state, 1, ctx).isNull());
    const QImage img = renderer.drawDetailPage(*state, 1, ctx);
    // Column 0's chart from (20, 320), bars 230 high: the failure bar
    // (x = 105) stands full, the planned-stop bar (x = 20) has none.
    EXPECT_EQ(at(img, 140, 330), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 140, 545), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 55, 480), QColor(233, 233, 233));
}

} // namespace
