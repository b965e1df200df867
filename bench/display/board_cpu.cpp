// CPU of the whole running board with its wall shown: the main window with
// its 500 ms display loop, the engine and polling threads, in simulator mode.
//   andon_board_cpu SECONDS active|idle
// "active": twelve active stations with blinking lamps and andon calls;
// "idle": nothing configured. The difference is what drawing the wall costs.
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
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    using namespace andon;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool active = argc > 2 && std::strcmp(argv[2], "active") == 0;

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
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, &app, [&window] { window.closeBoard(); });
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0;
    std::printf("%s: wall %.1f s, cpu %.3f s, %.2f %% of one core\n", active ? "active" : "idle", wall, cpu,
                100.0 * cpu / wall);
    return 0;
}
