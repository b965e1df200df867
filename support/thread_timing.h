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

// Lowers the calling thread's priority below the ordinary (the display's),
// for work that may wait: a Windows priority below normal, a higher nice
// value on Linux. (Qt's low thread priority changes nothing on Linux under
// the ordinary scheduler.) Returns false when the platform refused.
bool lowerThreadPriority();

// Names the calling thread for the system's tools (ps, top, /proc); at most
// 15 characters are kept.
void nameThisThread(const char* name);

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
