// andon-modbus-emu: answers the board's Modbus TCP reads like remote I/O
// would. See --help.
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/command_schedule.h"
#include "tools/emulator_commands.h"
#include "tools/modbus_emulator.h"

namespace {
using Clock = std::chrono::steady_clock;

// clang-format off
const char* kUsage =
    "usage: andon-modbus-emu [options]\n"
    "Listens for Modbus TCP and reports 64 inputs as discrete inputs and coils (input N at\n"
    "address+N-1) and as holding registers (16 inputs each from register address, bit 0 the\n"
    "first). The first line printed is \"listening: HOST:PORT\": put HOST and PORT as keys\n"
    "\"host\" and \"port\" in section [modbus] of andon.ini beside the board.\n"
    "options:\n"
    "  --port N             TCP port (default 1502; 502 needs root; 0: any free one)\n"
    "  --listen ADDRESS     address to listen on (default 127.0.0.1)\n"
    "  --unit N             unit identifier answered (default 1)\n"
    "  --address N          address of input 1 (default 0)\n"
    "  --drop START,LEN     answer nothing from START for LEN seconds\n";
// clang-format on

} // namespace

int main(int argc, char* argv[])
{
    using namespace andon;
    QCoreApplication app(argc, argv);
    // Port 0 is accepted and lets the system pick; the chosen port is printed below.
    int port = 1502, unit = 1, address = 0;
    std::string listen = "127.0.0.1";
    CommandSchedule timed;
    bool useStdin = false;
    double statsEvery = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument, advancing i so the loop does not see it again; a missing
        // value ends the program with exit code 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n%s%s", a.c_str(), kUsage, kCommonOptionsHelp);
                std::exit(2);
            }
            return argv[++i];
        };
        // The whole value must be a base-10 number in range: "12x" fails because end stops at 'x',
        // and "--port 70000" fails the range.
        auto number = [&](int low, int high) {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < low || n > high) {
                std::fprintf(stderr, "%s takes %d..%d\n", a.c_str(), low, high);
                std::exit(2);
            }
            return static_cast<int>(n);
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kCommonOptionsHelp, stdout);
            std::fputs(ModbusEmulator::commandHelp(), stdout);
            return 0;
        } else if (a == "--port") {
            port = number(0, 65535);
        } else if (a == "--listen") {
            listen = value();
        } else if (a == "--unit") {
            unit = number(0, 255);
        } else if (a == "--address") {
            address = number(0, 65535);
        } else if (a == "--set") {
            if (!addInputList(value(), timed)) {
                std::fprintf(stderr, "bad --set list\n");
                return 2;
            }
        } else if (a == "--script") {
            if (std::string error; !addScriptFile(value(), timed, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
        } else if (a == "--drop") {
            // START,LEN; without a comma LEN stays 1e9 seconds. "--drop 5,2" schedules the same
            // "drop" command scripts and stdin use, to run 5 seconds after start.
            const std::string v = value();
            const auto comma = v.find(',');
            double start = 0, len = 1e9;
            if (!parseSeconds(v.substr(0, comma), start) ||
                (comma != std::string::npos && !parseSeconds(v.substr(comma + 1), len))) {
                std::fprintf(stderr, "bad --drop START,LEN\n");
                return 2;
            }
            timed.addOnce(start, "drop " + std::to_string(len));
        } else if (a == "--stats-every") {
            // std::atof gives 0 for text that is not a number, and 0 turns the stats lines off.
            statsEvery = std::atof(value().c_str());
        } else if (a == "--stdin") {
            useStdin = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n%s%s", a.c_str(), kUsage, kCommonOptionsHelp);
            return 2;
        }
    }
    // Schedule errors are reported before anything listens, with exit code 2.
    if (std::string error; !timed.finish(&error)) {
        std::fprintf(stderr, "script: %s\n", error.c_str());
        return 2;
    }

    ModbusEmulator emu(port, unit, address, listen);
    if (!emu.ok()) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", listen.c_str(), port);
        return 1;
    }
    // emu.port() is the bound port, so with --port 0 this line names the one the system picked.
    printReply("listening: " + listen + ":" + std::to_string(emu.port()));
    std::fprintf(stderr, "andon.ini for the board:\n[modbus]\nhost=%s\nport=%d\nunit=%d\naddress=%d\ninputs=64\n",
                 listen.c_str(), emu.port(), unit, address);

    StdinCommands stdinCommands;
    if (useStdin)
        stdinCommands.start();
    // Scheduled times count from here, just after the server listens.
    const Clock::time_point start = Clock::now();
    Clock::time_point nextStats = start;
    // The server answers on its own thread; this one runs the commands.
    QTimer step;
    // Scheduled commands and stats lines are therefore checked about every 5 ms.
    step.setInterval(5);
    QObject::connect(&step, &QTimer::timeout, &app, [&] {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (const std::string& c : timed.takeDue(elapsed))
            printReply(emu.command(c));
        if (statsEvery > 0 && Clock::now() >= nextStats) {
            printReply(emu.statsLine());
            // Advanced by a fixed step rather than from now, so stats lines keep their cadence;
            // after a late tick one line per tick is printed until it catches up.
            nextStats += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(statsEvery));
        }
        bool ended = false;
        for (const std::string& c : stdinCommands.take(ended))
            printReply(emu.command(c));
        // Ends when stdin closes or a "quit" command arrives from any source.
        if (ended || emu.quitRequested())
            app.quit();
    });
    step.start();
    return app.exec();
}
