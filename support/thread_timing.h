#pragma once
// Thread priority and system timer resolution for the worker threads.
// Both are requests: where the platform refuses, the caller carries on.

namespace andon {

enum class ThreadPriority {
    Highest,      // the engine loop
    TimeCritical, // the polling loop, above the engine
};

// Raises the calling thread's priority as far as the platform permits.
// Returns false when the platform refused; nothing else changes then.
bool raiseThreadPriority(ThreadPriority p);

// CPU time the calling thread has used, in seconds (0 where unknown).
double currentThreadCpuSeconds();

// The finest system timer period in milliseconds (1 where the platform has no
// such query or the query fails).
unsigned finestTimerPeriodMs();

// Raises the system timer resolution for its lifetime (Windows); nothing on
// platforms whose sleeps are already fine-grained.
class TimerResolutionScope {
public:
    explicit TimerResolutionScope(unsigned periodMs);
    ~TimerResolutionScope();
    TimerResolutionScope(const TimerResolutionScope&) = delete;
    TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;

private:
    // Used on Windows only.
    [[maybe_unused]] unsigned period_ = 0;
    [[maybe_unused]] bool raised_ = false;
};

} // namespace andon
