// CPU of the whole running board with its wall shown: the main window with
// its 500 ms display loop, the engine and polling threads, in simulator mode.
//   andon_board_cpu SECONDS active|busy|idle
// "active": twelve active stations with blinking lamps and andon calls;
// "busy": the same stations at work, each counting a cycle every 4 to 20 s,
// with a status change or a help call every few seconds somewhere on the
// wall; "idle": nothing configured. The difference is what drawing the wall
// costs.
// Offscreen unless QT_QPA_PLATFORM says otherwise; board_cpu_x.sh runs it on
// an X server and adds what the server spends.
#include "support/app_folder.h"
#include "board/board.h"
#include "support/clock.h"
#include "ui/main_window.h"
#include "records/record_files.h"
#include "tools/sample_board.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/resource.h>

namespace {
double processCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    using namespace andon;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const char* mode = argc > 2 ? argv[2] : "idle";
    const bool busy = std::strcmp(mode, "busy") == 0;
    const bool active = busy || std::strcmp(mode, "active") == 0;

    QTemporaryDir dir;
    setAppFolder(dir.path());
    if (active) {
        auto cfg = std::make_unique<BoardConfig>();
        fillSampleConfig(*cfg);
        saveConfig(*cfg);
    }
    Board board;
    MainWindowOptions options;
    options.errorBox = [](const QString&) {};
    MainWindow window(board, options);
    window.show();
    board.start();
    if (active) {
        // Calls on two stations keep their andon boxes flashing.
        QTimer::singleShot(100, &app, [&board] {
            RecordsLock lk = board.lock();
            auto& in = board.state(lk).live.simulatedInputs;
            for (int s = 1; s <= kStations; ++s)
                in[static_cast<size_t>(s)] = s % 2 == 0;
            in[36 + 1] = true; // station 1 help call
            in[48 + 2] = true; // station 2 help call (two inputs: B alone)
        });
    }
    // Busy: station s works (status input 12 + s) and closes its cycle
    // input s for one second every 4 + (7 s mod 17) seconds; every 10 s
    // one station after another fails for 5 s and calls for help for 3 s.
    QTimer driver;
    int64_t step = 0;
    if (busy) {
        QObject::connect(&driver, &QTimer::timeout, &app, [&board, &step] {
            ++step; // quarter seconds
            for (int s = 1; s <= kStations; ++s) {
                const int64_t period = 4 * (4 + (7 * s) % 17);
                board.setSimulatedInput(12 + s, true);
                board.setSimulatedInput(s, (step + 3 * s) % period < 4);
            }
            const int failing = 1 + static_cast<int>(step / 40) % kStations;
            for (int s = 1; s <= kStations; ++s) {
                board.setSimulatedInput(24 + s, s == failing && step % 40 < 20);
                board.setSimulatedInput(36 + s, s == failing && step % 40 < 12);
            }
        });
        driver.start(250);
    }
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, &app, [&window] { window.closeBoard(); });
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0;
    std::printf("%s: wall %.1f s, cpu %.3f s, %.2f %% of one core\n", mode, wall, cpu, 100.0 * cpu / wall);
    return 0;
}
