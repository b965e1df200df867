#include "clock.h"

#include <chrono>
#include <ctime>

namespace andon {

namespace {
constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 in days since 1899-12-30
constexpr double kMsPerDay = 86400000.0;

const SystemClock& systemClock()
{
    static const SystemClock c;
    return c;
}

std::atomic<const Clock*> g_clock{nullptr};

// Offset of local time from UTC for one UTC second; recomputed only when the
// second changes so that the engine's 1 ms loop stays cheap.
struct OffsetCache {
    std::atomic<long long> second{-1};
    std::atomic<long long> offsetMs{0};
};
OffsetCache g_offset;

long long localOffsetMs(long long utcSecond)
{
    if (g_offset.second.load(std::memory_order_acquire) == utcSecond)
        return g_offset.offsetMs.load(std::memory_order_relaxed);
    std::time_t t = static_cast<std::time_t>(utcSecond);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // Local wall time re-read as if it were UTC gives the offset.
    std::tm copy = local;
#if defined(_WIN32)
    long long asUtc = _mkgmtime(&copy);
#else
    long long asUtc = timegm(&copy);
#endif
    long long off = (asUtc - utcSecond) * 1000;
    g_offset.offsetMs.store(off, std::memory_order_relaxed);
    g_offset.second.store(utcSecond, std::memory_order_release);
    return off;
}
} // namespace

double SystemClock::now() const
{
    using namespace std::chrono;
    long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    long long sec = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    long long local = ms + localOffsetMs(sec);
    return kUnixEpochDays + static_cast<double>(local) / kMsPerDay;
}

void ManualClock::advanceSeconds(double s)
{
    // Whole milliseconds keep repeated steps free of drift in the seconds field.
    double cur = t_.load(std::memory_order_acquire);
    long long ms = static_cast<long long>(cur * kMsPerDay + (cur >= 0 ? 0.5 : -0.5));
    long long step = static_cast<long long>(s * 1000.0 + (s >= 0 ? 0.5 : -0.5));
    t_.store(static_cast<double>(ms + step) / kMsPerDay, std::memory_order_release);
}

void setClock(const Clock* c) { g_clock.store(c, std::memory_order_release); }

const Clock& currentClock()
{
    const Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

double currentTime() { return currentClock().now(); }

} // namespace andon
