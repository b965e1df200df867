/*
 * Starts, paces and stops the engine and polling threads. Both threads block in waitForStart until
 * start() opens the gate. stop() sets stop_ under the gate mutex and notifies both condition
 * variables, so any wait ends at once, and then joins both threads. The engine thread runs passes
 * under the records lock and calls the change listener outside it; the polling thread sends
 * requests without that lock.
 */
#include "engine/engine_runner.h"

#include "support/clock.h"
#include "support/thread_timing.h"

#include <cmath>

namespace andon {

EngineRunner::EngineRunner(ProductionEngine& engine, std::mutex& recordsMutex)
    : engine_(engine), recordsMutex_(recordsMutex)
{
}

EngineRunner::~EngineRunner() { stop(); }

void EngineRunner::start()
{
    // A second start() does nothing; started_ is only touched on the owner's thread.
    if (started_)
        return;
    started_ = true;
    engineThread_ = std::thread(&EngineRunner::engineLoop, this);
    pollThread_ = std::thread(&EngineRunner::pollingLoop, this);
    {
        std::lock_guard<std::mutex> lk(gateMutex_);
        gateOpen_ = true;
    }
    gate_.notify_all();
}

void EngineRunner::wake()
{
    {
        std::lock_guard<std::mutex> lk(wakeMutex_);
        wakeRequested_ = true;
    }
    wakeCv_.notify_one();
}

void EngineRunner::stop()
{
    {
        std::lock_guard<std::mutex> lk(gateMutex_);
        // Setting stop_ while holding the gate mutex means a thread between checking its wait
        // predicate and sleeping cannot miss the notify that follows.
        stop_.store(true);
    }
    gate_.notify_all();
    // Ends the engine thread's wait in the waking loop.
    wake();
    if (engineThread_.joinable())
        engineThread_.join();
    if (pollThread_.joinable())
        pollThread_.join();
}

bool EngineRunner::waitForStart()
{
    std::unique_lock<std::mutex> lk(gateMutex_);
    gate_.wait(lk, [this] { return gateOpen_ || stop_.load(); });
    return !stop_.load();
}

bool EngineRunner::sleepUnlessStopped(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lk(gateMutex_);
    return gate_.wait_for(lk, duration, [this] { return stop_.load(); });
}

void EngineRunner::engineLoop()
{
    raiseThreadPriority(ThreadPriority::Highest);
    // A stop that came before the gate opened: the thread records its CPU time and ends without a
    // pass.
    if (!waitForStart()) {
        engineCpu_.store(currentThreadCpuSeconds());
        return;
    }
    const unsigned period = finestTimerPeriodMs();
    bool settling = true;
    // The baseline is read before the first pass, so the listener fires only for changes that
    // passes make.
    uint64_t shownChanges = 0;
    {
        RecordsLock lock(recordsMutex_);
        shownChanges = engine_.shownChanges(lock);
    }
    while (!stop_.load(std::memory_order_relaxed)) {
        {
            TimerResolutionScope fine(period);
            if (loopMode_ == LoopMode::EveryMillisecond || settling) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                // Asleep until an input or a confirmation wakes us, or the
                // clock's next whole second (a little after, to be past it).
                const int64_t msIntoSecond = std::llround(currentTime() * 86400000.0) % 1000;
                // currentTime() is in days, so times 86 400 000 gives milliseconds. At 12.345 s
                // past a minute, msIntoSecond is 345 and the wait is 1000 - 345 + 1 = 656 ms.
                const auto untilSecond = std::chrono::milliseconds(1000 - msIntoSecond + 1);
                std::unique_lock<std::mutex> lk(wakeMutex_);
                wakeCv_.wait_for(lk, untilSecond, [this] { return wakeRequested_ || stop_.load(); });
                // A wake that arrives during a pass leaves the flag set, so the next wait returns
                // at once instead of being lost.
                wakeRequested_ = false;
            }
        }
        if (stop_.load(std::memory_order_relaxed))
            break;
        bool changed = false;
        {
            RecordsLock lock(recordsMutex_);
            engine_.pass(lock);
            // While the engine reports settling, the next sleep is a 1 ms step even in the waking
            // loop.
            settling = engine_.settling(lock);
            const uint64_t changes = engine_.shownChanges(lock);
            // The listener fires only when this pass changed the count.
            changed = changes != shownChanges;
            shownChanges = changes;
        }
        lastPassMs_.store(monotonicMs(), std::memory_order_relaxed);
        if (changed && changeListener_)
            changeListener_();
    }
    engineCpu_.store(currentThreadCpuSeconds());
}

void EngineRunner::pollingLoop()
{
    raiseThreadPriority(ThreadPriority::TimeCritical);
    if (!waitForStart()) {
        pollCpu_.store(currentThreadCpuSeconds());
        return;
    }
    const unsigned period = finestTimerPeriodMs();
    for (;;) {
        TimerResolutionScope fine(period);
        // A stop request ends either sleep at once.
        if (sleepUnlessStopped(kPollPeriod))
            break;
        // The 4 ms pause follows only a request that went out, which gives about 104 ms per
        // request; with the port closed the rhythm is just 100 ms.
        if (pollOnce() && sleepUnlessStopped(kRequestPause))
            break;
    }
    pollCpu_.store(currentThreadCpuSeconds());
}

bool EngineRunner::pollOnce()
{
    // Not under the records lock: the request only hands a write to the
    // serial thread.
    const bool sent = engine_.pollsConcentrator() && pollRequest_ && pollRequest_();
    // The cycle ticks are raised on every polling step, whether or not a request was sent.
    engine_.pollTick();
    return sent;
}

} // namespace andon
