#include "thread_timing.h"

#if defined(_WIN32)
#include <windows.h>
#include <mmsystem.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace andon {

bool raiseThreadPriority(ThreadPriority p)
{
#if defined(_WIN32)
    const int prio = p == ThreadPriority::TimeCritical ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_HIGHEST;
    return SetThreadPriority(GetCurrentThread(), prio) != 0;
#else
    // A low real-time priority puts the thread above every ordinary thread;
    // the polling loop one step above the engine. Without the privilege, try a
    // lower nice value for this thread; without that either, stay as we are.
    const int base = sched_get_priority_min(SCHED_FIFO);
    sched_param sp{};
    sp.sched_priority = base + (p == ThreadPriority::TimeCritical ? 2 : 1);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0)
        return true;
#if defined(__linux__)
    const int nice = p == ThreadPriority::TimeCritical ? -15 : -10;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
#else
    return false;
#endif
#endif
}

unsigned finestTimerPeriodMs()
{
#if defined(_WIN32)
    TIMECAPS tc{};
    if (timeGetDevCaps(&tc, sizeof tc) == MMSYSERR_NOERROR && tc.wPeriodMin > 0)
        return tc.wPeriodMin;
#endif
    return 1;
}

TimerResolutionScope::TimerResolutionScope(unsigned periodMs) : period_(periodMs)
{
#if defined(_WIN32)
    raised_ = timeBeginPeriod(period_) == TIMERR_NOERROR;
#endif
}

TimerResolutionScope::~TimerResolutionScope()
{
#if defined(_WIN32)
    if (raised_)
        timeEndPeriod(period_);
#endif
}

} // namespace andon
