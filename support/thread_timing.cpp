/*
 * Thin per-platform wrappers: for each function the preprocessor picks Windows calls, POSIX calls
 * with Linux extras, or a plain failure. Each one reports refusal through its result and lets the
 * caller carry on. TimerResolutionScope pairs timeBeginPeriod with timeEndPeriod over its
 * lifetime.
 */
#include "support/thread_timing.h"

#if defined(_WIN32)
#include <windows.h>
#include <mmsystem.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#endif

namespace andon {

#if defined(__linux__)
namespace {
constexpr int kLowerNiceSteps = 5;
}
#endif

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
    // SCHED_FIFO priorities count up from the minimum, so the polling loop sits at min + 2 and the
    // engine at min + 1.
    sp.sched_priority = base + (p == ThreadPriority::TimeCritical ? 2 : 1);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0)
        return true;
#if defined(__linux__)
    // Lower nice means a larger CPU share: -15 for the polling loop, -10 for the engine.
    const int nice = p == ThreadPriority::TimeCritical ? -15 : -10;
    // On Linux, setpriority with a thread id from gettid changes that thread alone, not the whole
    // process.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0;
#else
    return false;
#endif
#endif
}

bool lowerThreadPriority()
{
#if defined(_WIN32)
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
#elif defined(__linux__)
    // Five steps: about a third of the ordinary share of a busy core.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    // getpriority may return -1 as a real nice value, so only errno tells a failure apart.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno != 0)
        return false;
    // 19 is the highest nice value; a thread at 16 goes to 19, not 21.
    return setpriority(PRIO_PROCESS, tid, std::min(now + kLowerNiceSteps, 19)) == 0;
#else
    return false;
#endif
}

void nameThisThread(const char* name)
{
#if defined(__linux__)
    // Linux thread names hold 15 characters and a terminating zero, so longer names are cut here
    // instead of being refused.
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
#else
    (void)name;
#endif
}

double currentThreadCpuSeconds()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    auto seconds = [](const FILETIME& f) {
        // FILETIME counts 100-nanosecond units, hence the division by 1e7.
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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
    // raised_ remembers success so the destructor ends only a period it began.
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
