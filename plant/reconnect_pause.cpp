/*
 * Turns one uniform draw into a jittered pause, then doubles the base for the next call, capped at
 * kMaxSeconds.
 */
#include "plant/reconnect_pause.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace andon {

ReconnectPause::ReconnectPause(UniformSource random) : random_(std::move(random))
{
    if (!random_) {
        random_ = [engine = std::mt19937(std::random_device{}())]() mutable {
            return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
        };
    }
}

int64_t ReconnectPause::nextMs()
{
    const double unit = std::clamp(random_(), 0.0, 1.0);
    // Unit 0 gives 0.75 and unit 1 gives 1.25; a base of 4 s at unit 0.5 gives 4000 ms.
    const double factor = 1.0 - kJitter + 2.0 * kJitter * unit;
    const int64_t ms = std::llround(seconds_ * 1000.0 * factor);
    seconds_ = std::min(seconds_ * 2, kMaxSeconds);
    return ms;
}

} // namespace andon
