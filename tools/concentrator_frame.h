#pragma once
// The concentrator's answer frame as the device builds it, written from the
// wire format independently of the board's decoder so that each checks the other.
#include <array>
#include <cstdint>

namespace andon {

using ConcentratorFrame = std::array<uint8_t, 16>;

// inputs: bit i-1 = input i (1..64); virt: bit 0 = virtual input 112.
ConcentratorFrame buildFrame(uint64_t inputs, uint16_t virt, uint8_t key);
uint8_t frameChecksum(const ConcentratorFrame& f); // XOR of bytes 0..14

} // namespace andon
