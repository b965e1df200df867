#pragma once
// The concentrator's wire protocol: the byte-by-byte assembler of the 16-byte
// answer frame, its checksum and descrambling, the decoding into input groups,
// and the once-a-second link supervision step. No Qt, no I/O: bytes in, state out.
//
// Threads: the assembler (`feed`) runs on one thread only (the serial event
// thread); `ls`, `inbuff`, `bajtyrs` and `bityrs` belong to it. Everything
// another thread may read or write is atomic.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class TRsProtocol {
public:
    static constexpr uint8_t kRequest = 0xAA;
    static constexpr uint8_t kHeader0 = 0xAA;
    static constexpr uint8_t kHeader1 = 0xAC;
    static constexpr uint8_t kHeader2 = 0xEE;
    static constexpr int kFrameSize = 16;

    // One received byte. Returns true when it completed a good frame, i.e.
    // the groups have just changed and should be published.
    bool feed(uint8_t b);
    // A run of received bytes in arrival order; returns the good frames completed.
    int feed(const uint8_t* data, std::size_t n);

    void zdekoduj_rs(); // descrambles inbuff[3..6] in place with the key in inbuff[12]
    void bajtx(int nr); // expands bajtyrs[nr] into bityrs[nr][1..8], nr 1..10

    // Supervision step, once a second: counts the seconds since the last good
    // frame and raises port_error once more than `limit` have passed.
    void LinkStep(int32_t limit);

    // Input i (1..64) of the last good frame; assembler thread only.
    bool input(int i) const { return i >= 1 && i <= 64 && bityrs[static_cast<std::size_t>((i - 1) / 8 + 1)][static_cast<std::size_t>((i - 1) % 8 + 1)]; }

    // Module count (1..4) deciding which answer bytes are taken over. Set
    // before the first byte arrives.
    uint8_t portmode = 4;

    uint8_t ls = 0;                                   // position of the next byte, 0..15
    std::array<uint8_t, kFrameSize> inbuff{};         // [0..2] never written
    std::array<uint8_t, 11> bajtyrs{};                // groups [1..10]
    std::array<std::array<bool, 9>, 11> bityrs{};     // [1..10][1..8]

    std::atomic<bool> bitlink{false};
    std::atomic<int32_t> licznikpakietow{0};
    std::atomic<int32_t> licznikerr{0};
    std::atomic<int32_t> timeoutl{0};
    std::atomic<bool> port_error{false};

private:
    void frameComplete(bool& good);
};
