#pragma once
// The health of the concentrator link, read by any thread: frame counts, the
// seconds since the last good frame, and whether the link is lost.
#include <atomic>
#include <cstdint>

namespace andon {

class LinkState {
public:
    // From the serial thread, after each complete frame.
    void frameReceived(bool good)
    {
        if (!good) {
            badFrames_.fetch_add(1);
            return;
        }
        lost_.store(false);
        goodFrames_.fetch_add(1);
        activity_.store(!activity_.load());
        secondsSinceFrame_.store(0);
    }
    // Once a second while a concentrator is configured: the link is lost once
    // more than `limitSeconds` have passed without a good frame.
    void superviseSecond(int32_t limitSeconds)
    {
        if (secondsSinceFrame_.fetch_add(1) + 1 > limitSeconds)
            lost_.store(true);
    }
    void setLost(bool lost) { lost_.store(lost); }

    bool lost() const { return lost_.load(); }
    int32_t goodFrames() const { return goodFrames_.load(); }
    int32_t badFrames() const { return badFrames_.load(); }
    int32_t secondsSinceFrame() const { return secondsSinceFrame_.load(); }
    bool activity() const { return activity_.load(); } // flips with every good frame

private:
    std::atomic<bool> lost_{false};
    std::atomic<int32_t> goodFrames_{0};
    std::atomic<int32_t> badFrames_{0};
    std::atomic<int32_t> secondsSinceFrame_{0};
    std::atomic<bool> activity_{false};
};

} // namespace andon
