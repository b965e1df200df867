#pragma once
// Turns frequent calls of poll() into one event per change of the clock's
// seconds field, and four periodic tasks counting those detected seconds.
#include <array>
#include <cstdint>
#include <functional>

namespace andon {

class SecondTicker {
public:
    static constexpr int kTasks = 4; // periodic tasks 1..4

    SecondTicker();

    // Call often (every display tick); fires onSecond and the tasks when due.
    void poll();

    // A task with period p runs on every (p + 1)-th detected second.
    void setPeriod(int task, int32_t seconds) { period_[static_cast<size_t>(task)] = seconds; }
    void setEnabled(int task, bool on) { enabled_[static_cast<size_t>(task)] = on; }
    int32_t period(int task) const { return period_[static_cast<size_t>(task)]; }
    bool enabled(int task) const { return enabled_[static_cast<size_t>(task)]; }
    int32_t counter(int task) const { return counted_[static_cast<size_t>(task)]; }

    std::function<void()> onSecond;
    std::array<std::function<void()>, kTasks + 1> onTask; // [1..4]

private:
    double lastTime_ = 0.0;
    std::array<int32_t, kTasks + 1> counted_{};
    std::array<int32_t, kTasks + 1> period_{0, 10, 60, 900, 3600};
    std::array<bool, kTasks + 1> enabled_{false, true, false, false, false};
};

} // namespace andon
