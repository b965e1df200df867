/*
 * Command-line helpers shared by the emulators: a line is split into whitespace-separated words,
 * and inputCommand applies set, inputs and clear to a 64-bit mask where bit N-1 holds input N,
 * returning the reply text. The --set list and script files become entries of a CommandSchedule.
 * printReply serialises output lines across threads with a static mutex, and StdinCommands hands
 * lines from a detached reader thread to the serving loop, which takes them in batches.
 */
#include "tools/emulator_commands.h"

#include "tools/command_schedule.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace andon {

std::vector<std::string> commandWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;)
        w.push_back(t);
    return w;
}

// For the words {"set","3","1"} the reply is "ok set 3 1".
std::string okReply(const std::vector<std::string>& words)
{
    std::string r = "ok";
    for (const std::string& t : words)
        r += " " + t;
    return r;
}

bool parseOnOff(const std::string& s, bool& v)
{
    if (s == "on" || s == "1") {
        v = true;
        return true;
    }
    if (s == "off" || s == "0") {
        v = false;
        return true;
    }
    return false;
}

bool parseHex(const std::string& s, uint64_t& v)
{
    if (s.empty())
        return false;
    try {
        std::size_t pos = 0;
        // pos must cover the whole word, so "1Fz" gives false; a value too large for unsigned long
        // long throws and gives false as well.
        v = std::stoull(s, &pos, 16);
        return pos == s.size();
    } catch (...) {
        return false;
    }
}

bool parseSeconds(const std::string& s, double& v)
{
    try {
        std::size_t pos = 0;
        v = std::stod(s, &pos);
        // Trailing characters, as in "2s", or a negative value give false.
        return pos == s.size() && v >= 0;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> inputCommand(const std::vector<std::string>& w, uint64_t& inputs)
{
    if (w.empty())
        return std::nullopt;
    const std::string& c = w[0];
    if (c == "set" && w.size() == 3) {
        int n = 0;
        bool on = false;
        // A word that is not a number leaves n at 0, which the range check below turns into the
        // error reply; stoi stops at the first non-digit, so "5x" is read as 5.
        try {
            n = std::stoi(w[1]);
        } catch (...) {
        }
        if (n < 1 || n > 64 || !parseOnOff(w[2], on))
            return "error set N 0|1, N = 1..64";
        // Input N maps to bit N-1: "set 1 1" sets bit 0 and "set 64 0" clears bit 63; the range
        // check keeps the shift below 64.
        const uint64_t bit = uint64_t{1} << (n - 1);
        inputs = on ? (inputs | bit) : (inputs & ~bit);
        return okReply(w);
    }
    if (c == "inputs" && w.size() == 2) {
        uint64_t v;
        if (!parseHex(w[1], v))
            return "error inputs HEX";
        inputs = v;
        return okReply(w);
    }
    if (c == "clear" && w.size() == 1) {
        inputs = 0;
        return okReply(w);
    }
    // Unknown commands, and known ones with the wrong word count such as "clear 5", give nothing,
    // so the caller can try its own commands.
    return std::nullopt;
}

bool addInputList(const std::string& list, CommandSchedule& out)
{
    std::stringstream ss(list);
    for (std::string part; std::getline(ss, part, ',');) {
        int a = 0, b = 0;
        // Each comma-separated part is N or A-B: "17-20" gives four commands, while "20-17", "0",
        // "65" or an empty part return false; commands from parts before a bad one stay in out.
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

// clang-format off
const char* const kCommonOptionsHelp =
    "  --set LIST           inputs on from the start, e.g. 1,5,17-20\n"
    "  --script FILE        timed commands, one per line: SECONDS COMMAND ('#' starts a comment);\n"
    "                       a line \"SECONDS repeat\" starts the script over at that second, again\n"
    "                       and again (every other line must lie before it)\n"
    "  --stats-every S      print the stats line every S seconds\n"
    "  --stdin              read commands from standard input; its end ends the program\n";
// clang-format on

bool addScriptFile(const std::string& file, CommandSchedule& out, std::string& error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    if (!out.addScript(in, &error)) {
        // The file name is put in front of the message that addScript set.
        error = file + ": " + error;
        return false;
    }
    return true;
}

void printReply(const std::string& line)
{
    // One lock shared by all callers keeps lines from different threads from interleaving; the
    // flush makes each reply visible at once to a reading pipe.
    static std::mutex out;
    if (line.empty())
        return;
    std::lock_guard<std::mutex> lk(out);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StdinCommands::start()
{
    // The detached thread captures this, so the object must outlive the reading; getline blocks
    // until a line comes or the input ends.
    std::thread([this] {
        for (std::string s; std::getline(std::cin, s);) {
            std::lock_guard<std::mutex> lk(m_);
            lines_.push_back(s);
        }
        std::lock_guard<std::mutex> lk(m_);
        // ended_ is set only after the last line was queued, so a take that reports ended has
        // received every line in this or an earlier batch.
        ended_ = true;
    }).detach();
}

std::deque<std::string> StdinCommands::take(bool& ended)
{
    std::lock_guard<std::mutex> lk(m_);
    std::deque<std::string> out;
    // Swapping hands over all queued lines and leaves the queue empty under the lock, so each line
    // is taken exactly once.
    out.swap(lines_);
    ended = ended_;
    return out;
}

} // namespace andon
