/*
 * Numbers, time-stamps and swaps in each published frame under one mutex, so that latest() on any
 * thread gets the newest whole frame.
 */
#include "web/wall_feed.h"

#include "support/clock.h"

#include <utility>

namespace andon {

void WallFeed::publish(WallFrame frame)
{
    const int64_t now = monotonicMs();
    frame.publishedMs = now;
    auto next = std::make_shared<WallFrame>(std::move(frame));
    std::shared_ptr<const WallFrame> previous; // let go of outside the lock
    {
        std::lock_guard lk(mutex_);
        next->tick = ++ticks_;
        previous = std::exchange(latest_, std::move(next));
    }
    // Stored after the lock is released, so lastPublishMs() can briefly lag behind the frame
    // latest() already returns.
    lastMs_.store(now, std::memory_order_relaxed);
    if (listener_)
        listener_();
}

std::shared_ptr<const WallFrame> WallFeed::latest() const
{
    std::lock_guard lk(mutex_);
    return latest_;
}

} // namespace andon
