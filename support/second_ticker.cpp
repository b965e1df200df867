/*
 * Compares the seconds field at each poll with the last detected one, then calls onSecond and
 * counts the second in each registered task.
 */
#include "support/second_ticker.h"

#include "support/clock.h"
#include "support/date_time.h"

namespace andon {

void PeriodicTask::countSecond()
{
    if (period_ == 0 || !enabled_)
        return;
    if (++counted_ > period_) {
        counted_ = 0;
        if (run_)
            run_();
    }
}

void SecondTicker::poll()
{
    const double now = currentTime();
    if (secondOf(now) == secondOf(lastTime_))
        return;
    lastTime_ = now;
    if (onSecond)
        onSecond();
    for (PeriodicTask* task : tasks_)
        task->countSecond();
}

} // namespace andon
