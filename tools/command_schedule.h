#pragma once
// The emulator's timed commands: those its options give, each run once, and
// the lines of its scripts, "SECONDS COMMAND". A script line "SECONDS repeat"
// starts the script lines over at that second, for as long as the emulator
// runs, so that a few minutes of signals keep a demo going all day.
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace andon {

class CommandSchedule {
public:
    // A command to run once, `at` seconds after the start.
    void addOnce(double at, std::string command);
    // Reads script lines ('#' starts a comment, lines without a leading
    // number are skipped). false, with `error` set, for a second "repeat" line
    // or one at zero or less seconds.
    bool addScript(std::istream& in, std::string* error = nullptr);
    // Checks the whole schedule once every script is in: with a repeat, every
    // script line must lie before it. Sorts the commands by time, keeping the
    // given order among equal times.
    bool finish(std::string* error = nullptr);

    // 0: the script lines run once.
    double repeatSeconds() const { return repeat_; }

    // The commands due `elapsed` seconds after the start that have not been
    // handed out yet, in time order (a command of the options before a script
    // line of the same second). After a stall longer than a repeat, the rounds
    // missed entirely are skipped, not run in a rush.
    std::vector<std::string> takeDue(double elapsed);

private:
    struct Timed {
        double at;
        std::string command;
    };
    std::vector<Timed> once_;
    std::vector<Timed> script_;
    double repeat_ = 0;
    std::size_t nextOnce_ = 0;
    std::size_t nextScript_ = 0;
    double roundStart_ = 0;
    bool finished_ = false;
};

} // namespace andon
