#include "support/clock.h"

#include "support/date_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <chrono>
#include <cstdint>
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
// second changes so that the engine's 1 ms loop stays cheap. Second and
// offset share one word so that no reader sees one without the other.
constexpr uint64_t kNoEntry = ~uint64_t{0};
constexpr long long kOffsetBias = 1LL << 23; // offsets are far below a day
std::atomic<uint64_t> g_offset{kNoEntry};

uint64_t packOffset(long long utcSecond, long long offsetSeconds)
{
    return (static_cast<uint64_t>(utcSecond) << 24) | static_cast<uint64_t>(offsetSeconds + kOffsetBias);
}

long long computeOffsetSeconds(long long utcSecond)
{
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
    return asUtc - utcSecond;
}

long long localOffsetMs(long long utcSecond)
{
    const bool cacheable = utcSecond >= 0 && utcSecond < (1LL << 40);
    if (cacheable) {
        const uint64_t e = g_offset.load(std::memory_order_acquire);
        if (e != kNoEntry && (e >> 24) == static_cast<uint64_t>(utcSecond))
            return (static_cast<long long>(e & 0xFFFFFFu) - kOffsetBias) * 1000;
    }
    const long long off = computeOffsetSeconds(utcSecond);
    if (cacheable && off > -kOffsetBias && off < kOffsetBias)
        g_offset.store(packOffset(utcSecond, off), std::memory_order_release);
    return off * 1000;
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

int SystemClock::utcOffsetSeconds() const
{
    // From the UTC second itself, which names one pass of a repeated hour.
    using namespace std::chrono;
    const long long ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const long long sec = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    return static_cast<int>(localOffsetMs(sec) / 1000);
}

int64_t SystemClock::monotonicMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ManualClock::advanceSeconds(double s)
{
    // Whole milliseconds keep repeated steps free of drift in the seconds field.
    double cur = t_.load(std::memory_order_acquire);
    long long ms = static_cast<long long>(cur * kMsPerDay + (cur >= 0 ? 0.5 : -0.5));
    long long step = static_cast<long long>(s * 1000.0 + (s >= 0 ? 0.5 : -0.5));
    t_.store(static_cast<double>(ms + step) / kMsPerDay, std::memory_order_release);
    mono_.fetch_add(step, std::memory_order_acq_rel);
}

int Clock::utcOffsetSeconds() const { return zoneOffsetSeconds(now()); }

int ManualClock::utcOffsetSeconds() const
{
    const int pinned = offset_.load(std::memory_order_acquire);
    return pinned != kZoneOffset ? pinned : zoneOffsetSeconds(now());
}

int zoneOffsetSeconds(double localStamp)
{
    if (!(localStamp >= -657434.0 && localStamp < 2958466.0))
        return 0;
    const DateParts p = decodeDateTime(localStamp);
    const QDateTime t(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::LocalTime);
    return t.isValid() ? t.offsetFromUtc() : 0;
}

void setClock(const Clock* c) { g_clock.store(c, std::memory_order_release); }

const Clock& currentClock()
{
    const Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

double currentTime() { return currentClock().now(); }

int64_t monotonicMs() { return currentClock().monotonicMs(); }

int utcOffsetSeconds() { return currentClock().utcOffsetSeconds(); }

} // namespace andon
