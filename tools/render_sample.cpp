// Renders the sample board to PNG pictures: the wall with 4, 8 and 12 panels
// and a station's detail page, for documentation and for looking at.
//   andon-render-sample DIR [STATION]
#include "support/clock.h"
#include "support/date_time.h"
#include "display/renderer.h"
#include "tools/sample_board.h"
#include "support/text_locale.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    using namespace andon;
    // Offscreen unless the caller chose a platform, so pictures render without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: andon-render-sample DIR [STATION]\n");
        return 2;
    }
    useBoardLocale();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Station 2 by default; a STATION that is not a number gives 0 through std::atoi.
    const int station = argc > 2 ? std::atoi(argv[2]) : 2;
    QDir().mkpath(dir);

    // A fixed moment, so every run draws the same clocks and durations.
    const double now = encodeDateTime(2026, 3, 4, 10, 41, 23);
    const Artwork artwork = Artwork::symbolsOnly();
    const Renderer renderer(artwork);
    auto state = std::make_unique<BoardState>();
    RenderContext ctx;
    ctx.now = now;
    ctx.blinkOn = true;
    bool ok = true;
    for (int panels : {4, 8, 12}) {
        fillSampleBoard(*state, now, panels);
        const QString file = dir + QStringLiteral("/wall-%1.png").arg(panels);
        // The save runs before the && so a failed picture does not stop the later ones.
        ok = renderer.drawWall(*state, ctx).save(file) && ok;
        std::printf("%s\n", qPrintable(file));
    }
    // The detail pages are drawn from the 4-panel board.
    fillSampleBoard(*state, now, 4);
    for (bool tables : {false, true}) {
        ctx.showTables = tables;
        const QString file = dir + (tables ? QStringLiteral("/detail-tables.png") : QStringLiteral("/detail.png"));
        ok = renderer.drawDetailPage(*state, station, ctx).save(file) && ok;
        std::printf("%s\n", qPrintable(file));
    }
    return ok ? 0 : 1;
}
