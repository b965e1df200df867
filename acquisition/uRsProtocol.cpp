#include "uRsProtocol.h"

namespace {
// Answer byte of each group 1..10 and the module count from which it is taken.
struct TGroupSource {
    uint8_t byte;
    uint8_t minModules;
};
constexpr std::array<TGroupSource, 11> kGroups{{
    {0, 0},
    {4, 1}, {3, 1},   // module 1: inputs 1..8, 9..16
    {6, 2}, {5, 2},   // module 2: inputs 17..24, 25..32
    {9, 3}, {8, 3},   // module 3: inputs 33..40, 41..48
    {11, 4}, {10, 4}, // module 4: inputs 49..56, 57..64
    {13, 1}, {14, 1}, // virtual inputs, derived by the concentrator from module 1
}};

bool takenOver(int group, uint8_t modules)
{
    const uint8_t need = kGroups[static_cast<std::size_t>(group)].minModules;
    // The fourth module's bytes are used only when exactly four are configured.
    return need == 4 ? modules == 4 : modules >= need;
}
} // namespace

bool TRsProtocol::feed(uint8_t b)
{
    bool good = false;
    switch (ls) {
    case 0:
        // A byte that breaks the header is consumed, not retried as a start.
        ls = b == kHeader0 ? 1 : 0;
        break;
    case 1:
        ls = b == kHeader1 ? 2 : 0;
        break;
    case 2:
        ls = b == kHeader2 ? 3 : 0;
        break;
    case 15:
        inbuff[15] = b;
        ls = 0;
        frameComplete(good);
        break;
    default: // 3..14: data by position only, 0xAA here means nothing
        inbuff[ls] = b;
        ++ls;
        break;
    }
    return good;
}

int TRsProtocol::feed(const uint8_t* data, std::size_t n)
{
    int frames = 0;
    for (std::size_t i = 0; i < n; ++i)
        frames += feed(data[i]) ? 1 : 0;
    return frames;
}

void TRsProtocol::frameComplete(bool& good)
{
    // The checksum covers the bytes as they travelled, so test before descrambling.
    uint8_t c = kHeader0 ^ kHeader1 ^ kHeader2;
    for (int i = 3; i <= 14; ++i)
        c ^= inbuff[static_cast<std::size_t>(i)];
    if (c != inbuff[15]) {
        licznikerr.fetch_add(1);
        return; // the last good inputs stay in force
    }
    zdekoduj_rs();
    port_error.store(false);
    licznikpakietow.fetch_add(1);
    for (int g = 1; g <= 10; ++g)
        if (takenOver(g, portmode))
            bajtyrs[static_cast<std::size_t>(g)] = inbuff[kGroups[static_cast<std::size_t>(g)].byte];
    for (int g = 1; g <= 10; ++g)
        bajtx(g);
    bitlink.store(!bitlink.load());
    timeoutl.store(0);
    good = true;
}

void TRsProtocol::zdekoduj_rs()
{
    const uint8_t k = inbuff[12];
    inbuff[3] ^= static_cast<uint8_t>(k + 3);
    inbuff[4] ^= static_cast<uint8_t>(k + 9);
    inbuff[5] ^= static_cast<uint8_t>(k + 11);
    inbuff[6] ^= static_cast<uint8_t>(k + 19);
}

void TRsProtocol::bajtx(int nr)
{
    if (nr < 1 || nr > 10)
        return;
    const auto g = static_cast<std::size_t>(nr);
    for (int k = 1; k <= 8; ++k)
        bityrs[g][static_cast<std::size_t>(k)] = ((bajtyrs[g] >> (k - 1)) & 1u) != 0;
}

void TRsProtocol::LinkStep(int32_t limit)
{
    const int32_t t = timeoutl.fetch_add(1) + 1;
    if (t > limit && !port_error.load())
        port_error.store(true);
}
