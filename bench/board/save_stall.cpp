// How long the display tick stalls while the counters are saved every 121
// detected seconds, handed to the writer thread. A Board in a temporary
// program folder with twelve active stations and its engine running; a set
// clock moves one second per tick, so every 121st tick saves. Between ticks a
// short pause lets the engine and the writer run as they would between real
// ticks.
//   andon_board_save_stall [saves] [folder]   (default 10, the temp folder)
#include "support/app_folder.h"
#include "board/board.h"
#include "support/clock.h"
#include "support/date_time.h"
#include "records/record_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {
using namespace andon;
using Steady = std::chrono::steady_clock;

struct Result {
    int ticks = 0;
    int saves = 0;
    double medianUs = 0;
    double medianSaveUs = 0;
    double maxSaveUs = 0;
    double maxUs = 0;
    double stopUs = 0;
    bool ok = false;
};

double us(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

Result run(int saves, const QString& parent)
{
    QTemporaryDir dir(parent + QStringLiteral("/andon-save-stall-XXXXXX"));
    setAppFolder(dir.path());
    ClockOverride clock(encodeDateTime(2024, 3, 4, 7, 10, 0)); // no shift change or hour bar on the way

    auto cfg = std::make_unique<BoardConfig>();
    setConfigDefaults(*cfg);
    for (int s = 1; s <= kStations; ++s) {
        cfg->stations[static_cast<size_t>(s)].active = true;
        cfg->stations[static_cast<size_t>(s)].cycleInput = static_cast<uint16_t>(s);
    }
    saveConfig(*cfg);

    Result r;
    {
        Board board(BoardOptions{.periodicSave = true, .confirmationTimer = false});
        board.loadConfiguration();
        board.loadShiftState();
        if (!board.loadCounters())
            return r;
        board.logRestart();
        board.startEngine();

        // The first tick does its one-off start-up work; not part of the figures.
        clock.advanceSeconds(1);
        board.tick();
        board.advanceShift();

        std::vector<double> all, onSave;
        const int ticks = saves * (Board::kSavePeriodSeconds + 1);
        for (int i = 0; i < ticks; ++i) {
            clock.advanceSeconds(1);
            const auto t0 = Steady::now();
            board.tick();
            board.advanceShift();
            const double t = us(Steady::now() - t0);
            all.push_back(t);
            if (board.periodicSave().secondsCounted() == 0) // the save has just run
                onSave.push_back(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto s0 = Steady::now();
        board.stop();
        r.stopUs = us(Steady::now() - s0);
        r.ok = board.lastSaveOk() && board.saveFailures() == 0;
        r.ticks = ticks;
        r.saves = static_cast<int>(onSave.size());
        r.medianUs = median(all);
        r.medianSaveUs = median(onSave);
        r.maxSaveUs = onSave.empty() ? 0 : *std::max_element(onSave.begin(), onSave.end());
        r.maxUs = *std::max_element(all.begin(), all.end());
    }
    setAppFolder(QString());
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString parent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();

    const Result r = run(saves, parent);

    std::printf("counters record %zu bytes, saved to two files (fsync, rename, folder sync each) in %s\n\n",
                sizeof(BoardCounters), qPrintable(QDir(parent).absolutePath()));
    std::printf("| ticks | saves | median tick | median saving tick | longest saving tick | longest tick | stop() |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %5d | %5d | %8.1f µs | %15.1f µs | %16.1f µs | %9.1f µs | %6.1f ms |%s\n", r.ticks, r.saves,
                r.medianUs, r.medianSaveUs, r.maxSaveUs, r.maxUs, r.stopUs / 1000.0, r.ok ? "" : "  (a save failed)");
    return r.ok ? 0 : 1;
}
