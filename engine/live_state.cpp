#include "live_state.h"

#include "number_format.h"

namespace andon {

void computeStatusShares(const StationCounters& cnt, StationLive& out)
{
    for (int i = 0; i < kCounterSets; ++i) {
        StatusShares& sh = out.shares[static_cast<size_t>(i)];
        const CounterSetRecord& set = cnt.sets[i];
        int32_t sum = 0;
        for (int j = 0; j < 6; ++j)
            sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(set.secondsIn[j]));
        sh.totalSeconds = sum;
        for (int j = 0; j < 6; ++j) {
            const float p = sum != 0 ? percentOf(sum, set.secondsIn[j]) : 0.0f;
            sh.percent[static_cast<size_t>(j)] = p;
            sh.text[static_cast<size_t>(j)] = formatPicture(QStringLiteral("0.0%"), p);
        }
    }
}

void BoardState::clear()
{
    std::memset(&config, 0, sizeof config);
    std::memset(&counters, 0, sizeof counters);
    live = LiveState{};
}

} // namespace andon
