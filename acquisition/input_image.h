#pragma once
// The decoded concentrator inputs, published whole by the serial thread after
// each good frame so that the engine never sees half a frame.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace andon {

class InputImage {
public:
    // groups[1..10] as decoded; [0] unused. Groups 1..8 carry inputs 1..64
    // (group g = inputs 8(g-1)+1 .. 8g, bit 0 first), 9 and 10 the virtual inputs.
    void publish(const std::array<uint8_t, 11>& groups);
    uint64_t inputs() const { return main_.load(std::memory_order_acquire); }
    uint16_t virtualInputs() const { return virt_.load(std::memory_order_acquire); }
    uint8_t group(int g) const; // 1..10, 0 elsewhere
    bool input(int nr) const { return nr >= 1 && nr <= 64 && ((inputs() >> (nr - 1)) & 1u); }
    // False until the first good frame: before it the inputs are unknown, not off.
    bool hasFrame() const { return received_.load(std::memory_order_acquire); }
    void clear();
    // Called (on the publishing thread) after every publish; set once before
    // any frame arrives. The engine uses it to wake for new inputs.
    void setPublishListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    std::function<void()> listener_;
    std::atomic<bool> received_{false};
    std::atomic<uint64_t> main_{0};
    std::atomic<uint16_t> virt_{0};
};

} // namespace andon
