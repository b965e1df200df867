#pragma once
// A stand-in for Modbus TCP remote I/O: a Qt Modbus server in a thread of its
// own that reports 64 inputs as discrete inputs and coils (input n at bit
// address + n - 1) and as holding registers (16 inputs each from register
// `address`, bit 0 the first), and misbehaves on command: answers dropped or
// delayed, exception answers, answers with too few bits, connections closed.
// Used to commission a board without hardware, by the tests, the benchmark
// and the demo.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace andon {

struct ModbusEmulatorStats {
    int64_t requests = 0;   // requests for our unit that were answered or refused
    int64_t answered = 0;   // answers with data
    int64_t exceptions = 0; // exception answers
    int64_t shortAnswers = 0;
    int64_t closed = 0; // connections closed by "close"
};

class ModbusServerWorker;

class ModbusEmulator {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Listens on `listen`:`port` (0: a free port the system picks) as unit
    // `unit`, with the inputs from `address`. Check ok().
    explicit ModbusEmulator(int port = 0, int unit = 1, int address = 0, const std::string& listen = "127.0.0.1");
    ~ModbusEmulator();
    ModbusEmulator(const ModbusEmulator&) = delete;
    ModbusEmulator& operator=(const ModbusEmulator&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }

    // One command (see commandHelp()), any thread; the reply line: "ok
    // <command>", "error <why>" or the stats line for "stats".
    std::string command(const std::string& line);
    static const char* commandHelp();
    void set(int input, bool on) { command("set " + std::to_string(input) + (on ? " 1" : " 0")); }

    bool quitRequested() const { return quit_.load(); }
    ModbusEmulatorStats stats() const;
    std::string statsLine() const;

    // Called on the server's thread just before each answer with data is
    // handed to the connection (measurements). Set before any traffic.
    std::function<void(TimePoint sent)> onAnswerSent;

private:
    std::unique_ptr<ModbusServerWorker> worker_;
    std::unique_ptr<class LinkThread> thread_;
    int port_ = 0;
    std::atomic<bool> quit_{false};
};

} // namespace andon
