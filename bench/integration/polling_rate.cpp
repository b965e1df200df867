// Polling rate of the board as the concentrator sees it: the engine's polling
// thread sends requests through the serial link to an emulated concentrator on
// a pseudo-terminal, which counts them.
//   andon_polling_rate [seconds]   (default 30)
#include "uConcEmulator.h"
#include "uVABase.h"
#include "uVA_Engine.h"
#include "urs.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;

    TEmuRunner conc(5);
    if (!conc.ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    {
        TRecordsLock lk(RecordsMutex());
        GlobalVar.portmode = 4;
    }
    Trs link;
    if (!link.OpenPort(QString::fromStdString(conc.path()))) {
        std::fprintf(stderr, "cannot open %s\n", conc.path().c_str());
        return 1;
    }
    TVA_ENG eng(false);
    eng.setPollRequest([&link] { link.sendrs(); });
    eng.Create_gwp();
    eng.Begin_gwp();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto r0 = conc.stats().requests;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto r1 = conc.stats().requests;
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    eng.End_gwp();
    link.Close();
    std::printf("requests received: %lld in %.2f s = %.3f per second; good answers decoded: %d\n",
                static_cast<long long>(r1 - r0), dt, static_cast<double>(r1 - r0) / dt,
                link.licznikpakietow.load());
    return 0;
}
