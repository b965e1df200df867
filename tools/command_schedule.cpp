/*
 * Keeps two lists of timed commands, one-off ones from addOnce and script lines from addScript,
 * and hands them out in time order through takeDue. addScript also takes the single repeat period.
 * finish sorts both lists stably by time and checks that each script line lies before the repeat.
 * takeDue calls finish itself when a command was added since the last sort, then walks both lists
 * with the cursors nextOnce_ and nextScript_, shifting script times by roundStart_ so that the
 * script starts over every repeat_ seconds.
 */
#include "tools/command_schedule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace andon {

namespace {
void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

std::string trimmed(const std::string& s)
{
    // Strips spaces, tabs and carriage returns at both ends, so a script with CRLF endings still
    // parses. A line of only those gives an empty string, which addScript skips.
    const auto from = s.find_first_not_of(" \t\r");
    if (from == std::string::npos)
        return {};
    return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

std::string formatSeconds(double s)
{
    std::ostringstream o;
    // Default stream formatting for the error messages, e.g. 30 prints as "30" and 2.5 as "2.5".
    o << s;
    return o.str();
}
} // namespace

void CommandSchedule::addOnce(double at, std::string command)
{
    once_.push_back({at, std::move(command)});
    // A command added after finish leaves once_ unsorted, so takeDue must sort again.
    finished_ = false;
}

bool CommandSchedule::addScript(std::istream& in, std::string* error)
{
    finished_ = false;
    for (std::string line; std::getline(in, line);) {
        // Everything from '#' on is dropped, so "12 set 3 1 # note" keeps "set 3 1".
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream ls(line);
        double at;
        // A line whose first word is not a number is skipped without an error; this includes blank
        // lines and comment lines.
        if (!(ls >> at))
            continue;
        std::string rest;
        std::getline(ls, rest);
        rest = trimmed(rest);
        if (rest.empty())
            continue;
        std::istringstream words(rest);
        std::string first, second;
        words >> first >> second;
        // Only a bare "repeat" sets the period; "repeat 5" is kept as an ordinary command.
        if (first == "repeat" && second.empty()) {
            if (repeat_ > 0) {
                setError(error, "a second repeat line (at " + formatSeconds(at) + " s)");
                return false;
            }
            if (!(at > 0)) {
                setError(error, "repeat needs a time above zero");
                return false;
            }
            repeat_ = at;
            continue;
        }
        script_.push_back({at, rest});
    }
    return true;
}

bool CommandSchedule::finish(std::string* error)
{
    const auto byTime = [](const Timed& a, const Timed& b) { return a.at < b.at; };
    // The stable sort keeps commands of equal time in the order they were added, e.g. two script
    // lines at 5 s run in file order.
    std::stable_sort(once_.begin(), once_.end(), byTime);
    std::stable_sort(script_.begin(), script_.end(), byTime);
    finished_ = true;
    // script_ is sorted, so checking its last entry covers every line. A line at exactly the
    // repeat time fails, because takeDue treats lines at or after repeat_ as the end of the round.
    if (repeat_ > 0 && !script_.empty() && script_.back().at >= repeat_) {
        setError(error, "the script line at " + formatSeconds(script_.back().at) +
                            " s does not lie before its repeat at " + formatSeconds(repeat_) + " s");
        return false;
    }
    return true;
}

std::vector<std::string> CommandSchedule::takeDue(double elapsed)
{
    if (!finished_)
        finish();
    constexpr double kNever = std::numeric_limits<double>::infinity();
    std::vector<std::string> due;
    for (;;) {
        // The round is done once every script line before repeat_ has been handed out.
        const bool roundDone = nextScript_ >= script_.size() || script_[nextScript_].at >= repeat_;
        if (repeat_ > 0 && !script_.empty() && roundDone && elapsed >= roundStart_ + repeat_) {
            // The round is over: on to the newest round that has begun.
            roundStart_ += std::floor((elapsed - roundStart_) / repeat_) * repeat_;
            // Example: repeat 300, roundStart_ 0, elapsed 950 after a stall. The rest of round 0
            // is handed out first, then roundStart_ moves by floor(950/300)*300 = 900, so the
            // rounds at 300 and 600 are skipped.
            nextScript_ = 0;
        }
        const double onceAt = nextOnce_ < once_.size() ? once_[nextOnce_].at : kNever;
        const double scriptAt = nextScript_ < script_.size() ? roundStart_ + script_[nextScript_].at : kNever;
        // onceAt <= scriptAt puts a one-off command before a script line of the same time. kNever
        // keeps an exhausted list from ever winning.
        if (onceAt <= elapsed && onceAt <= scriptAt) {
            due.push_back(once_[nextOnce_++].command);
        } else if (scriptAt <= elapsed) {
            due.push_back(script_[nextScript_++].command);
        } else {
            break;
        }
    }
    return due;
}

} // namespace andon
