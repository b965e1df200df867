// Polling rate of the board as the concentrator sees it: the engine's polling
// thread sends requests through the serial link to an emulated concentrator on
// a pseudo-terminal, which counts them.
//   andon_polling_rate [seconds]   (default 30)
#include "acquisition/serial_link.h"
#include "board/board.h"
#include "tools/concentrator_emulator.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;

    andon::EmulatorRunner conc(5);
    if (!conc.ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    // The Board's own link feeds the image its engine reads, as in production.
    andon::Board board;
    // A board that has not loaded its configuration holds the serial link.
    auto& link = static_cast<andon::SerialLink&>(board.link());
    if (!link.open(QString::fromStdString(conc.path()), 4)) {
        std::fprintf(stderr, "cannot open %s\n", conc.path().c_str());
        return 1;
    }
    board.engine().setInputModules(4);
    andon::EngineRunner& runner = board.engineRunner();
    runner.setPollRequest([&link] {
        if (!link.isOpen())
            return false;
        link.sendRequest();
        return true;
    });
    runner.start();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto r0 = conc.stats().requests;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto r1 = conc.stats().requests;
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    runner.stop();
    link.close();
    std::printf("requests received: %lld in %.2f s = %.3f per second; good answers decoded: %d\n",
                static_cast<long long>(r1 - r0), dt, static_cast<double>(r1 - r0) / dt, link.state().goodFrames());
    return 0;
}
