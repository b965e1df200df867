#pragma once
// The production engine: input conditioning, status and andon proposals and
// their confirmation, counting, time accounting and hourly bars.
//
// Threads: the engine thread runs pass() about once a millisecond and holds
// the records lock for each pass; the polling thread raises the cycle ticks
// (atomic) and calls the request hook without the lock. Every other step
// takes a `const RecordsLock&`: the caller holds the lock.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "event_log.h"
#include "input_image.h"
#include "live_state.h"
#include "records_lock.h"

namespace andon {

// One pending status or andon change of a station.
struct PendingChange {
    bool pending = false;
    int32_t code = 0;       // the proposed status or andon code
    uint8_t ticksLeft = 0;  // confirmation ticks left
    bool inputA = false;    // input A at the time of the proposal
    bool inputB = false;    // input B at the time of the proposal
};

class ProductionEngine {
public:
    static constexpr int64_t kNoReading = std::numeric_limits<int64_t>::min();

    ProductionEngine(BoardState& state, std::mutex& mutex, EventLog& events, const InputImage& image);
    ~ProductionEngine();
    ProductionEngine(const ProductionEngine&) = delete;
    ProductionEngine& operator=(const ProductionEngine&) = delete;

    // Where inputs come from: 0 the simulator, 1..4 concentrator modules.
    void setInputModules(uint8_t modules) { modules_.store(modules, std::memory_order_relaxed); }
    uint8_t inputModules() const { return modules_.load(std::memory_order_relaxed); }
    // Called by the polling thread after each 100 ms sleep when a concentrator
    // is configured; wired to the serial link's request.
    void setPollRequest(std::function<void()> request);

    // How the engine thread paces its passes. EveryMillisecond is the classic
    // loop; WhenNeeded sleeps while nothing can change and wakes for a new
    // input, the next whole second, a confirmation, and in 1 ms steps while
    // anything is settling. Both give the same records. Set before start().
    enum class LoopMode { EveryMillisecond, WhenNeeded };
    void setLoopMode(LoopMode mode) { loopMode_ = mode; }
    LoopMode loopMode() const { return loopMode_; }

    void start(); // the engine and polling threads; once
    void stop();  // stops and joins both; they are never started again
    // Any thread: something the next pass must see has changed (an input,
    // a confirmation). Cheap; does nothing in the classic loop.
    void wake();

    // After a pass: inputs are still being debounced, or the per-second step
    // has just run (delays and blocking end in the pass after it), so the next
    // pass is due in 1 ms. Otherwise nothing changes before the next input,
    // second or confirmation.
    bool settling(const RecordsLock&) const { return settling_; }

    // CPU seconds the engine and polling threads have used (measured by each
    // thread; complete once stop() has returned).
    double engineThreadCpuSeconds() const { return engineCpu_.load(); }
    double pollThreadCpuSeconds() const { return pollCpu_.load(); }
    // The monotonic reading (monotonicMs()) after the engine thread's latest
    // pass; kNoReading before the first. Even an idle engine passes at every
    // whole second, so a reading much older than that means it is stuck.
    int64_t lastPassMs() const { return lastPassMs_.load(std::memory_order_relaxed); }

    // ---- steps, each callable from a test with the clock set ----------------
    void pass(const RecordsLock&);           // one engine loop pass without its sleep
    void confirmPending(const RecordsLock&); // the 500 ms confirmation tick
    void pollTick();                         // polling cycle after its sleep

    void readInputs(const RecordsLock&);
    void debounce(const RecordsLock&);
    void stampWorkEnd(const RecordsLock&);
    void detectCycles(const RecordsLock&);
    void proposeStatusAndAndon(const RecordsLock&);
    void accountSecond(const RecordsLock&);
    void onCycleStart(const RecordsLock&, int station);
    void onCycleEnd(const RecordsLock&, int station);
    void resetCounterSet(const RecordsLock&, int station, CounterSet set);
    void closeHourBar(const RecordsLock&, int station);
    // Products counted since the last call, and clears them in the same step.
    int32_t takePartsSinceRateUpdate(const RecordsLock&, int station);

    // ---- state, read by tests (under the lock except cycleTicks) ------------
    const PerInput<bool>& rawInputs() const { return rawInputs_; }
    const PerStation<bool>& cycleInputOn() const { return cycleInputOn_; }
    const PerStation<PendingChange>& pendingStatus() const { return pendingStatus_; }
    // The last proposed codes; a test that starts from a settled state sets them.
    PerStation<int32_t>& lastProposedStatus() { return lastProposedStatus_; }
    PerStation<int32_t>& lastProposedAndon() { return lastProposedAndon_; }
    int32_t partsSinceRateUpdate(int station) const { return partsSinceRate_[static_cast<size_t>(station)]; }
    // 100 ms ticks since the station's last cycle, raised by the polling thread.
    std::atomic<int32_t>& cycleTicks(int station) { return cycleTicks_[static_cast<size_t>(station)]; }

private:
    static PerStation<int64_t> filled(int64_t v)
    {
        PerStation<int64_t> a;
        a.fill(v);
        return a;
    }
    bool input(unsigned nr) const { return isInputNumber(nr) && rawInputs_[nr]; }
    void onNewSecond(const RecordsLock&, double now);
    bool debouncing() const;
    void onInputRise(const RecordsLock&, int input, double now);
    void onPageButton(int station);
    void updateCycleTime(int station, int32_t ticks);
    void engineLoop();
    void pollingLoop();
    bool waitForStart();

    BoardState& state_;
    std::mutex& mutex_;
    EventLog& events_;
    const InputImage& image_;
    std::atomic<uint8_t> modules_{0};

    // Conditioning, per station unless said otherwise.
    PerInput<bool> rawInputs_{};
    PerStation<bool> cycleInputOn_{};     // main input, inverted as configured
    PerStation<int32_t> offDelayLeft_{};  // seconds
    PerStation<bool> delayedInput_{};     // main input held by its off-delay
    PerStation<int32_t> debouncePasses_{};
    PerInput<int32_t> inputDebouncePasses_{};
    PerStation<int32_t> secondsOn_{};     // seconds the debounced input has been on, for the on-delay
    PerStation<int32_t> blockSecondsLeft_{};
    double lastSecondTime_ = 0.0;

    PerStation<PendingChange> pendingStatus_{};
    PerStation<PendingChange> pendingAndon_{};
    PerStation<int32_t> lastProposedStatus_{};
    PerStation<int32_t> lastProposedAndon_{};

    // Counting.
    PerStation<bool> working_{};          // the work flag of the time accounting
    PerStation<bool> wasWorking_{};
    PerStation<int32_t> taktSecondsLeft_{};
    PerStation<std::atomic<int32_t>> cycleTicks_{};
    PerStation<std::array<int32_t, 3>> recentCycleTicks_{};
    PerStation<int32_t> partsSinceRate_{};
    // Monotonic readings of this run's stamps (kNoReading: the stamp is older).
    PerStation<int64_t> lastCycleMono_ = filled(kNoReading);
    PerStation<int64_t> workEndMono_ = filled(kNoReading);

    std::function<void()> pollRequest_;
    std::mutex hookMutex_;

    LoopMode loopMode_ = LoopMode::WhenNeeded;
    bool settling_ = true; // under the records lock
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool wakeRequested_ = false; // under wakeMutex_
    std::atomic<double> engineCpu_{0.0};
    std::atomic<int64_t> lastPassMs_{kNoReading};
    std::atomic<double> pollCpu_{0.0};

    std::thread engineThread_;
    std::thread pollThread_;
    bool started_ = false;  // owner's thread only
    std::mutex gateMutex_;  // start gate and the polling sleep
    std::condition_variable gate_;
    bool gateOpen_ = false;
    std::atomic<bool> stop_{false};
};

} // namespace andon
