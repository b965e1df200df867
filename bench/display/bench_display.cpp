// Full repaints: the wall with 12 active stations in the 12-panel layout, the
// wall with charts in the 4-panel layout, and a station's detail page; and
// the wall's tick drawn only where it changed.
#include "support/clock.h"
#include "support/date_time.h"
#include "display/panel_canvas.h"
#include "display/renderer.h"
#include "tools/sample_board.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
using namespace andon;

const double kNow = encodeDateTime(2026, 3, 4, 10, 41, 23);

void BM_Wall(benchmark::State& st)
{
    const Artwork artwork = Artwork::symbolsOnly();
    const Renderer renderer(artwork);
    auto state = std::make_unique<BoardState>();
    fillSampleBoard(*state, kNow, static_cast<int>(st.range(0)));
    RenderContext ctx;
    ctx.now = kNow;
    for (auto _ : st) {
        ctx.blinkOn = !ctx.blinkOn;
        benchmark::DoNotOptimize(renderer.drawWall(*state, ctx));
    }
}
BENCHMARK(BM_Wall)->Arg(12)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A tick of the wall as the window draws it: every panel brought up to the
// next half second, drawn again only where its picture changed (the clocks,
// the blinking lamps).
void BM_WallTick(benchmark::State& st)
{
    const Artwork artwork = Artwork::symbolsOnly();
    const Renderer renderer(artwork);
    const int panels = static_cast<int>(st.range(0));
    auto state = std::make_unique<BoardState>();
    fillSampleBoard(*state, kNow, panels);
    RenderContext ctx;
    ctx.now = kNow;
    PerStation<PanelCanvas> canvases;
    for (int s = 1; s <= panels; ++s)
        canvases[static_cast<size_t>(s)].update(renderer, *state, s, ctx);
    for (auto _ : st) {
        ctx.now += 0.5 / 86400.0;
        ctx.blinkOn = !ctx.blinkOn;
        for (int s = 1; s <= panels; ++s)
            benchmark::DoNotOptimize(canvases[static_cast<size_t>(s)].update(renderer, *state, s, ctx));
    }
}
// clang-format off
BENCHMARK(BM_WallTick)->Arg(12)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// clang-format on

void BM_DetailPage(benchmark::State& st)
{
    const Artwork artwork = Artwork::symbolsOnly();
    const Renderer renderer(artwork);
    auto state = std::make_unique<BoardState>();
    fillSampleBoard(*state, kNow, 4);
    RenderContext ctx;
    ctx.now = kNow;
    ctx.showTables = st.range(0) != 0;
    for (auto _ : st) {
        ctx.blinkOn = !ctx.blinkOn;
        benchmark::DoNotOptimize(renderer.drawDetailPage(*state, 1, ctx));
    }
}
BENCHMARK(BM_DetailPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
