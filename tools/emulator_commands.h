#pragma once
// What the two emulators (the concentrator's and the Modbus device's) share
// of their commands: the words of a command line, on/off, hex and seconds
// values, the input commands that set what the device reports, the --set
// list, and the commands read from standard input.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace andon {

class CommandSchedule;

std::vector<std::string> commandWords(const std::string& line);
// "ok" and the command's words, the reply to a command carried out.
std::string okReply(const std::vector<std::string>& words);
bool parseOnOff(const std::string& s, bool& v);
bool parseHex(const std::string& s, uint64_t& v);
bool parseSeconds(const std::string& s, double& v); // >= 0

// "set N 0|1", "inputs HEX", "clear" on the 64 inputs; the reply, or nothing
// when the words are no input command.
std::optional<std::string> inputCommand(const std::vector<std::string>& words, uint64_t& inputs);

// A --set list ("1,5,17-20") as "set N 1" commands at the start; false when
// it is not one.
bool addInputList(const std::string& list, CommandSchedule& out);

// The help lines of the options both emulators take the same way.
extern const char* const kCommonOptionsHelp;

// Reads a script file into `out`; false, with `error` set, when it cannot.
bool addScriptFile(const std::string& file, CommandSchedule& out, std::string& error);

// A reply line on standard output, whole, from any thread; nothing for an empty one.
void printReply(const std::string& line);

// Commands typed or piped in, read by a thread of their own and taken by the
// serving loop.
class StdinCommands {
public:
    void start(); // reading blocks; the thread is left behind when the program ends
    // The lines come so far; `ended` once standard input has ended.
    std::deque<std::string> take(bool& ended);

private:
    std::mutex m_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

} // namespace andon
