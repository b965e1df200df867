/*
 * Packs the decoded groups into atomic words for readers on other threads and unpacks them again
 * on read; clear() returns to the state before any frame.
 */
#include "acquisition/input_image.h"

namespace andon {

void InputImage::publish(const std::array<uint8_t, 11>& groups)
{
    uint64_t m = 0;
    // Group g fills bits 8(g-1)..8g-1, so group 2 shifted by 8 puts its bit 0 at input 9.
    for (int g = 1; g <= 8; ++g)
        m |= static_cast<uint64_t>(groups[static_cast<size_t>(g)]) << (8 * (g - 1));
    virt_.store(static_cast<uint16_t>(groups[9] | (groups[10] << 8)), std::memory_order_release);
    main_.store(m, std::memory_order_release);
    // Stored last with release, so a reader that acquires true here also sees both words stored
    // above.
    received_.store(true, std::memory_order_release);
    if (listener_)
        listener_();
}

uint8_t InputImage::group(int g) const
{
    if (g >= 1 && g <= 8)
        return static_cast<uint8_t>(inputs() >> (8 * (g - 1)));
    if (g == 9 || g == 10)
        return static_cast<uint8_t>(virtualInputs() >> (8 * (g - 9)));
    return 0;
}

void InputImage::clear()
{
    main_.store(0, std::memory_order_release);
    virt_.store(0, std::memory_order_release);
    received_.store(false, std::memory_order_release);
}

} // namespace andon
