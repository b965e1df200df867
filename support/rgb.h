#pragma once
// A colour as its three 8-bit components, written the way the board's colour
// tables are (0xRRGGBB). It sits below every layer that names a colour, so
// the event log and the renderer share one type; display/ makes QColors of it.
#include <cstdint>

namespace andon {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    static constexpr Rgb fromHex(uint32_t hex)
    {
        return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex)};
    }
    constexpr uint32_t hex() const
    {
        return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
    }
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

} // namespace andon
