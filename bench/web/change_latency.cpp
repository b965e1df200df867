// From a status edge to the pixel: the whole board as it runs in a plant
// (the concentrator emulator on a pseudo-terminal, the engine and polling
// threads, the board's own 500 ms tick and confirmation timer, the window,
// the web server on its thread) and headless Chromium on the web wall's
// page. EDGES times, at a random instant (1 to 3 s apart, so at every phase
// of the board's timers), station 1's status input changes at the
// concentrator; measured are the moments the board confirms the new status
// (Board::changed) and the panel's new colour shows
//   - on the screen: the pixel read back from the window system (on X the X
//     server's screen; offscreen the window's backing store), and
//   - in the browser: the pixel of the wall picture the page shows.
// Prints median, 99th percentile and worst of edge -> pixel and
// confirmation -> pixel for both.
//   andon_change_latency [EDGES]   (default 24; offscreen unless QT_QPA_PLATFORM says otherwise)
//   xvfb-run -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb andon_change_latency 24
#include "support/app_folder.h"
#include "board/board.h"
#include "display/renderer.h"
#include "records/record_files.h"
#include "tools/concentrator_emulator.h"
#include "tools/headless_browser.h"
#include "tools/sample_board.h"
#include "ui/main_window.h"
#include "web/web_server.h"
#include "timing.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {
using namespace andon;
using bench::ms;
using bench::percentile;
using bench::Steady;

void runEvents(int msToRun)
{
    QEventLoop loop;
    QTimer::singleShot(msToRun, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* what, const std::vector<double>& v)
{
    std::printf("%-34s median %7.1f ms, 99th pct %7.1f ms, worst %7.1f ms (%zu edges)\n", what, percentile(v, 0.5),
                percentile(v, 0.99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), v.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen, a screen of the wall's size, so that the window's pixels
    // stand where they would on a monitor.
    QTemporaryDir screens;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QFile config(screens.filePath(QStringLiteral("screens.json")));
        if (!config.open(QIODevice::WriteOnly))
            return 1;
        config.write(R"({"screens":[{"name":"wall","x":0,"y":0,"width":1920,"height":1080}]})");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    const int edges = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    if (HeadlessBrowser::executable().isEmpty()) {
        std::fprintf(stderr, "Chromium is not installed\n");
        return 2;
    }

    QTemporaryDir folder;
    setAppFolder(folder.path());
    {
        auto config = std::make_unique<BoardConfig>();
        fillSampleConfig(*config); // station 1 works while input 13 is on
        saveConfig(*config);
    }
    EmulatorRunner concentrator(28);
    if (!concentrator.ok())
        return 1;
    {
        QFile ini(folder.filePath(QStringLiteral("rs_config.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[rs]\r\nportmode=4\r\ndevice=" + QByteArray::fromStdString(concentrator.path()) + "\r\n");
    }

    Board board;
    HttpSettings http;
    http.enabled = true;
    http.port = 0;
    WebServer web(board, http);
    if (!web.start())
        return 1;
    QObject::connect(&board, &Board::ticked, &board, [&web](const BoardTick& t) { web.publish(t); });
    QObject::connect(&board, &Board::changed, &board, [&web](const BoardTick& t) { web.publish(t); });
    MainWindowOptions options;
    options.errorBox = [](const QString&) {};
    MainWindow window(board, options);
    window.show();
    std::optional<Steady::time_point> confirmed;
    StationStatus wanted = StationStatus::PlannedStop;
    QObject::connect(&board, &Board::changed, &board, [&](const BoardTick& t) {
        if (!confirmed && t.state->liveOf(1).status == wanted)
            confirmed = Steady::now();
    });
    if (!board.start())
        return 1;

    HeadlessBrowser browser;
    QString error;
    if (!browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(web.port()), QSize(1900, 1100), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // A point of station 1's panel that shows only its colour, on the wall
    // picture and on the screen.
    const QPoint plain = Renderer::panelRect(1, 12).topLeft() + QPoint(200, 250);
    QScreen* screen = window.screen();
    const auto screenPixel = [&] {
        const QPoint at = window.baseArea()->mapToGlobal(plain) - screen->geometry().topLeft();
        const QImage one = screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
        return one.isNull() ? QColor() : one.pixelColor(0, 0);
    };
    const auto waitFor = [](auto cond, int limitMs) {
        const auto end = Steady::now() + std::chrono::milliseconds(limitMs);
        while (!cond() && Steady::now() < end)
            runEvents(1);
        return cond();
    };
    // The wall up, the concentrator answering, the page showing a pushed picture.
    const bool ready = waitFor(
        [&] {
            return screenPixel() == Renderer::statusColour(StationStatus::PlannedStop) &&
                   browser.evaluate(QStringLiteral("document.getElementById('wall').dataset.picture || ''"))
                           .toString()
                           .size() > 0;
        },
        30000);
    if (!ready) {
        std::fprintf(stderr, "the board or the page did not come up (screen pixel %s)\n",
                     qPrintable(screenPixel().name()));
        return 1;
    }

    std::mt19937 rng(2026u);
    std::vector<double> edgeScreen, edgeBrowser, confirmScreen, confirmBrowser;
    bool on = false;
    for (int edge = 0; edge < edges; ++edge) {
        runEvents(1000 + static_cast<int>(rng() % 2000));
        on = !on;
        wanted = on ? StationStatus::Work : StationStatus::PlannedStop;
        const QColor colour = Renderer::statusColour(wanted);
        confirmed.reset();
        const Steady::time_point start = Steady::now();
        concentrator.set(13, on);
        std::optional<Steady::time_point> onScreen, inBrowser;
        const bool seen = waitFor(
            [&] {
                if (!onScreen && screenPixel() == colour)
                    onScreen = Steady::now();
                if (!inBrowser && browser.imagePixel(QStringLiteral("wall"), plain) == colour)
                    inBrowser = Steady::now();
                return onScreen && inBrowser;
            },
            10000);
        if (!seen || !confirmed) {
            std::fprintf(stderr, "edge %d: not shown within 10 s\n", edge + 1);
            return 1;
        }
        edgeScreen.push_back(ms(*onScreen - start));
        edgeBrowser.push_back(ms(*inBrowser - start));
        confirmScreen.push_back(ms(*onScreen - *confirmed));
        confirmBrowser.push_back(ms(*inBrowser - *confirmed));
        std::printf(
            "edge %2d (%s): confirmed after %6.1f ms; screen %6.1f ms, browser %6.1f ms after the confirmation\n",
            edge + 1, on ? "work" : "stop", ms(*confirmed - start), confirmScreen.back(), confirmBrowser.back());
        std::fflush(stdout);
    }
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    report("status edge -> pixel on the screen", edgeScreen);
    report("status edge -> pixel in Chromium", edgeBrowser);
    report("confirmation -> pixel on the screen", confirmScreen);
    report("confirmation -> pixel in Chromium", confirmBrowser);
    window.closeBoard();
    return 0;
}
