/*
 * Plays the concentrator's side of the line. onBytes turns each 0xAA request into a call to
 * answer, which builds a frame from the current inputs with a fresh key from rng_, corrupts it
 * when the count is due, and writes it whole or in two parts. command parses the text commands
 * that change this state. m_ guards the emulator state and lineMutex_ keeps whole frames together
 * on the line. Both writers release m_ before taking lineMutex_, so commands that write nothing
 * are not held up by a slow write. EmulatorRunner runs one emulator on a pseudo-terminal from a
 * reader thread of its own.
 */
#include "tools/concentrator_emulator.h"

#include <sstream>
#include <thread>
#include <vector>

#include "tools/concentrator_frame.h"
#include "tools/emulator_commands.h"

namespace andon {

// The seed makes the sequence of scrambling keys repeatable.
ConcentratorEmulator::ConcentratorEmulator(uint32_t seed) : rng_(seed) {}

const char* ConcentratorEmulator::commandHelp()
{
    return "commands (command line, script file and stdin):\n"
           "  set N 0|1        input N (1..64) off or on\n"
           "  inputs HEX       all 64 inputs at once, bit 0 = input 1\n"
           "  virt HEX         the 16 virtual inputs, bit 0 = virtual 112\n"
           "  clear            all inputs off\n"
           "  corrupt N        every N-th answer with a wrong checksum (0 = never)\n"
           "  silence on|off   stop or resume answering\n"
           "  silence SECONDS  answer nothing for that long\n"
           "  split on|off     write each answer in two parts, a few ms apart\n"
           "  burst K          write K frames at once, unasked\n"
           "  stats            print: stats requests=R answered=A corrupted=C silenced=S burst=B\n"
           "  line             print the settings the board opened the line with, e.g.\n"
           "                   line 9600 8N1 flow=none (pseudo-terminal only; it always\n"
           "                   shows 8 data bits and no parity, whatever the board asked)\n"
           "  quit\n";
}

bool ConcentratorEmulator::quitRequested() const
{
    // The getters lock because answers can come from EmulatorRunner's reader thread while commands
    // come from another thread.
    std::lock_guard<std::mutex> lk(m_);
    return quit_;
}

uint64_t ConcentratorEmulator::inputs() const
{
    std::lock_guard<std::mutex> lk(m_);
    return inputs_;
}

EmulatorStats ConcentratorEmulator::stats() const
{
    std::lock_guard<std::mutex> lk(m_);
    return stats_;
}

std::string ConcentratorEmulator::statsLine() const
{
    // stats copies under the lock, and the formatting happens without it.
    const EmulatorStats s = stats();
    std::ostringstream o;
    o << "stats requests=" << s.requests << " answered=" << s.answered << " corrupted=" << s.corrupted
      << " silenced=" << s.silenced << " burst=" << s.burst;
    return o.str();
}

void ConcentratorEmulator::onBytes(const uint8_t* data, int n, EmulatorLine& link)
{
    // Each 0xAA byte gets its own answer, so two requests in one read give two frames. All other
    // bytes are ignored.
    for (int i = 0; i < n; ++i)
        if (data[i] == 0xAA)
            answer(link, std::chrono::steady_clock::now());
}

void ConcentratorEmulator::answer(EmulatorLine& link, TimePoint now)
{
    std::unique_lock<std::mutex> lk(m_);
    // Every request is counted, so requests = answered + silenced.
    ++stats_.requests;
    // A timed silence ends on its own once now passes silentUntil_. "silence on" sets silentUntil_
    // to max, so that silence lasts until "silence off".
    if (silent_ && now < silentUntil_) {
        ++stats_.silenced;
        return;
    }
    silent_ = false;
    // The low byte of the generator output is the key, a new one for each answer.
    const uint8_t key = static_cast<uint8_t>(rng_() & 0xFF);
    ConcentratorFrame f = buildFrame(inputs_, virt_, key);
    ++frameNo_;
    // frameNo_ counts answers since the last corrupt command, e.g. "corrupt 3" spoils the 3rd,
    // 6th, 9th answer and so on.
    if (corruptEvery_ > 0 && frameNo_ % corruptEvery_ == 0) {
        // Byte 15 is the checksum, so flipping one of its bits makes the check fail while the
        // inputs stay right.
        f[15] ^= 0x01;
        ++stats_.corrupted;
    }
    ++stats_.answered;
    // split_ is copied while m_ is held, because the lock is dropped before the write.
    const bool split = split_;
    lk.unlock();

    if (onFrameSent)
        onFrameSent(std::chrono::steady_clock::now());
    // One frame at a time on the line: a burst must not land between the two
    // halves of a split answer (a real device never mixes two frames).
    std::lock_guard<std::mutex> line(lineMutex_);
    if (split) {
        // 7 + 9 = 16 bytes, the whole frame.
        link.write(f.data(), 7);
        // Long enough for the board to see two arrivals.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        link.write(f.data() + 7, 9);
    } else {
        link.write(f.data(), static_cast<int>(f.size()));
    }
}

std::string ConcentratorEmulator::command(const std::string& line, EmulatorLine* link)
{
    const std::vector<std::string> w = commandWords(line);
    // A blank line or one starting with '#' gives an empty reply.
    if (w.empty() || w[0][0] == '#')
        return {};
    const std::string& c = w[0];
    auto ok = [&] { return okReply(w); };

    // stats and line are handled before m_ is taken: statsLine locks m_ itself, and std::mutex is
    // not recursive.
    if (c == "stats" && w.size() == 1)
        return statsLine();
    if (c == "line" && w.size() == 1) {
        const std::string s = link ? link->settings() : std::string();
        return s.empty() ? "error line settings are seen only on a pseudo-terminal" : "line " + s;
    }

    std::unique_lock<std::mutex> lk(m_);
    // inputCommand gets the first try at every command except clear; a reply from it ends the
    // command. clear is kept from it so it reaches the case below, which also resets virt_.
    if (c != "clear") {
        if (std::optional<std::string> reply = inputCommand(w, inputs_))
            return *reply;
    }
    if (c == "virt" && w.size() == 2) {
        uint64_t v;
        if (!parseHex(w[1], v) || v > 0xFFFF)
            return "error virt HEX (16 bits)";
        virt_ = static_cast<uint16_t>(v);
        return ok();
    }
    if (c == "clear" && w.size() == 1) {
        inputs_ = 0;
        virt_ = 0; // the concentrator's virtual inputs too
        return ok();
    }
    if (c == "corrupt" && w.size() == 2) {
        // n stays -1 when stoi throws, so text that is not a number gets the same error as a
        // negative number.
        int n = -1;
        try {
            n = std::stoi(w[1]);
        } catch (...) {
        }
        if (n < 0)
            return "error corrupt N, N >= 0";
        corruptEvery_ = n;
        // The count starts over, so the first spoiled answer is the N-th one after this command.
        frameNo_ = 0;
        return ok();
    }
    if (c == "silence" && w.size() == 2) {
        bool on;
        // on|off is tried first; the word is read as seconds only when it is neither.
        if (parseOnOff(w[1], on)) {
            silent_ = on;
            silentUntil_ = TimePoint::max();
            return ok();
        }
        double s = -1;
        if (!parseSeconds(w[1], s))
            return "error silence on|off|SECONDS";
        silent_ = true;
        // For example, "silence 10" refuses answers for the 10 seconds from now.
        silentUntil_ =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
        return ok();
    }
    if (c == "split" && w.size() == 2) {
        bool on;
        if (!parseOnOff(w[1], on))
            return "error split on|off";
        split_ = on;
        return ok();
    }
    if (c == "burst" && w.size() == 2) {
        int k = 0;
        try {
            k = std::stoi(w[1]);
        } catch (...) {
        }
        // The command is also refused when there is no line to write to.
        if (k < 1 || k > 100000 || !link)
            return "error burst K, K = 1..100000";
        std::vector<uint8_t> bytes;
        // 16 bytes per frame. All frames are built under m_ and written in one call, so they
        // arrive back to back.
        bytes.reserve(static_cast<std::size_t>(k) * 16);
        for (int i = 0; i < k; ++i) {
            const ConcentratorFrame f = buildFrame(inputs_, virt_, static_cast<uint8_t>(rng_() & 0xFF));
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        stats_.burst += k;
        lk.unlock();
        // Taking lineMutex_ keeps the burst from landing between the two halves of a split answer.
        std::lock_guard<std::mutex> lineLock(lineMutex_);
        link->write(bytes.data(), static_cast<int>(bytes.size()));
        return ok();
    }
    if (c == "quit" && w.size() == 1) {
        quit_ = true;
        return ok();
    }
    // This is also reached when a known command has the wrong number of words, e.g. "corrupt"
    // alone.
    return "error unknown command: " + line;
}

#if !defined(_WIN32)
EmulatorRunner::EmulatorRunner(uint32_t seed) : link_(openPtyLine()), emu_(seed)
{
    // When the pseudo-terminal failed to open, no thread starts and ok() stays false.
    if (!ok())
        return;
    // The 20 ms read timeout lets the loop see stop_ soon after the destructor sets it. The loop
    // also ends when the line is gone.
    reader_ = std::thread([this] {
        uint8_t buf[256];
        while (!stop_.load()) {
            const int n = link_->read(buf, sizeof buf, 20);
            if (n < 0)
                break;
            if (n > 0)
                emu_.onBytes(buf, n, *link_);
        }
    });
}

EmulatorRunner::~EmulatorRunner()
{
    // The thread has to be joined here, before link_ and emu_ are destroyed, because it uses both.
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
}
#endif

} // namespace andon
