/*
 * Builds the 16-byte answer frame: three fixed header bytes, the 64 inputs as eight group bytes
 * (groups 1 to 4 XORed with the key plus constants), a zero byte, the key, the 16 virtual inputs,
 * and an XOR checksum over bytes 0 to 14.
 */
#include "tools/concentrator_frame.h"

namespace andon {

namespace {
uint8_t group(uint64_t inputs, int g) // g = 1..8: inputs 8(g-1)+1 .. 8g
{
    // The cast keeps only the low byte after the shift, e.g. g = 3 shifts by 16 and gives inputs
    // 17..24.
    return static_cast<uint8_t>(inputs >> (8 * (g - 1)));
}
} // namespace

uint8_t frameChecksum(const ConcentratorFrame& f)
{
    uint8_t c = 0;
    for (int i = 0; i <= 14; ++i)
        c ^= f[static_cast<std::size_t>(i)];
    return c;
}

ConcentratorFrame buildFrame(uint64_t inputs, uint16_t virt, uint8_t key)
{
    ConcentratorFrame f{};
    f[0] = 0xAA;
    f[1] = 0xAC;
    f[2] = 0xEE;
    // Each module sends its upper eight inputs first; module 1 and 2 are scrambled.
    f[3] = group(inputs, 2) ^ static_cast<uint8_t>(key + 3);
    f[4] = group(inputs, 1) ^ static_cast<uint8_t>(key + 9);
    f[5] = group(inputs, 4) ^ static_cast<uint8_t>(key + 11);
    f[6] = group(inputs, 3) ^ static_cast<uint8_t>(key + 19);
    f[7] = 0;
    f[8] = group(inputs, 6);
    f[9] = group(inputs, 5);
    f[10] = group(inputs, 8);
    f[11] = group(inputs, 7);
    f[12] = key;
    f[13] = static_cast<uint8_t>(virt);
    f[14] = static_cast<uint8_t>(virt >> 8);
    f[15] = frameChecksum(f);
    return f;
}

} // namespace andon
