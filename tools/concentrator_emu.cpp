// andon-concentrator-emu: answers the board's requests like an input
// concentrator would. See --help.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "tools/command_schedule.h"
#include "tools/concentrator_emulator.h"
#include "tools/emulator_commands.h"

namespace {
using Clock = std::chrono::steady_clock;

// clang-format off
const char* kUsage =
    "usage: andon-concentrator-emu [options]\n"
    "Opens a pseudo-terminal (or --device) and answers every request byte 0xAA\n"
    "with a concentrator frame. The first line printed is \"device: PATH\": put\n"
    "PATH as key \"device\" in section [rs] of rs_config.ini beside the board.\n"
    "options:\n"
    "  --device PATH        a serial device (null-modem to the board) instead of a pseudo-terminal\n"
    "  --link PATH          also make PATH a symbolic link to the pseudo-terminal (not on Windows)\n"
    "  --set LIST           inputs on from the start, e.g. 1,5,17-20\n"
    "  --virt HEX           virtual inputs from the start\n"
    "  --script FILE        timed commands, one per line: SECONDS COMMAND ('#' starts a comment);\n"
    "                       a line \"SECONDS repeat\" starts the script over at that second, again\n"
    "                       and again (every other line must lie before it)\n"
    "  --corrupt-every N    every N-th answer with a wrong checksum\n"
    "  --split              every answer written in two parts\n"
    "  --silence START,LEN  answer nothing from START for LEN seconds\n"
    "  --stats-every S      print the stats line every S seconds\n"
    "  --stdin              read commands from standard input; its end ends the program\n"
    "  --seed N             seed of the scrambling keys\n";
// clang-format on

} // namespace

// Turns the options into a CommandSchedule, with most of them becoming commands due at 0 s, then
// opens the line. It then loops: read requests for up to 5 ms and answer them, run the due timed
// commands, print stats, run stdin commands. The loop ends on quit or at the end of stdin.
int main(int argc, char* argv[])
{
    using namespace andon;
    QCoreApplication app(argc, argv);
    std::string device, link;
    CommandSchedule timed;
    bool useStdin = false;
    double statsEvery = 0;
    // Without --seed the seed is random, so the scrambling keys differ from run to run.
    uint32_t seed = std::random_device{}();

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value. A missing value ends the program with
        // exit code 2 and the usage text.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            // The command list is printed too, since --script and --stdin take those same
            // commands.
            std::fputs(ConcentratorEmulator::commandHelp(), stdout);
            return 0;
        } else if (a == "--device") {
            device = value();
        } else if (a == "--link") {
            link = value();
        } else if (a == "--set") {
            if (!addInputList(value(), timed)) {
                std::fprintf(stderr, "bad --set list\n");
                return 2;
            }
        } else if (a == "--virt") {
            // Options that set state at the start are queued as commands at 0 s, so they go
            // through the same parsing and replies as script and stdin commands.
            timed.addOnce(0.0, "virt " + value());
        } else if (a == "--script") {
            if (std::string error; !addScriptFile(value(), timed, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
        } else if (a == "--corrupt-every") {
            timed.addOnce(0.0, "corrupt " + value());
        } else if (a == "--split") {
            timed.addOnce(0.0, "split on");
        } else if (a == "--silence") {
            const std::string v = value();
            const auto comma = v.find(',');
            try {
                const double start = std::stod(v.substr(0, comma));
                // Without a comma the silence lasts 1e9 seconds, in practice until the end of the
                // run. For example, "30,10" queues "silence 10.000000" at 30 s.
                const double len = comma == std::string::npos ? 1e9 : std::stod(v.substr(comma + 1));
                timed.addOnce(start, "silence " + std::to_string(len));
            } catch (...) {
                std::fprintf(stderr, "bad --silence START,LEN\n");
                return 2;
            }
        } else if (a == "--stats-every") {
            // atof gives 0 for text that is not a number, which leaves the stats line off.
            statsEvery = std::atof(value().c_str());
        } else if (a == "--stdin") {
            useStdin = true;
        } else if (a == "--seed") {
            seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        } else {
            std::fprintf(stderr, "unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    // Has to come after the option loop, because every --script must be read in before the sort
    // and the repeat check.
    if (std::string error; !timed.finish(&error)) {
        std::fprintf(stderr, "script: %s\n", error.c_str());
        return 2;
    }

    std::unique_ptr<EmulatorLine> line;
    if (!device.empty()) {
        line = openSerialLine(device);
    } else {
#if defined(_WIN32)
        std::fprintf(stderr, "no pseudo-terminals here: give --device COMn (one end of a null-modem pair)\n");
        return 2;
#else
        line = openPtyLine();
#endif
    }
    // An empty path also counts as failure, as openPtyLine reports failure that way.
    if (!line || line->path().empty()) {
        std::fprintf(stderr, "cannot open %s\n", device.empty() ? "a pseudo-terminal" : device.c_str());
        return 1;
    }
#if !defined(_WIN32)
    // Any existing file at the link name is removed first, because symlink fails when the name is
    // already taken.
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(line->path().c_str(), link.c_str()) != 0)
            std::fprintf(stderr, "cannot create the link %s\n", link.c_str());
    }
#endif
    // The device line goes first on standard output, where a caller can read the path; the
    // configuration hint goes to standard error.
    printReply("device: " + line->path());
    // With --link the hint names the link given on the command line instead of the pseudo-terminal
    // path.
    std::fprintf(stderr, "rs_config.ini for the board:\n[rs]\nportmode=4\ndevice=%s\n",
                 (link.empty() ? line->path() : link).c_str());

    ConcentratorEmulator emu(seed);
    StdinCommands stdinCommands;
    if (useStdin)
        stdinCommands.start();

    // Schedule times count from here, after the line is open, so commands at 0 s run on the first
    // pass.
    const Clock::time_point start = Clock::now();
    Clock::time_point nextStats = start;
    uint8_t buf[256];
    while (!emu.quitRequested()) {
        // The 5 ms timeout bounds how late a timed or stdin command can run when no bytes arrive.
        const int n = line->read(buf, sizeof buf, 5);
        if (n < 0) {
            std::fprintf(stderr, "the line is gone\n");
            return 1;
        }
        if (n > 0)
            emu.onBytes(buf, n, *line);

        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (const std::string& c : timed.takeDue(elapsed))
            printReply(emu.command(c, line.get()));
        if (statsEvery > 0 && Clock::now() >= nextStats) {
            printReply(emu.statsLine());
            // nextStats moves by fixed steps from start, so the stats lines stay on a steady grid.
            // After a stall, the lines that were missed come out on the following passes, one per
            // pass.
            nextStats += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(statsEvery));
        }
        bool ended = false;
        // take sets ended once standard input has closed. The commands read before that still run
        // before the loop ends.
        for (const std::string& c : stdinCommands.take(ended))
            printReply(emu.command(c, line.get()));
        if (ended)
            break;
    }
    return 0;
}
