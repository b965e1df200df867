// The renderer, probed at the pixels the pages are drawn at: panel colours,
// boxes, bars, lamps, the blinking andon box, event lines, the detail page's
// columns and hour labels; the text formats; and records of random bytes.
#include "display/renderer.h"

#include "support/date_time.h"
#include "records/record_files.h"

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
        // clang-format off
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::AlwaysLight, true, {247, 247, 247}},
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::LightOrGreen, true, {198, 244, 211}},
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::LightOrGreen, false, {247, 247, 247}},
        {StationMode::EventsOnly, StatusMode::AlwaysWork, StationStatus::Work, PanelColourMode::LightOrRed, true, {251, 191, 194}},
        // clang-format on
    };
    for (const auto& r : rows) {
        StationConfig& c = machine(1, r.statusMode);
        c.mode = r.mode;
        c.panelColourMode = r.colourMode;
        state->liveOf(1).status = r.status;
        state->live.stationCycleOn[1] = r.cycleOn;
        const QImage img = panel(1, 4);
        EXPECT_EQ(at(img, 446, 600), r.expected) << static_cast<int>(r.status); // right of the boxes
        EXPECT_EQ(at(img, 0, 0), QColor(0, 0, 0));                              // the black outline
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
    // Without a resettable set the third column holds the OEE box (its title's light panel).
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), 1300, 265), light);
    // The page itself shows between the columns.
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), 1090, 265), page);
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

TEST_F(RendererTest, DetailHourBarsStopAtTheTopOfTheirBox)
{
    machine(1);
    state->liveOf(1).status = StationStatus::Work;
    // Rounded shares that add up to 102 %, and a damaged record's 255 % per part.
    const struct {
        uint8_t work, failure, setup, plannedStop;
    } rows[] = {{51, 51, 0, 0}, {255, 255, 255, 255}};
    for (const auto& r : rows) {
        HourBar& b = state->countersOf(1).hourBars[0];
        b.workPercent = r.work;
        b.failurePercent = r.failure;
        b.setupPercent = r.setup;
        b.plannedStopPercent = r.plannedStop;
        const QImage img = renderer.drawDetailPage(*state, 1, ctx);
        // The bar's box is 760..959; above it the dark box from y = 750, the
        // status columns further up.
        for (int y = 751; y < 760; ++y)
            EXPECT_EQ(at(img, 50, y), QColor(60, 60, 60)) << int(r.work) << " at y " << y;
        EXPECT_EQ(at(img, 50, 500), QColor(233, 233, 233)) << int(r.work);
        EXPECT_EQ(at(img, 50, 958), r.plannedStop ? QColor(128, 128, 128) : QColor(255, 0, 0)) << int(r.work);
    }
}

// ---- texts that must fit their boxes ------------------------------------------------------

// The bounding box of the pixels in `region` where `ink` holds (null: none).
template <class Ink>
QRect inkBox(const QImage& img, const QRect& region, Ink ink)
{
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (ink(QColor(img.pixel(x, y))))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Where two pictures of the same size differ.
QRect changed(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

bool white(const QColor& c) { return c.red() > 160 && c.green() > 160 && c.blue() > 160; }
bool red(const QColor& c) { return c.red() > 120 && c.green() < 40 && c.blue() < 40; }

// The longest names the records hold, in the widest letter.
QString widest(int length) { return QString(length, QLatin1Char('W')); }

TEST_F(RendererTest, LongestNamesStayInTheirPartsOfThePanelHeader)
{
    StationConfig& c = machine(1);
    state->liveOf(1).status = StationStatus::Work;
    for (int panels : {4, 8, 12}) {
        c.name.set(QString());
        c.shortName.set(QString());
        const QImage bare = panel(1, panels);
        // The name keeps left of the short name's place at x = 210.
        c.name.set(widest(100));
        const QRect name = changed(bare, panel(1, panels));
        EXPECT_GE(name.left(), 20) << panels;
        EXPECT_LT(name.right(), 210) << panels;
        EXPECT_TRUE(QRect(8, 8, 434, 100).contains(name)) << panels;
        // The short name keeps inside the header box (8, 8, 434 x 100).
        c.name.set(QString());
        c.shortName.set(widest(10));
        const QRect shortName = changed(bare, panel(1, panels));
        EXPECT_GE(shortName.left(), 210) << panels;
        EXPECT_TRUE(QRect(8, 8, 434, 100).contains(shortName)) << panels;
    }
}

TEST_F(RendererTest, LongestEventLinesStayInsideThePanel)
{
    StationConfig& c = eventsOnly(3);
    c.switchOnText.set(widest(50));
    c.switchOffText.set(widest(50));
    const QImage bare[3] = {panel(3, 4), panel(3, 8), panel(3, 12)};
    const EventKind kinds[] = {EventKind::SwitchOn, EventKind::StatusChange, EventKind::Resume, EventKind::SwitchOff};
    for (int i = 1; i <= 21; ++i) {
        EventEntry& e = state->countersOf(3).events[i];
        e.kind = kinds[i % 4];
        e.value = 0;                // "zmiana statusu: Postój planowany"
        e.word1 = e.word2 = 0xFFFF; // the longest stop
        e.time = ctx.now - i / 1440.0;
    }
    const int panels[3] = {4, 8, 12};
    for (int k = 0; k < 3; ++k) {
        const QRect lines = changed(bare[k], panel(3, panels[k]));
        ASSERT_FALSE(lines.isNull()) << panels[k];
        EXPECT_GE(lines.left(), 10) << panels[k];
        EXPECT_LE(lines.right(), 441) << panels[k]; // 8 pixels inside the 450-pixel panel
    }
}

TEST_F(RendererTest, LongCountsKeepClearOfTheScrapFigureAndInsideTheirBoxes)
{
    StationConfig& c = machine(1);
    // A grey page and panel, so that white ink beyond the boxes shows too.
    state->liveOf(1).status = StationStatus::PlannedStop;
    c.showCounters = true;
    c.rejectInput = 20;
    c.resetInput = 30;
    c.unit.set(widest(30));
    const struct {
        double parts;
        int32_t rejects;
    } rows[] = {{9999999, 9999999}, {9999999, 7}, {5, 9999999}, {1e15, 2147483647}};
    for (const auto& r : rows) {
        for (CounterSetRecord& set : state->countersOf(1).sets) {
            set.parts = static_cast<float>(r.parts);
            set.exactParts = r.parts;
            set.rejects = r.rejects;
        }
        const auto where = [&] { return testing::Message() << r.parts << " / " << r.rejects; };
        // Panel: the counter box (8, 260), 434 x 80; the count from x = 228.
        const QImage img = panel(1, 4);
        for (int top : {263, 298}) {
            const QRect row(150, top, 300, 34);
            const QRect count = inkBox(img, row, white), scrap = inkBox(img, row, red);
            ASSERT_FALSE(count.isNull() || scrap.isNull()) << where();
            EXPECT_LT(count.right(), scrap.left()) << where();
            EXPECT_LE(scrap.right(), 441) << where();
        }
        // Detail page: each column's dark box (x - 5, 590), 520 x 140; the
        // count and its unit, then the scrap figure, on its lower part.
        const QImage page = renderer.drawDetailPage(*state, 1, ctx);
        for (int x : {20, 560, 1100}) {
            const QRect row(x + 10, 645, 535, 85); // up to the next column's box
            const QRect count = inkBox(page, row, white), scrap = inkBox(page, row, red);
            ASSERT_FALSE(count.isNull() || scrap.isNull()) << where() << " column " << x;
            EXPECT_LT(count.right(), scrap.left()) << where() << " column " << x;
            EXPECT_LE(scrap.right(), x + 514) << where() << " column " << x;
        }
    }
}

// ---- the wall's notice ---------------------------------------------------------------------

TEST_F(RendererTest, EmptyWallSaysNoStationIsActiveAndWhereToConfigureOne)
{
    state->live.panelCount = 4;
    const WallNotice notice = Renderer::wallNotice(*state);
    EXPECT_TRUE(notice.noStations);
    EXPECT_EQ(notice.lines(), QStringList({QStringLiteral("Brak aktywnych stanowisk"),
                                           QStringLiteral("CONFIG na pasku stanu (lub F6): konfiguracja stanowisk")}));
    const QImage wall = renderer.drawWall(*state, ctx);
    // Centred over the panels, in large type: white ink of the headline and
    // light grey ink of the hint, each in its own band of the box.
    const QRect box = Renderer::wallNoticeRect(notice);
    EXPECT_EQ(box.center().x(), 949);
    EXPECT_GE(box.width(), 1200);
    EXPECT_EQ(at(wall, box.left() + 10, box.center().y()), QColor(44, 44, 44));
    const QRect all = inkBox(wall, box.adjusted(4, 4, -4, -4), [](const QColor& c) { return c.lightness() > 150; });
    const QRect headline = inkBox(wall, box.adjusted(4, 4, -4, -4), [](const QColor& c) { return c == Qt::white; });
    ASSERT_FALSE(headline.isNull());
    EXPECT_GE(headline.height(), 40); // capitals of large type
    EXPECT_GE(headline.width(), 500);
    EXPECT_NEAR(headline.center().x(), box.center().x(), 3);
    EXPECT_GT(all.bottom(), headline.bottom() + 30); // the hint under it
    EXPECT_GE(all.width(), 900);

    // One active station: the wall is its panels and nothing else.
    machine(6).name.set(QStringLiteral("Tokarka"));
    EXPECT_TRUE(Renderer::wallNotice(*state).empty());
    const QImage active = renderer.drawWall(*state, ctx);
    for (int s = 1; s <= 4; ++s) {
        const QRect r = Renderer::panelRect(s, 4);
        EXPECT_EQ(active.copy(r), renderer.drawPanel(*state, s, ctx)) << s;
    }
    EXPECT_EQ(at(active, 475, box.center().y()), QColor(34, 34, 34)); // the gap between panels
}

TEST_F(RendererTest, SilentConcentratorIsNamedOnTheWallUntilItAnswers)
{
    machine(1);
    state->live.panelCount = 4;
    state->live.silentConcentrator = QStringLiteral("/dev/ttyUSB0");
    const WallNotice notice = Renderer::wallNotice(*state);
    EXPECT_FALSE(notice.noStations);
    EXPECT_EQ(notice.lines(), QStringList{QStringLiteral("Brak odpowiedzi koncentratora na /dev/ttyUSB0")});
    const QRect box = Renderer::wallNoticeRect(notice);
    const QImage wall = renderer.drawWall(*state, ctx);
    const QRect amber =
        inkBox(wall, box, [](const QColor& c) { return c.red() > 200 && c.green() > 150 && c.blue() < 60; });
    ASSERT_FALSE(amber.isNull());
    EXPECT_GE(amber.width(), 700);
    EXPECT_GE(amber.height(), 35);
    // Beside no active station the wall says both.
    state->station(1).active = false;
    EXPECT_EQ(Renderer::wallNotice(*state).lines().size(), 3);
    EXPECT_GT(Renderer::wallNoticeRect(Renderer::wallNotice(*state)).height(), box.height());
    // Once a frame has come the notice is gone.
    state->station(1).active = true;
    state->live.silentConcentrator.clear();
    EXPECT_TRUE(Renderer::wallNotice(*state).empty());
    EXPECT_TRUE(Renderer::wallNoticeRect(Renderer::wallNotice(*state)).isNull());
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
        const QImage img =
            round % 4 == 0 ? renderer.drawDetailPage(*state, s, ctx) : renderer.drawPanel(*state, s, ctx);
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
