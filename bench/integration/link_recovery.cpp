// Link recovery time: the concentrator's device vanishes (its pseudo-terminal
// closes and the device path goes with it) and comes back at the same path;
// measured from the moment it is back to the moment its inputs are in the
// image the engine reads. The Board runs as on the wall: the system clock,
// the 500 ms display tick doing the per-second supervision, the engine's
// polling. The device returns at a random moment of the retry rhythm.
//   andon_link_recovery [cycles]   (default 20)
#include "support/app_folder.h"
#include "acquisition/serial_link.h"
#include "board/board.h"
#include "tools/concentrator_emulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The main window's display loop: a tick every 500 ms, events between.
class DisplayLoop {
public:
    explicit DisplayLoop(andon::Board& board) : board_(board), next_(Clock::now()) {}
    bool runUntil(const std::function<bool()>& cond, Clock::duration limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (Clock::now() >= next_) {
                board_.tick();
                next_ += 500ms;
            }
            QCoreApplication::processEvents();
            if (cond())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return cond();
    }

private:
    andon::Board& board_;
    Clock::time_point next_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    andon::setAppFolder(folder.path());
    const QByteArray device = folder.filePath(QStringLiteral("ttyCONC")).toLocal8Bit();
    {
        QFile ini(folder.filePath(QStringLiteral("rs_config.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[rs]\r\nportmode=4\r\ndevice=" + device + "\r\n");
    }
    // A device at the fixed path, input `input` on: a fresh pseudo-terminal
    // behind a link.
    auto plugIn = [&device](uint32_t seed, int input) {
        auto conc = std::make_unique<andon::EmulatorRunner>(seed);
        if (!conc->ok())
            return std::unique_ptr<andon::EmulatorRunner>();
        conc->set(input, true);
        ::unlink(device.constData());
        if (::symlink(conc->path().c_str(), device.constData()) != 0)
            return std::unique_ptr<andon::EmulatorRunner>();
        return conc;
    };

    andon::Board board(andon::BoardOptions{.periodicSave = false, .confirmationTimer = false});
    board.loadConfiguration();
    std::unique_ptr<andon::EmulatorRunner> conc = plugIn(1, 64);
    if (!conc || !board.openPort()) {
        std::fprintf(stderr, "cannot open %s\n", device.constData());
        return 1;
    }
    board.startEngine();
    DisplayLoop loop(board);
    andon::InputLink& link = board.link();
    const andon::InputImage& image = board.inputImage();
    if (!loop.runUntil([&] { return image.hasFrame(); }, 5s)) {
        std::fprintf(stderr, "no frames\n");
        return 1;
    }

    std::mt19937 rng(42);
    std::uniform_int_distribution<int> away(0, 7000); // ms: several retries, any phase of them
    std::vector<double> times;
    for (int i = 0; i < cycles; ++i) {
        conc.reset(); // pulled
        ::unlink(device.constData());
        if (!loop.runUntil([&] { return !link.isOpen(); }, 5s)) {
            std::fprintf(stderr, "cycle %d: the port stayed open\n", i + 1);
            return 1;
        }
        loop.runUntil([] { return false; }, std::chrono::milliseconds(away(rng)));

        const int input = 1 + i % 63; // never the 64 of the start
        const uint64_t expected = 1ull << (input - 1);
        conc = plugIn(static_cast<uint32_t>(i + 2), input);
        if (!conc)
            return 1;
        const auto back = Clock::now();
        if (!loop.runUntil([&] { return image.inputs() == expected; }, 20s)) {
            std::fprintf(stderr, "cycle %d: not recovered in 20 s\n", i + 1);
            return 1;
        }
        times.push_back(ms(Clock::now() - back));
        std::printf("cycle %2d: %7.1f ms\n", i + 1, times.back());
        std::fflush(stdout);
    }
    board.stop();

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&sorted](double q) {
        return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
    };
    std::printf("recovery after the device returns, %d cycles: min %.0f ms, median %.0f ms, 90th percentile %.0f ms, "
                "max %.0f ms (retry every %d s while the port is closed); reopen attempts %d, reopened %d\n",
                cycles, sorted.front(), at(0.5), at(0.9), sorted.back(), andon::SerialLink::kClosedRetrySeconds,
                link.reopenAttempts(), link.reopens());
    return 0;
}
