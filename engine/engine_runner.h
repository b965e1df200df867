#pragma once
// Runs a ProductionEngine on two threads of its own:
// - the engine thread runs one pass at a time under the records lock, every
//   millisecond (the classic loop) or only when something can change (the
//   waking loop), and leaves a heartbeat after each pass;
// - the polling thread, every 100 ms, sends the concentrator its request
//   (which costs 4 ms of the rhythm) and raises the engine's cycle ticks.
// Both measure the CPU time they use. The owner starts and stops them; any
// thread may wake the engine thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/production_engine.h"

namespace andon {

class EngineRunner {
public:
    static constexpr int64_t kNoReading = ProductionEngine::kNoReading;
    // What a concentrator request adds to the polling rhythm: one request
    // about every 104 ms, as the concentrator has always been polled.
    static constexpr std::chrono::milliseconds kPollPeriod{100};
    static constexpr std::chrono::milliseconds kRequestPause{4};

    // `recordsMutex` guards the records the engine works on.
    EngineRunner(ProductionEngine& engine, std::mutex& recordsMutex);
    ~EngineRunner(); // stops
    EngineRunner(const EngineRunner&) = delete;
    EngineRunner& operator=(const EngineRunner&) = delete;

    // How the engine thread paces its passes. EveryMillisecond is the classic
    // loop; WhenNeeded sleeps while nothing can change and wakes for a new
    // input, the next whole second, a confirmation, and in 1 ms steps while
    // the engine is settling. Both give the same records. Set before start().
    enum class LoopMode { EveryMillisecond, WhenNeeded };
    void setLoopMode(LoopMode mode) { loopMode_ = mode; }
    LoopMode loopMode() const { return loopMode_; }

    // Sends one request to the concentrator when it can and says whether it
    // did (false: the port is closed). The polling thread calls it while the
    // inputs come from a concentrator, without the records lock. Set before
    // start().
    using PollRequest = std::function<bool()>;
    void setPollRequest(PollRequest request) { pollRequest_ = std::move(request); }

    // Called on the engine thread, without the records lock, after a pass
    // that raised the shown changes (ProductionEngine::shownChanges): the
    // owner announces them. It must return at once; the engine never waits
    // for drawing. Set before start().
    using ChangeListener = std::function<void()>;
    void setChangeListener(ChangeListener listener) { changeListener_ = std::move(listener); }

    void start(); // the engine and polling threads; once
    void stop();  // stops and joins both; they are never started again
    // Any thread: something the next pass must see has changed (an input,
    // a confirmation). Cheap; does nothing in the classic loop.
    void wake();

    // One polling step without its sleeps: the request, while the inputs come
    // from a concentrator, then the engine's cycle ticks. True when a request
    // went out.
    bool pollOnce();

    // CPU seconds the engine and polling threads have used (measured by each
    // thread; complete once stop() has returned).
    double engineThreadCpuSeconds() const { return engineCpu_.load(); }
    double pollThreadCpuSeconds() const { return pollCpu_.load(); }
    // The heartbeat: the monotonic reading (monotonicMs()) after the engine
    // thread's latest pass; kNoReading before the first. Even an idle engine
    // passes at every whole second, so a reading much older than that means
    // it is stuck.
    int64_t lastPassMs() const { return lastPassMs_.load(std::memory_order_relaxed); }

private:
    void engineLoop();
    void pollingLoop();
    bool waitForStart();
    // Sleeps for `duration` unless a stop comes first; true when stopped.
    bool sleepUnlessStopped(std::chrono::milliseconds duration);

    ProductionEngine& engine_;
    std::mutex& recordsMutex_;
    LoopMode loopMode_ = LoopMode::WhenNeeded;
    PollRequest pollRequest_;
    ChangeListener changeListener_;

    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool wakeRequested_ = false; // under wakeMutex_

    std::atomic<double> engineCpu_{0.0};
    std::atomic<double> pollCpu_{0.0};
    std::atomic<int64_t> lastPassMs_{kNoReading};

    std::thread engineThread_;
    std::thread pollThread_;
    bool started_ = false; // owner's thread only
    std::mutex gateMutex_; // the start gate and the polling sleeps
    std::condition_variable gate_;
    bool gateOpen_ = false; // under gateMutex_
    std::atomic<bool> stop_{false};
};

} // namespace andon
