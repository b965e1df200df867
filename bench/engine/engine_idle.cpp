// The engine's two ways of pacing its passes, measured in one run over the
// concentrator emulator on a pseudo-terminal: CPU of the engine and polling
// threads with twelve active stations at a line's event rate, and the time
// from an input change at the concentrator to the debounced station signal.
//   andon_engine_idle [SECONDS per mode, default 60] [LATENCY TRIALS, default 40]
#include "support/app_folder.h"
#include "board/board.h"
#include "tools/concentrator_emulator.h"
#include "records/record_files.h"
#include "tools/sample_board.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {
using namespace andon;
using Clock = std::chrono::steady_clock;

struct Result {
    double cpuPercent = 0.0;
    double medianMs = 0.0;
    double worstMs = 0.0;
};

Result measure(bool classic, int seconds, int trials, const QString& folder)
{
    EmulatorRunner conc(7);
    setAppFolder(folder);
    {
        QFile ini(folder + QStringLiteral("/rs_config.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[rs]\r\nportmode=4\r\ndevice=" + QByteArray::fromStdString(conc.path()) + "\r\n");
    }
    Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false, .classicEngineLoop = classic});
    board.loadConfiguration();
    board.loadCounters();
    if (!board.openPort()) {
        std::fprintf(stderr, "cannot open %s\n", conc.path().c_str());
        std::exit(1);
    }
    board.startEngine();
    // Status inputs on (work) for the stations that have them.
    for (int s = 1; s <= kStations; ++s)
        conc.set(12 + s, true);

    // A line: every station cycles every 15..37 s with the contact closed for
    // 2 s; a help call now and then.
    std::atomic<bool> running{true};
    std::thread line([&] {
        const auto t0 = Clock::now();
        int k = 0;
        while (running.load()) {
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            for (int s = 1; s <= kStations; ++s) {
                const double period = 15.0 + 2.0 * s;
                const double phase = std::fmod(t + s * 1.3, period);
                conc.set(s, phase < 2.0);
            }
            if (++k % 400 == 0)
                conc.set(37 + k / 400 % 12, k / 400 % 2 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    running.store(false);
    line.join();

    // Latency: input 64 (no station counts on it; its debounced image is kept).
    std::vector<double> ms;
    for (int i = 0; i < trials; ++i) {
        for (bool on : {true, false}) {
            const auto t0 = Clock::now();
            conc.set(64, on);
            for (;;) {
                {
                    RecordsLock lk = board.lock();
                    if (board.state(lk).live.inputDebounced[64] == on)
                        break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (on)
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i % 3 + 1)));
        }
    }
    board.stop();
    Result r;
    const double cpu = board.engineRunner().engineThreadCpuSeconds() + board.engineRunner().pollThreadCpuSeconds();
    r.cpuPercent = 100.0 * cpu / seconds; // the latency phase adds its own short time
    std::sort(ms.begin(), ms.end());
    r.medianMs = ms.empty() ? 0.0 : ms[ms.size() / 2];
    r.worstMs = ms.empty() ? 0.0 : ms.back();
    return r;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int trials = argc > 2 ? std::atoi(argv[2]) : 40;
    QTemporaryDir dir;
    {
        setAppFolder(dir.path());
        auto cfg = std::make_unique<BoardConfig>();
        fillSampleConfig(*cfg);
        saveConfig(*cfg);
    }
    std::printf("engine loop      cpu of engine+polling threads   input->debounced median   worst\n");
    for (bool classic : {true, false}) {
        const Result r = measure(classic, seconds, trials, dir.path());
        std::printf("%-16s %6.3f %% of one core               %7.1f ms             %7.1f ms\n",
                    classic ? "every 1 ms" : "when needed", r.cpuPercent, r.medianMs, r.worstMs);
        std::fflush(stdout);
    }
    return 0;
}
