#pragma once
// The one clock of the program. Time stamps are the stored double:
// days since 1899-12-30 00:00 local time, the fraction being the time of day.
// Production reads the system clock; tests install a TManualClock and step it.
#include <atomic>

class TClock {
public:
    virtual ~TClock() = default;
    virtual double now() const = 0;
};

class TSystemClock final : public TClock {
public:
    double now() const override;
};

// A settable clock for tests and tools; safe to read from any thread.
class TManualClock final : public TClock {
public:
    explicit TManualClock(double start = 0.0) : t_(start) {}
    double now() const override { return t_.load(std::memory_order_acquire); }
    void set(double dt) { t_.store(dt, std::memory_order_release); }
    void advanceSeconds(double s);
    void advanceMs(double ms) { advanceSeconds(ms / 1000.0); }

private:
    std::atomic<double> t_;
};

// Installs a clock for the whole program (nullptr restores the system clock).
// The caller keeps ownership and must keep it alive while installed.
void SetClock(const TClock* c);
const TClock& Clock();
double Now();

// Installs a manual clock for the lifetime of the guard (tests).
class TClockOverride {
public:
    explicit TClockOverride(double start) : clock_(start) { SetClock(&clock_); }
    ~TClockOverride() { SetClock(nullptr); }
    TClockOverride(const TClockOverride&) = delete;
    TClockOverride& operator=(const TClockOverride&) = delete;
    TManualClock& clock() { return clock_; }
    void set(double dt) { clock_.set(dt); }
    void advanceSeconds(double s) { clock_.advanceSeconds(s); }
    void advanceMs(double ms) { clock_.advanceMs(ms); }

private:
    TManualClock clock_;
};
