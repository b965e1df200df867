#pragma once
// Durations and their percentiles, as the web wall's measurements print them.
#include <algorithm>
#include <chrono>
#include <vector>

namespace andon::bench {

using Steady = std::chrono::steady_clock;

inline double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The value below which the share `p` (0..1) of `v` lies; 1.0 is the largest.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

} // namespace andon::bench
