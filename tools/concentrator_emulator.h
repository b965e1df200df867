#pragma once
// A stand-in for the input concentrator: answers each request byte 0xAA with
// a frame for the inputs it has been told to set, with a fresh scrambling key
// each time, and can misbehave on command (bad checksums, silence, frames cut
// in two writes, bursts). Used to commission a board without hardware and by
// the end-to-end tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <atomic>
#include <thread>

namespace andon {

// The device side of the line.
class EmulatorLine {
public:
    virtual ~EmulatorLine() = default;
    // Waits up to timeoutMs; bytes read, 0 on timeout, -1 when the line is gone.
    virtual int read(uint8_t* buf, int size, int timeoutMs) = 0;
    virtual bool write(const uint8_t* data, int n) = 0;
    // What the board should open.
    virtual std::string path() const = 0;
    // The line settings the board left on this line, "9600 8N1 flow=none";
    // empty where they cannot be seen from this end (a serial device, whose
    // settings are the emulator's own).
    virtual std::string settings() const { return {}; }
};

#if !defined(_WIN32)
// A pseudo-terminal; the board opens its slave side. Empty path() = failed.
std::unique_ptr<EmulatorLine> openPtyLine();
#endif
// A serial device (a null-modem pair to the board), 9600 8N1.
std::unique_ptr<EmulatorLine> openSerialLine(const std::string& device);

struct EmulatorStats {
    int64_t requests = 0;  // 0xAA bytes received
    int64_t answered = 0;  // frames written in answer (bursts not included)
    int64_t corrupted = 0; // frames sent with a wrong checksum
    int64_t silenced = 0;  // requests left unanswered by a silence
    int64_t burst = 0;     // frames written by "burst"
};

class ConcentratorEmulator {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit ConcentratorEmulator(uint32_t seed);

    // Bytes received from the board; every 0xAA is a request.
    void onBytes(const uint8_t* data, int n, EmulatorLine& link);

    // One command (see commandHelp()); the reply line: "ok <command>",
    // "error <why>", the stats line for "stats" or "line SETTINGS" for "line".
    std::string command(const std::string& line, EmulatorLine* link);
    static const char* commandHelp();

    bool quitRequested() const;
    uint64_t inputs() const;
    EmulatorStats stats() const;
    std::string statsLine() const;

    // Called just before each answer frame is handed to the line, with the
    // time of that moment (measurements).
    std::function<void(TimePoint sent)> onFrameSent;

private:
    void answer(EmulatorLine& link, TimePoint now);

    mutable std::mutex m_;
    std::mutex lineMutex_; // whole frames on the line, split or burst
    uint64_t inputs_ = 0;
    uint16_t virt_ = 0;
    int corruptEvery_ = 0;
    int64_t frameNo_ = 0;
    bool split_ = false;
    bool silent_ = false;
    TimePoint silentUntil_{};
    bool quit_ = false;
    std::mt19937 rng_;
    EmulatorStats stats_;
};

#if !defined(_WIN32)
// An emulator answering on its own pseudo-terminal from a thread of its own,
// for tests and measurements inside one process.
class EmulatorRunner {
public:
    explicit EmulatorRunner(uint32_t seed = 1);
    ~EmulatorRunner();
    EmulatorRunner(const EmulatorRunner&) = delete;
    EmulatorRunner& operator=(const EmulatorRunner&) = delete;

    bool ok() const { return link_ && !link_->path().empty(); }
    std::string path() const { return ok() ? link_->path() : std::string(); }
    std::string command(const std::string& line) { return emu_.command(line, link_.get()); }
    void set(int input, bool on) { command("set " + std::to_string(input) + (on ? " 1" : " 0")); }
    EmulatorStats stats() const { return emu_.stats(); }

private:
    std::unique_ptr<EmulatorLine> link_;
    ConcentratorEmulator emu_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};
#endif

} // namespace andon
