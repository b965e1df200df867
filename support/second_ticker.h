#pragma once
// Turns frequent calls of poll() into one event per change of the clock's
// seconds field, and runs periodic tasks that count those detected seconds.
#include <cstdint>
#include <functional>
#include <vector>

namespace andon {

// A task run on every (periodSeconds + 1)-th second its ticker detects.
class PeriodicTask {
public:
    PeriodicTask(int32_t periodSeconds, std::function<void()> run) : period_(periodSeconds), run_(std::move(run)) {}

    // 0: never runs.
    void setPeriod(int32_t seconds) { period_ = seconds; }
    int32_t period() const { return period_; }
    // A disabled task stops counting and keeps its count.
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    // Seconds counted since the task last ran.
    int32_t secondsCounted() const { return counted_; }

    // One detected second: counts it and runs the task when its period is over.
    void countSecond();

private:
    int32_t period_;
    bool enabled_ = true;
    int32_t counted_ = 0;
    std::function<void()> run_;
};

class SecondTicker {
public:
    // Call often (every display tick); fires onSecond, then the tasks, when
    // the seconds field has changed.
    void poll();

    std::function<void()> onSecond;
    // Each detected second reaches the tasks after onSecond, in the order
    // they were added. The ticker does not own them.
    void addTask(PeriodicTask& task) { tasks_.push_back(&task); }

private:
    double lastTime_ = 0.0;
    std::vector<PeriodicTask*> tasks_;
};

} // namespace andon
