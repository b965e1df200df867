// What the screens show of the shift figures: the detail page's OEE box and
// the 4-panel wall's OEE line for known states (the worked example of the
// README), the colour thresholds, and the line's place among the panel's parts.
#include "display/oee_view.h"
#include "display/renderer.h"

#include "support/date_time.h"
#include "records/record_files.h"
#include "tools/sample_board.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

namespace {
using namespace andon;

QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

// Station 1 on the morning shift 6–14 (scheme 0) at 10:00: 230 min counted,
// planned stop 30, failure 20, setup 10, work 150, micro stops 10,
// unexplained 10; 4000 cycles of 2 products, 400 rejects, 1800 products/h.
class OeeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        state->clear();
        setConfigDefaults(state->config);
        ctx.now = encodeDateTime(2024, 3, 4, 10, 0, 0);
        state->live.shiftWindow = {encodeDateTime(2024, 3, 4, 6, 0, 0), encodeDateTime(2024, 3, 4, 14, 0, 0)};
        StationConfig& c = state->station(1);
        c.active = true;
        c.mode = StationMode::Machine;
        c.statusMode = StatusMode::WorkInput;
        c.rateBase = RateBase::ThreeMinutes;
        c.partsPerCycle = 2;
        c.idealCycleSeconds = 2.0f;
        StationCounters& k = state->countersOf(1);
        CounterSetRecord& shift = k.set(CounterSet::Shift);
        const int32_t minutes[6] = {30, 20, 10, 150, 10, 10}; // PP, AW, PZ, Ep, Mp, Nz
        for (TimeCategory t : {TimeCategory::PlannedStop, TimeCategory::Failure, TimeCategory::Setup,
                               TimeCategory::Work, TimeCategory::MicroStop, TimeCategory::Unexplained})
            shift.secondsIn[index(t)] = 60 * minutes[index(t)];
        shift.cycles = 4000;
        shift.exactParts = 8000;
        shift.parts = 8000;
        shift.rejects = 400;
        k.ratePerHour = 1800;
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    ShiftFigures figures() const { return stationShiftFigures(*state, 1, ctx.now); }

    Artwork artwork = Artwork::symbolsOnly();
    Renderer renderer{artwork};
    std::unique_ptr<BoardState> state = std::make_unique<BoardState>();
    RenderContext ctx;
};

TEST_F(OeeViewTest, BoxAndLineSayTheFiguresOrADashForWhatIsUnknown)
{
    struct Case {
        const char* name;
        float ideal;
        bool allPlannedStop;
        const char* line;
        OeeBoxTexts box;
    };
    const QString dash = QStringLiteral("—");
    const Case cases[] = {
        // A 9600/12000 = 80 %, P 2 × 4000/9600 = 83,3 %, Q 7600/8000 = 95 %,
        // OEE 63,3 %; target so far 12000 s ÷ 2 s × 2 = 12000; forecast
        // 8000 + 1800 × 4 h = 15200; pace (27000 − 8000) ÷ 4 h = 4750/h.
        {"worked example",
         2.0f,
         false,
         "OEE 63 %  A 80  P 83  Q 95",
         {"63 %", {"80 %", "83 %", "95 %"}, "8 000 / 12 000", "15 200", "4 750/h", ""}},
        // 3 s × 4000 = 12000 s of ideal time in 9600 s of run time: 125 %,
        // shown as 100 % and flagged; OEE 0,8 × 1 × 0,95 = 76 %; target so far
        // 12000 ÷ 3 × 2 = 8000; pace (18000 − 8000) ÷ 4 h = 2500/h.
        {"ideal time too long",
         3.0f,
         false,
         "OEE 76 %  A 80  P 100  Q 95",
         {"76 %", {"80 %", "100 %", "95 %"}, "8 000 / 8 000", "15 200", "2 500/h", "idealny czas cyklu za długi?"}},
        // No ideal cycle time: performance, OEE and targets unknown.
        {"no ideal time",
         0.0f,
         false,
         "OEE —  A 80  P —  Q 95",
         {dash, {"80 %", dash, "95 %"}, "8 000 / —", "15 200", dash, ""}},
        // Only planned stop: no planned busy time, no factor; the shift target
        // (28800 − 13800) ÷ 2 × 2 = 15000 still gives a pace (15000 − 8000) ÷ 4 h.
        {"all planned stop",
         2.0f,
         true,
         "OEE —  A —  P —  Q —",
         {dash, {dash, dash, dash}, "8 000 / —", "15 200", "1 750/h", ""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        state->station(1).idealCycleSeconds = k.ideal;
        if (k.allPlannedStop) {
            CounterSetRecord& shift = state->countersOf(1).set(CounterSet::Shift);
            for (int j = 0; j < 6; ++j)
                shift.secondsIn[j] = j == index(TimeCategory::PlannedStop) ? 230 * 60 : 0;
        }
        const ShiftFigures f = figures();
        EXPECT_EQ(oeeLine(f).text(), QString::fromUtf8(k.line));
        const OeeBoxTexts box = oeeBoxTexts(f);
        EXPECT_EQ(box.oee, k.box.oee);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(box.factors[i], k.box.factors[i]) << i;
        EXPECT_EQ(box.madeAgainstTarget, k.box.madeAgainstTarget);
        EXPECT_EQ(box.forecast, k.box.forecast);
        EXPECT_EQ(box.paceNeeded, k.box.paceNeeded);
        EXPECT_EQ(box.cappedNote, k.box.cappedNote);
    }
}

TEST(OeeGrade, ThresholdsColourTheWholePercentShown)
{
    struct Case {
        std::optional<double> oee;
        OeeThresholds thresholds;
        OeeGrade grade;
    };
    const OeeThresholds defaults;
    const Case cases[] = {
        {0.85, defaults, OeeGrade::Good},
        {0.8451, defaults, OeeGrade::Good}, // shown as 85 %: green, as the number says
        {0.8449, defaults, OeeGrade::Fair}, // shown as 84 %
        {0.60, defaults, OeeGrade::Fair},
        {0.5949, defaults, OeeGrade::Poor},
        {0.0, defaults, OeeGrade::Poor},
        {1.0, defaults, OeeGrade::Good},
        {std::nullopt, defaults, OeeGrade::Unknown},
        {0.85, {90, 70}, OeeGrade::Fair},
        {0.69, {90, 70}, OeeGrade::Poor},
        {0.90, {90, 70}, OeeGrade::Good},
    };
    for (const Case& k : cases)
        EXPECT_EQ(oeeGrade(k.oee, k.thresholds), k.grade)
            << (k.oee ? *k.oee : -1) << " with " << k.thresholds.good << "/" << k.thresholds.fair;
    // Three distinct colours for the three grades.
    EXPECT_NE(gradeColour(OeeGrade::Good), gradeColour(OeeGrade::Fair));
    EXPECT_NE(gradeColour(OeeGrade::Fair), gradeColour(OeeGrade::Poor));
}

TEST(OeeThresholdsRecord, OlderFilesGiveTheDefaultsAndOnlyChangedValuesAreStored)
{
    struct Case {
        uint8_t good, fair;
        OeeThresholds read;
    };
    const Case cases[] = {
        {0, 0, {85, 60}},                                          // a file written before the thresholds
        {90, 70, {90, 70}}, {0, 70, {85, 70}}, {50, 70, {50, 50}}, // yellow never starts above green
        {100, 1, {100, 1}},
    };
    for (const Case& k : cases) {
        auto config = std::make_unique<BoardConfig>();
        setConfigDefaults(*config);
        config->oeeGoodPercent = k.good;
        config->oeeFairPercent = k.fair;
        EXPECT_EQ(oeeThresholds(*config), k.read) << int{k.good} << "/" << int{k.fair};
    }
    // Bytes no dialog could store are the defaults after loading.
    auto damaged = std::make_unique<BoardConfig>();
    setConfigDefaults(*damaged);
    damaged->oeeGoodPercent = 200;
    damaged->oeeFairPercent = 101;
    normaliseConfig(*damaged);
    EXPECT_EQ(oeeThresholds(*damaged), OeeThresholds{});

    // Storing the defaults over an older file leaves its zero bytes; a change
    // is stored and read back.
    auto config = std::make_unique<BoardConfig>();
    setConfigDefaults(*config);
    setOeeThresholds(*config, OeeThresholds{});
    EXPECT_EQ(config->oeeGoodPercent, 0);
    EXPECT_EQ(config->oeeFairPercent, 0);
    setOeeThresholds(*config, {92, 75});
    EXPECT_EQ(oeeThresholds(*config), (OeeThresholds{92, 75}));
}

TEST_F(OeeViewTest, DetailPageShowsTheBoxInTheThirdColumnWithTheGradesColour)
{
    // Inside the large OEE box (x 1100..1599, y 295..404), left of its text.
    constexpr int kBoxX = 1110, kBoxY = 330;
    const QColor light(233, 233, 233);
    // No resettable set: the box always stands there.
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), kBoxX, kBoxY), gradeColour(OeeGrade::Fair)); // 63 %
    state->config.oeeFairPercent = 65;
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), kBoxX, kBoxY), gradeColour(OeeGrade::Poor));
    state->config.oeeGoodPercent = 60;
    state->config.oeeFairPercent = 50;
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), kBoxX, kBoxY), gradeColour(OeeGrade::Good));
    state->station(1).idealCycleSeconds = 0.0f;
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), kBoxX, kBoxY), gradeColour(OeeGrade::Unknown));

    // With a resettable set its column is there until "OEE" asks for the box.
    state->station(1).resetInput = 30;
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), kBoxX, kBoxY), light);
    ctx.showOee = true;
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), kBoxX, kBoxY), gradeColour(OeeGrade::Unknown));
    // The large tower is still drawn over the column's top.
    ctx.showOee = false;
    const QColor tower = at(renderer.drawDetailPage(*state, 1, ctx), 1540, 250);
    ctx.showOee = true;
    EXPECT_EQ(at(renderer.drawDetailPage(*state, 1, ctx), 1540, 250), tower);
    EXPECT_NE(tower, light);
}

TEST(OeeLinePlace, OnlyTheFourPanelWallHasItAndItCoversNoOtherPart)
{
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    const Artwork artwork = Artwork::symbolsOnly();
    const Renderer renderer(artwork);
    auto state = std::make_unique<BoardState>();
    RenderContext ctx;
    ctx.now = encodeDateTime(2026, 3, 4, 10, 41, 23);
    // The sample has stations with one and two counter rows, with and without calls.
    for (int panels : {4, 8, 12}) {
        fillSampleBoard(*state, ctx.now, panels);
        for (int s = 1; s <= panels; ++s) {
            SCOPED_TRACE(testing::Message() << panels << " panels, station " << s);
            const std::vector<PanelPart> parts = renderer.panelParts(*state, s, panels, ctx);
            const auto line = std::find_if(parts.begin(), parts.end(),
                                           [](const PanelPart& p) { return p.id == PanelPart::Id::OeeLine; });
            const bool wanted = panels == 4 && state->station(s).mode == StationMode::Machine;
            ASSERT_EQ(line != parts.end(), wanted);
            if (!wanted)
                continue;
            EXPECT_EQ(line->bounds, Renderer::oeeLineRect());
            EXPECT_TRUE(QRect(QPoint(0, 0), Renderer::panelSize(4)).contains(line->bounds));
            // The background lies under everything and a help call over it.
            for (const PanelPart& other : parts) {
                if (other.id != PanelPart::Id::OeeLine && other.id != PanelPart::Id::Background &&
                    other.id != PanelPart::Id::Andon) {
                    EXPECT_FALSE(other.bounds.intersects(line->bounds))
                        << "part " << static_cast<int>(other.id) << " at " << other.bounds.y() << "+"
                        << other.bounds.height();
                }
            }
        }
    }
    QLocale::setDefault(QLocale::system());
}

} // namespace
