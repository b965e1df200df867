#pragma once
// The concentrator's wire protocol: the byte-by-byte assembler of the 16-byte
// answer frame, its checksum and descrambling, and the decoding into input
// groups. No Qt, no I/O, one thread: bytes in, groups out.
#include <array>
#include <cstddef>
#include <cstdint>

namespace andon {

class FrameAssembler {
public:
    static constexpr uint8_t kRequest = 0xAA;
    static constexpr uint8_t kHeader0 = 0xAA;
    static constexpr uint8_t kHeader1 = 0xAC;
    static constexpr uint8_t kHeader2 = 0xEE;
    static constexpr int kFrameSize = 16;
    static constexpr int kGroups = 10; // 8 groups of real inputs, 2 of virtual ones

    enum class Outcome { Partial, GoodFrame, BadFrame };
    using Frame = std::array<uint8_t, kFrameSize>;
    using Groups = std::array<uint8_t, kGroups + 1>; // [1..10]

    // Module count (1..4) deciding which answer bytes are taken over. Set
    // before the first byte arrives.
    void setModules(uint8_t modules) { modules_ = modules; }
    uint8_t modules() const { return modules_; }

    // One received byte. GoodFrame: the groups have just been updated.
    Outcome feed(uint8_t b);
    // A run of received bytes in arrival order; returns the good frames completed.
    int feed(const uint8_t* data, std::size_t n);

    // Descrambles bytes 3..6 in place with the key in byte 12.
    static void descramble(Frame& frame);

    const Groups& groups() const { return groups_; }
    uint8_t group(int g) const { return g >= 1 && g <= kGroups ? groups_[static_cast<std::size_t>(g)] : 0; }
    // Input i (1..64) of the last good frame.
    bool input(int i) const { return i >= 1 && i <= 64 && ((group((i - 1) / 8 + 1) >> ((i - 1) % 8)) & 1u); }
    int goodFrames() const { return goodFrames_; }
    int badFrames() const { return badFrames_; }

private:
    Outcome frameComplete();

    uint8_t modules_ = 4;
    uint8_t position_ = 0; // of the next byte, 0..15
    Frame buffer_{};       // [0..2] never written
    Groups groups_{};
    int goodFrames_ = 0;
    int badFrames_ = 0;
};

} // namespace andon
