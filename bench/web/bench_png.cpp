// The wall picture as PNG, as the web wall sends it: the board's own encoder
// (unfiltered rows, zlib's fastest level) against Qt's writer at the same
// level (libpng trying every row filter).
#include "display/renderer.h"
#include "support/date_time.h"
#include "tools/sample_board.h"
#include "web/png_encoder.h"

#include <QBuffer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
using namespace andon;

QImage sampleWall()
{
    const double now = encodeDateTime(2026, 3, 4, 10, 41, 23);
    static const Artwork artwork = Artwork::symbolsOnly();
    auto state = std::make_unique<BoardState>();
    fillSampleBoard(*state, now, 12);
    RenderContext ctx;
    ctx.now = now;
    return Renderer(artwork).drawWall(*state, ctx);
}

void BM_WallPng(benchmark::State& st)
{
    const QImage wall = sampleWall();
    for (auto _ : st)
        st.counters["bytes"] = static_cast<double>(encodePng(wall).size());
}
BENCHMARK(BM_WallPng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_WallPngQtWriter(benchmark::State& st)
{
    const QImage wall = sampleWall();
    for (auto _ : st) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        wall.save(&buffer, "PNG", 80); // quality 80: zlib's fastest level
        st.counters["bytes"] = static_cast<double>(bytes.size());
    }
}
BENCHMARK(BM_WallPngQtWriter)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
