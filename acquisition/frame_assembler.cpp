#include "acquisition/frame_assembler.h"

namespace andon {

namespace {
// Answer byte of each group 1..10 and the module count from which it is taken.
struct GroupSource {
    uint8_t byte;
    uint8_t minModules;
};
constexpr std::array<GroupSource, 11> kGroupSources{{
    {0, 0},
    // clang-format off
    {4, 1}, {3, 1},   // module 1: inputs 1..8, 9..16
    {6, 2}, {5, 2},   // module 2: inputs 17..24, 25..32
    {9, 3}, {8, 3},   // module 3: inputs 33..40, 41..48
    {11, 4}, {10, 4}, // module 4: inputs 49..56, 57..64
    {13, 1}, {14, 1}, // virtual inputs, derived by the concentrator from module 1
    // clang-format on
}};

bool takenOver(int group, uint8_t modules)
{
    const uint8_t need = kGroupSources[static_cast<std::size_t>(group)].minModules;
    // The fourth module's bytes are used only when exactly four are configured.
    return need == 4 ? modules == 4 : modules >= need;
}
} // namespace

FrameAssembler::Outcome FrameAssembler::feed(uint8_t b)
{
    switch (position_) {
    case 0:
        // A byte that breaks the header is consumed, not retried as a start.
        position_ = b == kHeader0 ? 1 : 0;
        break;
    // clang-format off
    case 1:
        position_ = b == kHeader1 ? 2 : 0;
        break;
    case 2:
        position_ = b == kHeader2 ? 3 : 0;
        break;
    // clang-format on
    case 15:
        buffer_[15] = b;
        position_ = 0;
        return frameComplete();
    default: // 3..14: data by position only, 0xAA here means nothing
        buffer_[position_] = b;
        ++position_;
        break;
    }
    return Outcome::Partial;
}

int FrameAssembler::feed(const uint8_t* data, std::size_t n)
{
    int frames = 0;
    for (std::size_t i = 0; i < n; ++i)
        frames += feed(data[i]) == Outcome::GoodFrame ? 1 : 0;
    return frames;
}

FrameAssembler::Outcome FrameAssembler::frameComplete()
{
    // The checksum covers the bytes as they travelled, so test before descrambling.
    uint8_t c = kHeader0 ^ kHeader1 ^ kHeader2;
    for (int i = 3; i <= 14; ++i)
        c ^= buffer_[static_cast<std::size_t>(i)];
    if (c != buffer_[15]) {
        ++badFrames_;
        return Outcome::BadFrame; // the last good inputs stay in force
    }
    descramble(buffer_);
    ++goodFrames_;
    for (int g = 1; g <= kGroups; ++g)
        if (takenOver(g, modules_))
            groups_[static_cast<std::size_t>(g)] = buffer_[kGroupSources[static_cast<std::size_t>(g)].byte];
    return Outcome::GoodFrame;
}

void FrameAssembler::descramble(Frame& f)
{
    const uint8_t k = f[12];
    f[3] ^= static_cast<uint8_t>(k + 3);
    f[4] ^= static_cast<uint8_t>(k + 9);
    f[5] ^= static_cast<uint8_t>(k + 11);
    f[6] ^= static_cast<uint8_t>(k + 19);
}

} // namespace andon
