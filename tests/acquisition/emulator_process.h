#pragma once
// The concentrator emulator as a child process with pipes on its stdin and
// stdout, for the end-to-end tests of the serial link.
#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace andon_test {

inline constexpr auto kDeadline =
    std::chrono::seconds(10); // generous for sanitizer builds; met in milliseconds normally

// The emulator as a child process with pipes on its stdin and stdout. Plain
// fork and exec: the race checker follows them, unlike a child that shares
// the parent's memory until exec.
class EmulatorProcess {
public:
    bool start(const std::vector<std::string>& args)
    {
        ::signal(SIGPIPE, SIG_IGN); // an emulator that has gone must not end the test
        buf_.clear();               // nothing left over from an earlier run
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return false;
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2); // its hints for people
            ::close(in[1]);
            ::close(out[0]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        return pid_ > 0;
    }
    // Starts it and reads its first line; the device it offers, or "".
    std::string startDevice(const std::vector<std::string>& args)
    {
        if (!start(args))
            return {};
        const std::string first = readLine();
        return first.rfind("device: ", 0) == 0 ? first.substr(8) : std::string();
    }
    bool running() const { return pid_ > 0; }
    void write(const std::string& s) { (void)!::write(toChild_, s.data(), s.size()); }
    // One line of its output, or "" when none came before the deadline.
    std::string readLine()
    {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{fromChild_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return {};
            char b[256];
            const ssize_t n = ::read(fromChild_, b, sizeof b);
            if (n <= 0)
                return {};
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Closing its input ends it; a kill if it does not.
    void stop(bool kill = false)
    {
        if (pid_ <= 0)
            return;
        if (toChild_ >= 0)
            ::close(toChild_);
        toChild_ = -1;
        if (kill)
            ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(fromChild_);
        pid_ = -1;
    }
    ~EmulatorProcess() { stop(true); }

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string buf_;
};

} // namespace andon_test
