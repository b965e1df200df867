// The concentrator's byte stream, any bytes, cut into reads anywhere.
//
// Input: the module count as the port settings give it (any byte), a byte
// that chooses where the reads are cut, then the stream. It is fed byte by
// byte as the serial thread does (publishing each good frame, counting every
// frame on the link state) and again in reads of 0..64 bytes cut three
// different ways. Every cut gives the same frames and inputs; a frame is
// reported only where the last 16 bytes are a header and a matching checksum;
// a good frame with all four modules decodes to the inputs the concentrator
// encoded; groups of modules not configured stay off.
#include "fuzz/fuzz_support.h"

#include "tools/concentrator_frame.h"
#include "acquisition/frame_assembler.h"
#include "acquisition/input_image.h"
#include "acquisition/link_state.h"

#include <algorithm>
#include <cstring>

namespace {
using namespace andon;

bool taken(int group, uint8_t modules)
{
    // Groups 1..2 and the virtual 9..10 come with module 1; 3..4 with two
    // modules; 5..6 with three; 7..8 only with exactly four.
    const int need = group >= 9 ? 1 : (group + 1) / 2;
    return need == 4 ? modules == 4 : modules >= need;
}

void checkFrameAt(const uint8_t* data, std::size_t end, FrameAssembler::Outcome o)
{
    FUZZ_CHECK(end >= 15);
    const uint8_t* f = data + end - 15;
    FUZZ_CHECK(f[0] == 0xAA && f[1] == 0xAC && f[2] == 0xEE);
    uint8_t sum = 0;
    for (int i = 0; i <= 14; ++i)
        sum ^= f[i];
    FUZZ_CHECK((sum == f[15]) == (o == FrameAssembler::Outcome::GoodFrame));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t modules = data[0];
    const uint8_t cut = data[1];
    data += 2;
    size -= 2;

    // As the serial thread does.
    FrameAssembler serial;
    serial.setModules(modules);
    InputImage image;
    LinkState link;
    int good = 0, bad = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const FrameAssembler::Outcome o = serial.feed(data[i]);
        if (o == FrameAssembler::Outcome::Partial)
            continue;
        checkFrameAt(data, i, o);
        if (o == FrameAssembler::Outcome::GoodFrame) {
            ++good;
            image.publish(serial.groups());
            if (modules == 4 && data[i - 8] == 0) {
                const ConcentratorFrame sent = buildFrame(image.inputs(), image.virtualInputs(), data[i - 3]);
                FUZZ_CHECK(std::memcmp(sent.data(), data + i - 15, sent.size()) == 0);
            }
        } else {
            ++bad;
        }
        link.frameReceived(o == FrameAssembler::Outcome::GoodFrame);
        for (int g = 1; g <= FrameAssembler::kGroups; ++g)
            FUZZ_CHECK(taken(g, modules) || serial.group(g) == 0);
    }
    FUZZ_CHECK(serial.goodFrames() == good && serial.badFrames() == bad);
    FUZZ_CHECK(link.goodFrames() == good && link.badFrames() == bad);
    FUZZ_CHECK(link.activity() == (good % 2 == 1));
    FUZZ_CHECK(!link.lost());
    FUZZ_CHECK(image.hasFrame() == (good > 0));
    for (int g = 1; g <= FrameAssembler::kGroups; ++g)
        FUZZ_CHECK(image.group(g) == serial.group(g));
    for (int i = 1; i <= 64; ++i)
        FUZZ_CHECK(image.input(i) == serial.input(i));

    // The same stream in reads cut anywhere.
    for (uint32_t way = 0; way < 3; ++way) {
        FrameAssembler chunked;
        chunked.setModules(modules);
        uint32_t r = cut * 3u + way + 1u;
        int frames = 0;
        for (std::size_t pos = 0; pos < size;) {
            r = r * 1103515245u + 12345u;
            const std::size_t n = std::min<std::size_t>((r >> 16) % 65, size - pos);
            frames += chunked.feed(data + pos, n);
            pos += n;
        }
        FUZZ_CHECK(frames == good);
        FUZZ_CHECK(chunked.goodFrames() == good && chunked.badFrames() == bad);
        FUZZ_CHECK(chunked.groups() == serial.groups());
    }
    return 0;
}
