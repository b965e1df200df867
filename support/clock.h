#pragma once
// The one clock of the program. Time stamps are the stored double (see
// date_time.h), local wall time that an operator or a daylight-saving change
// may move; durations inside one run are measured on the monotonic reading,
// which only moves forward. Production reads the system clocks; tests install
// a ManualClock and step it.
#include <atomic>
#include <cstdint>

namespace andon {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    // Milliseconds from an arbitrary origin, never moved by setting the clock.
    virtual int64_t monotonicMs() const = 0;
    // The offset of local time from UTC in force now, in seconds. The local
    // stamp alone cannot tell it in the hour repeated at the end of summer
    // time; by default it is what the zone's rules give for now().
    virtual int utcOffsetSeconds() const;
};

class SystemClock final : public Clock {
public:
    double now() const override;
    int64_t monotonicMs() const override;
    int utcOffsetSeconds() const override;
};

// A settable clock for tests and tools; safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0.0) : t_(start) {}
    double now() const override { return t_.load(std::memory_order_acquire); }
    int64_t monotonicMs() const override { return mono_.load(std::memory_order_acquire); }
    int utcOffsetSeconds() const override;
    // Sets the wall time only, as an operator setting the clock does.
    void set(double dt) { t_.store(dt, std::memory_order_release); }
    // Pins the UTC offset (a test in the repeated hour says which pass of
    // it the clock is in); until then the zone's rules give it.
    void setUtcOffsetSeconds(int seconds) { offset_.store(seconds, std::memory_order_release); }
    // Time passing: both readings move.
    void advanceSeconds(double s);
    void advanceMs(double ms) { advanceSeconds(ms / 1000.0); }

private:
    static constexpr int kZoneOffset = INT32_MIN;
    std::atomic<double> t_;
    std::atomic<int64_t> mono_{0};
    std::atomic<int> offset_{kZoneOffset};
};

// The offset from UTC the zone's rules give for a local stamp; in the
// repeated hour one of its two.
int zoneOffsetSeconds(double localStamp);

// Installs a clock for the whole program (nullptr restores the system clock).
// The caller keeps ownership and must keep it alive while installed.
void setClock(const Clock* c);
const Clock& currentClock();
// The current time stamp of the installed clock.
double currentTime();
// The installed clock's monotonic reading.
int64_t monotonicMs();
// The installed clock's UTC offset, in seconds.
int utcOffsetSeconds();

// Installs a manual clock for the lifetime of the guard (tests).
class ClockOverride {
public:
    explicit ClockOverride(double start) : clock_(start) { setClock(&clock_); }
    ~ClockOverride() { setClock(nullptr); }
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;
    ManualClock& clock() { return clock_; }
    void set(double dt) { clock_.set(dt); }
    void advanceSeconds(double s) { clock_.advanceSeconds(s); }
    void advanceMs(double ms) { clock_.advanceMs(ms); }
    void setUtcOffsetSeconds(int seconds) { clock_.setUtcOffsetSeconds(seconds); }

private:
    ManualClock clock_;
};

} // namespace andon
