// The frame assembler, fed byte by byte as the serial thread does, and the
// link state it drives.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "tools/concentrator_frame.h"
#include "acquisition/frame_assembler.h"
#include "acquisition/link_state.h"

namespace {
using andon::FrameAssembler;
using andon::LinkState;
using Bytes = std::vector<uint8_t>;

// A frame from raw wire bytes 3..14 (as sent, i.e. still scrambled), with the
// checksum filled in.
Bytes raw(std::initializer_list<std::pair<int, uint8_t>> bytes)
{
    Bytes f(16, 0);
    f[0] = 0xAA;
    f[1] = 0xAC;
    f[2] = 0xEE;
    for (auto [i, v] : bytes)
        f[static_cast<size_t>(i)] = v;
    uint8_t c = 0;
    for (int i = 0; i < 15; ++i)
        c ^= f[static_cast<size_t>(i)];
    f[15] = c;
    return f;
}

Bytes emu(uint64_t inputs, uint16_t virt = 0, uint8_t key = 0x5C)
{
    const andon::ConcentratorFrame f = andon::buildFrame(inputs, virt, key);
    return Bytes(f.begin(), f.end());
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes head(Bytes f, size_t n)
{
    f.resize(n);
    return f;
}

Bytes flipBit(Bytes f, int byte, int bit)
{
    f[static_cast<size_t>(byte)] ^= static_cast<uint8_t>(1u << bit);
    return f;
}

// Byte by byte into the assembler, every complete frame reported to the link
// state, as the serial thread does; returns the good frames.
int feedLikeTheLink(FrameAssembler& p, LinkState& state, const Bytes& bytes)
{
    int good = 0;
    for (uint8_t b : bytes) {
        const FrameAssembler::Outcome o = p.feed(b);
        if (o == FrameAssembler::Outcome::Partial)
            continue;
        state.frameReceived(o == FrameAssembler::Outcome::GoodFrame);
        good += o == FrameAssembler::Outcome::GoodFrame ? 1 : 0;
    }
    return good;
}

struct FrameCase {
    const char* name;
    uint8_t modules;
    Bytes bytes;
    int good, faulty;
    std::set<int> inputsOn; // inputs 1..64 expected on afterwards
    uint8_t group9 = 0, group10 = 0;
};

// Frame with key 0 whose only input is 1: byte 4 = 0x01 ^ (0 + 9), the other
// scrambled bytes are their keys, so they decode to 0.
const Bytes kInput1 = {0xAA, 0xAC, 0xEE, 0x03, 0x08, 0x0B, 0x13, 0, 0, 0, 0, 0, 0x00, 0, 0, 0xFB};

std::vector<FrameCase> cases()
{
    return {
        {"GoodFrameSetsInput", 4, kInput1, 1, 0, {1}},
        {"FlippedDataBitCountedAndChangesNothing", 4, cat({kInput1, flipBit(emu(1ull << 4), 4, 2)}), 1, 1, {1}},
        {"FlippedChecksumBitCounted", 4, flipBit(emu(1ull << 4), 15, 7), 0, 1, {}},
        // The second 0xAA is consumed in state 1; the 0xAC after it is no start.
        {"DoubledHeaderByteLosesFrameThenResyncs", 4, cat({Bytes{0xAA}, emu(1ull << 4), emu(1ull << 6)}), 1, 0, {7}},
        // clang-format off
        {"AaInsideDataDoesNotRestart", 4, raw({{8, 0xAA}, {3, 0x03}, {4, 0x09}, {5, 0x0B}, {6, 0x13}}), 1, 0,
         // clang-format on
         {42, 44, 46, 48}},
        // Key 0xF0: byte 6 is XORed with 0xF0 + 19 = 0x103, i.e. 0x03.
        {"KeyWrapsModulo256", 4, raw({{12, 0xF0}, {3, 0xF3}, {4, 0xF9}, {5, 0xFB}, {6, 0x07}}), 1, 0, {19}},
        {"Input1IsBit0OfByte4", 4, raw({{3, 0x03}, {4, 0x08}, {5, 0x0B}, {6, 0x13}}), 1, 0, {1}},
        {"Input9IsBit0OfByte3", 4, raw({{3, 0x02}, {4, 0x09}, {5, 0x0B}, {6, 0x13}}), 1, 0, {9}},
        {"Input64IsBit7OfByte10", 4, raw({{3, 0x03}, {4, 0x09}, {5, 0x0B}, {6, 0x13}, {10, 0x80}}), 1, 0, {64}},
        {"Input17IsBit0OfByte6", 4, raw({{3, 0x03}, {4, 0x09}, {5, 0x0B}, {6, 0x12}}), 1, 0, {17}},
        {"Input33IsBit0OfByte9", 4, raw({{3, 0x03}, {4, 0x09}, {5, 0x0B}, {6, 0x13}, {9, 0x01}}), 1, 0, {33}},
        {"Byte7IsNotUsed", 4, raw({{3, 0x03}, {4, 0x09}, {5, 0x0B}, {6, 0x13}, {7, 0xFF}}), 1, 0, {}},
        // One module: bytes 5..11 ignored, the virtual inputs in 13 and 14 still taken.
        // clang-format off
        {"OneModuleTakesModule1AndVirtual", 1, emu(~0ull, 0xBEEF), 1, 0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0xEF, 0xBE},
        // clang-format on
        {"TwoModulesTake32", 2, emu(0x8000000180000001ull), 1, 0, {1, 32}},
        {"ThreeModulesTake48", 3, emu(0x8000800000000001ull), 1, 0, {1, 48}},
        {"FourModulesTake64", 4, emu(0x8000800000000001ull), 1, 0, {1, 48, 64}},
        // A frame cut short is completed by the next answer's bytes and fails;
        // the rest of that answer is consumed, the one after is good.
        {"CutFrameCompletedByNextFails", 4, cat({head(emu(1), 10), emu(2), emu(4)}), 1, 1, {3}},
    };
}

class FrameDecoding : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameDecoding, DecodesAsTheWireFormatSays)
{
    const FrameCase& c = GetParam();
    FrameAssembler p;
    p.setModules(c.modules);
    const int frames = p.feed(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(frames, c.good);
    EXPECT_EQ(p.goodFrames(), c.good);
    EXPECT_EQ(p.badFrames(), c.faulty);
    for (int i = 1; i <= 64; ++i)
        EXPECT_EQ(p.input(i), c.inputsOn.count(i) == 1) << "input " << i;
    EXPECT_EQ(p.group(9), c.group9);
    EXPECT_EQ(p.group(10), c.group10);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameDecoding, ::testing::ValuesIn(cases()),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(FrameAssemblerArrival, FrameSplitAtEveryPointAssemblesTheSame)
{
    const Bytes f = emu(0x0123456789ABCDEFull, 0x55AA, 0xAA);
    for (size_t cut = 1; cut < f.size(); ++cut) {
        FrameAssembler p;
        EXPECT_EQ(p.feed(f.data(), cut), 0);
        EXPECT_EQ(p.feed(f.data() + cut, f.size() - cut), 1) << "cut at " << cut;
        uint64_t in = 0;
        for (int g = 1; g <= 8; ++g)
            in |= uint64_t{p.group(g)} << (8 * (g - 1));
        EXPECT_EQ(in, 0x0123456789ABCDEFull) << "cut at " << cut;
    }
}

TEST(FrameAssemblerArrival, BurstOfManyFramesIsAssembledWhole)
{
    // 3 stray bytes, then 25 frames (403 bytes), all in one arrival.
    Bytes burst{0x00, 0xAC, 0xEE};
    for (int i = 0; i < 25; ++i) {
        const Bytes f = emu(uint64_t{1} << i, 0, static_cast<uint8_t>(i * 37));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_GT(burst.size(), 300u);
    FrameAssembler p;
    LinkState state;
    EXPECT_EQ(feedLikeTheLink(p, state, burst), 25);
    EXPECT_EQ(p.badFrames(), 0);
    EXPECT_TRUE(p.input(25));
    EXPECT_FALSE(p.input(24));
    EXPECT_TRUE(state.activity()); // 25 inversions
}

// Supervision: the link is declared lost on the eleventh second without a good
// frame; faulty frames do not count as life; a good frame restores it.
TEST(LinkSupervision, LostAfterMoreThanTimeoutSecondsAndBackWithNextGoodFrame)
{
    FrameAssembler p;
    LinkState state;
    for (int s = 1; s <= 10; ++s) {
        state.superviseSecond(10);
        EXPECT_FALSE(state.lost()) << "second " << s;
    }
    feedLikeTheLink(p, state, flipBit(emu(1), 5, 0));
    EXPECT_EQ(state.badFrames(), 1); // it did reach the link state
    EXPECT_EQ(state.secondsSinceFrame(), 10);
    state.superviseSecond(10);
    EXPECT_TRUE(state.lost());

    feedLikeTheLink(p, state, emu(1));
    EXPECT_FALSE(state.lost());
    EXPECT_EQ(state.secondsSinceFrame(), 0);
    state.superviseSecond(10);
    EXPECT_FALSE(state.lost());
}
} // namespace
