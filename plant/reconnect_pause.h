#pragma once
// The pause before the next attempt to reach the broker: 1 s, doubling to
// 30 s while attempts fail, each drawn within ±25 % of that figure so that a
// fleet of boards does not come back in step after a broker restart.
#include <cstdint>
#include <functional>

namespace andon {

class ReconnectPause {
public:
    // Uniform in [0, 1); empty: a generator seeded from the system's entropy.
    using UniformSource = std::function<double()>;

    static constexpr int kFirstSeconds = 1;
    static constexpr int kMaxSeconds = 30;
    static constexpr double kJitter = 0.25;

    explicit ReconnectPause(UniformSource random = {});

    // The pause before the next attempt; the one after it is twice as long.
    int64_t nextMs();
    // A connection that held: the next pause is the first one again.
    void reset() { seconds_ = kFirstSeconds; }
    int baseSeconds() const { return seconds_; }

private:
    UniformSource random_;
    int seconds_ = kFirstSeconds;
};

} // namespace andon
