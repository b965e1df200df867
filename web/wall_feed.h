#pragma once
// What the board hands to the web wall on each tick and each change it
// announces: the snapshot, its drawing context and the board's side facts of
// that moment.
// The display thread only stores a pointer here; the server thread takes the
// newest frame whenever a request comes, so no request ever waits for the
// display or the display for a request.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "engine/live_state.h"
#include "records/port_settings.h"
#include "display/renderer.h"

namespace andon {

// What the web wall shows beside the records, read on the display thread at
// the tick (the port settings belong to that thread).
struct BoardFacts {
    PortSettings port;
    bool linkLost = false;
    int32_t goodFrames = 0;
    int32_t badFrames = 0;
    int32_t secondsSinceFrame = 0;
    bool lastSaveOk = true;
    int saveFailures = 0;
    double lastSaveTime = 0.0; // time stamp of the newest save of this run; 0 before one
};

struct WallFrame {
    std::shared_ptr<const BoardState> state;
    RenderContext ctx;
    BoardFacts facts;
    uint64_t tick = 0;         // 1 for the first frame, one more for each later one: the picture's number
    int64_t publishedMs = 0;   // monotonicMs() when it was handed over
    bool betweenTicks = false; // a change the board announced at once (Board::changed)
};

class WallFeed {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

    // Display thread: the frame of this tick. Numbers it and stamps it, then
    // tells the listener.
    void publish(WallFrame frame);
    // Called on the publishing thread after each frame; must return at once.
    // Set before the first publish.
    void setPublishListener(std::function<void()> listener) { listener_ = std::move(listener); }
    // Any thread: the newest frame, null before the first.
    std::shared_ptr<const WallFrame> latest() const;
    // monotonicMs() of the newest frame; kNever before the first.
    int64_t lastPublishMs() const { return lastMs_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const WallFrame> latest_;
    uint64_t ticks_ = 0; // under mutex_
    std::atomic<int64_t> lastMs_{kNever};
    std::function<void()> listener_;
};

} // namespace andon
