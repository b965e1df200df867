// A panel kept between drawings and drawn again only where a part's look
// changed must be, pixel for pixel, the panel drawn whole; and a second in
// which only the clocks run changes only a small part of it.
#include "display/panel_canvas.h"

#include "support/date_time.h"
#include "tools/sample_board.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {
using namespace andon;

// The first pixel where two pictures differ, or "" when they are the same.
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    if (a == b)
        return {};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

int area(const QRegion& region)
{
    int sum = 0;
    for (const QRect& r : region)
        sum += r.width() * r.height();
    return sum;
}

// One change of the kind the board makes between two drawings.
void change(BoardState& state, int station, int kind, double now, std::mt19937& rng)
{
    StationLive& live = state.liveOf(station);
    StationCounters& c = state.countersOf(station);
    switch (kind) {
    case 0: // a confirmed status
        live.status = static_cast<StationStatus>(rng() % 4);
        c.statusSince = now;
        break;
    case 1: // a help call comes or goes
        live.andon = static_cast<AndonCall>(rng() % 3);
        c.andonSince = now;
        break;
    case 2: // a counted cycle
        for (CounterSetRecord& set : c.sets) {
            ++set.cycles;
            set.parts += 1.0f;
            set.exactParts += 1.0;
        }
        c.lastCycleTime = now;
        c.averageCycleSeconds = static_cast<float>(rng() % 4000) / 100.0f;
        break;
    case 3: // a logged event
        for (int i = kEvents; i >= 2; --i)
            c.events[i] = c.events[i - 1];
        c.events[1].kind = rng() % 2 ? EventKind::SwitchOn : EventKind::SwitchOff;
        c.events[1].time = now;
        break;
    case 4: // the lamps of a second
        live.redLamp = rng() % 2;
        live.yellowLamp = !live.redLamp && rng() % 2;
        live.greenLamp = !live.redLamp && !live.yellowLamp;
        break;
    case 5: // the cycle signal
        state.live.stationCycleOn[static_cast<size_t>(station)] = rng() % 2;
        state.live.stationDebounced[static_cast<size_t>(station)] = rng() % 2;
        break;
    case 6: // an hour closed, a rate measured, a reject counted
        c.hourBars[rng() % kHourBars].workPercent = static_cast<uint8_t>(rng() % 101);
        c.ratePerHour = static_cast<int32_t>(rng() % 2000);
        for (CounterSetRecord& set : c.sets)
            ++set.rejects;
        break;
    default: // the configuration windows
        state.station(station).name.set(QStringLiteral("Stanowisko %1").arg(rng() % 100));
        state.station(station).shortName.set(QStringLiteral("S%1").arg(rng() % 100));
        break;
    }
}

class PanelCanvasTest : public ::testing::TestWithParam<int> {};

TEST_P(PanelCanvasTest, DrawnWhereItsLookChangedAsIfDrawnWhole)
{
    const int panels = GetParam();
    const Artwork artwork = Artwork::symbolsOnly();
    const Renderer renderer(artwork);
    auto state = std::make_unique<BoardState>();
    RenderContext ctx;
    ctx.now = encodeDateTime(2026, 3, 4, 10, 41, 23, 250);
    fillSampleBoard(*state, ctx.now, panels);
    std::mt19937 rng(20260304u + static_cast<unsigned>(panels));
    PerStation<PanelCanvas> canvases;
    int clockOnlyArea = 0, clockOnlySteps = 0;

    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        // Every second tick is a new second; every tick the blink phase turns.
        ctx.now += 0.5 / 86400.0;
        ctx.blinkOn = !ctx.blinkOn;
        const bool clocksOnly = step % 3 == 0;
        if (!clocksOnly) {
            for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
                change(*state, 1 + static_cast<int>(rng() % static_cast<unsigned>(panels)), static_cast<int>(rng() % 8),
                       ctx.now, rng);
        }
        for (int s = 1; s <= panels; ++s) {
            SCOPED_TRACE(s);
            PanelCanvas& canvas = canvases[static_cast<size_t>(s)];
            const QImage before = canvas.image();
            const QRegion changed = canvas.update(renderer, *state, s, ctx);
            const QImage whole = renderer.drawPanel(*state, s, ctx);
            ASSERT_EQ(firstDifference(canvas.image(), whole), "");
            if (step == 0)
                continue;
            // Nothing changed outside the region handed on.
            QImage outside = canvas.image().copy();
            QImage old = before.copy();
            for (const QRect& r : changed) {
                for (QImage* img : {&outside, &old}) {
                    QPainter p(img);
                    p.fillRect(r, Qt::magenta);
                }
            }
            ASSERT_EQ(firstDifference(outside, old), "");
            if (clocksOnly && state->station(s).active) {
                clockOnlyArea += area(changed);
                ++clockOnlySteps;
            }
        }
    }
    // While only the clocks run and the lamps and calls blink, a small part
    // of a panel is drawn again: on the twelve-panel wall its two clocks and
    // its tower, where a call's flashing box and the counters' running work
    // time come in the larger layouts.
    const QSize size = Renderer::panelSize(panels);
    ASSERT_GT(clockOnlySteps, 0);
    EXPECT_LT(clockOnlyArea / clockOnlySteps, size.width() * size.height() / (panels == 12 ? 10 : 6));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PanelCanvasTest, ::testing::Values(12, 8, 4));

} // namespace
