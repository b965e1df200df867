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

std::mutex g_out;
void say(const std::string& line)
{
    if (line.empty())
        return;
    std::lock_guard<std::mutex> lk(g_out);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool parseList(const std::string& list, andon::CommandSchedule& out)
{
    std::stringstream ss(list);
    for (std::string part; std::getline(ss, part, ',');) {
        int a = 0, b = 0;
        const auto dash = part.find('-');
        try {
            a = std::stoi(part.substr(0, dash));
            b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
        } catch (...) {
            return false;
        }
        if (a < 1 || b > 64 || a > b)
            return false;
        for (int n = a; n <= b; ++n)
            out.addOnce(0.0, "set " + std::to_string(n) + " 1");
    }
    return true;
}

// Commands typed or piped in, handed to the serving loop.
struct StdinQueue {
    std::mutex m;
    std::deque<std::string> lines;
    bool ended = false;
};
} // namespace

int main(int argc, char* argv[])
{
    using namespace andon;
    QCoreApplication app(argc, argv);
    std::string device, link;
    CommandSchedule timed;
    bool useStdin = false;
    double statsEvery = 0;
    uint32_t seed = std::random_device{}();

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(ConcentratorEmulator::commandHelp(), stdout);
            return 0;
        } else if (a == "--device") {
            device = value();
        } else if (a == "--link") {
            link = value();
        } else if (a == "--set") {
            if (!parseList(value(), timed)) {
                std::fprintf(stderr, "bad --set list\n");
                return 2;
            }
        } else if (a == "--virt") {
            timed.addOnce(0.0, "virt " + value());
        } else if (a == "--script") {
            const std::string f = value();
            std::ifstream in(f);
            std::string error;
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", f.c_str());
                return 2;
            }
            if (!timed.addScript(in, &error)) {
                std::fprintf(stderr, "%s: %s\n", f.c_str(), error.c_str());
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
                const double len = comma == std::string::npos ? 1e9 : std::stod(v.substr(comma + 1));
                timed.addOnce(start, "silence " + std::to_string(len));
            } catch (...) {
                std::fprintf(stderr, "bad --silence START,LEN\n");
                return 2;
            }
        } else if (a == "--stats-every") {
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
    if (!line || line->path().empty()) {
        std::fprintf(stderr, "cannot open %s\n", device.empty() ? "a pseudo-terminal" : device.c_str());
        return 1;
    }
#if !defined(_WIN32)
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(line->path().c_str(), link.c_str()) != 0)
            std::fprintf(stderr, "cannot create the link %s\n", link.c_str());
    }
#endif
    say("device: " + line->path());
    std::fprintf(stderr, "rs_config.ini for the board:\n[rs]\nportmode=4\ndevice=%s\n",
                 (link.empty() ? line->path() : link).c_str());

    ConcentratorEmulator emu(seed);
    StdinQueue queue;
    if (useStdin) {
        // Reading blocks; the thread is left behind when the program ends.
        std::thread([&queue] {
            for (std::string s; std::getline(std::cin, s);) {
                std::lock_guard<std::mutex> lk(queue.m);
                queue.lines.push_back(s);
            }
            std::lock_guard<std::mutex> lk(queue.m);
            queue.ended = true;
        }).detach();
    }

    const Clock::time_point start = Clock::now();
    Clock::time_point nextStats = start;
    uint8_t buf[256];
    while (!emu.quitRequested()) {
        const int n = line->read(buf, sizeof buf, 5);
        if (n < 0) {
            std::fprintf(stderr, "the line is gone\n");
            return 1;
        }
        if (n > 0)
            emu.onBytes(buf, n, *line);

        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (const std::string& c : timed.takeDue(elapsed))
            say(emu.command(c, line.get()));
        if (statsEvery > 0 && Clock::now() >= nextStats) {
            say(emu.statsLine());
            nextStats += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(statsEvery));
        }
        std::deque<std::string> cmds;
        bool ended = false;
        {
            std::lock_guard<std::mutex> lk(queue.m);
            cmds.swap(queue.lines);
            ended = queue.ended;
        }
        for (const std::string& c : cmds)
            say(emu.command(c, line.get()));
        if (ended)
            break;
    }
    return 0;
}
