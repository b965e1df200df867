#include "second_ticker.h"

#include "clock.h"
#include "date_time.h"

namespace andon {

SecondTicker::SecondTicker() = default;

void SecondTicker::poll()
{
    const double now = currentTime();
    if (secondOf(now) == secondOf(lastTime_))
        return;
    lastTime_ = now;
    if (onSecond)
        onSecond();
    for (int n = 1; n <= kTasks; ++n) {
        const auto i = static_cast<size_t>(n);
        if (period_[i] == 0 || !enabled_[i])
            continue;
        if (++counted_[i] > period_[i]) {
            counted_[i] = 0;
            if (onTask[i])
                onTask[i]();
        }
    }
}

} // namespace andon
