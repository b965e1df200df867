// The renderer fed damaged records: one station's configuration and counters
// of any bytes, made safe as loading makes them, with any live state the
// engine can give, drawn as its panel on a wall of 4, 8 or 12, as the wall,
// and as the detail page with charts or with tables.
//
// Input: station (1 byte), what to draw (1 byte: bits 0-1 the wall size,
// 3 = the one the configuration gives; bit 2 blink phase; bit 3 tables;
// bit 4 the wall; bit 5 the detail page; bit 6 the other stations stay
// active), live state (status, andon, lamp and input bits: 3 bytes), the
// time (4 bytes: seconds from 2000-01-01), then the station's configuration
// record and its counters record, laid over the sample board's station.
#include "fuzz/fuzz_support.h"

#include "support/date_time.h"
#include "records/record_files.h"
#include "display/renderer.h"
#include "tools/sample_board.h"
#include "support/text_locale.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstring>

namespace {
using namespace andon;

constexpr std::size_t kHeader = 9;

const Renderer* renderer = nullptr;
BoardState* sample = nullptr;
BoardState* state = nullptr;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    new QGuiApplication(qtArgc, qtArgv);
    useBoardLocale();
    renderer = new Renderer(*new Artwork(Artwork::symbolsOnly()));
    sample = new BoardState;
    fillSampleBoard(*sample, encodeDateTime(2026, 3, 4, 10, 41, 23), 4);
    state = new BoardState;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    const int s = 1 + data[0] % kStations;
    const uint8_t what = data[1];
    std::memcpy(&state->config, &sample->config, sizeof(BoardConfig));
    std::memcpy(&state->counters, &sample->counters, sizeof(BoardCounters));
    state->live = sample->live;

    const uint8_t* rest = data + kHeader;
    std::size_t left = size - kHeader;
    const std::size_t cfgBytes = std::min(left, sizeof(StationConfig));
    std::memcpy(&state->station(s), rest, cfgBytes);
    rest += cfgBytes;
    left -= cfgBytes;
    std::memcpy(&state->countersOf(s), rest, std::min(left, sizeof(StationCounters)));
    normaliseConfig(state->config);
    normaliseCounters(state->counters);
    if (!(what & 0x40)) {
        for (int o = 1; o <= kStations; ++o)
            if (o != s)
                state->station(o).active = false;
    }

    // Only what the engine sets: a status, a call, lamps and input flags.
    StationLive& live = state->liveOf(s);
    live.status = static_cast<StationStatus>(data[2] % 4);
    live.andon = static_cast<AndonCall>(data[3] % 3);
    live.greenLamp = data[4] & 1;
    live.yellowLamp = data[4] & 2;
    live.redLamp = data[4] & 4;
    state->live.stationDebounced[static_cast<size_t>(s)] = data[4] & 8;
    state->live.stationCycleOn[static_cast<size_t>(s)] = data[4] & 16;
    static const int walls[3] = {4, 8, 12};
    state->live.panelCount = (what & 3) == 3 ? panelCount(state->config) : walls[what & 3];

    RenderContext ctx;
    ctx.now = encodeDate(2000, 1, 1) + le32(data + 5) / 86400.0;
    ctx.blinkOn = what & 4;
    ctx.showTables = what & 8;

    volatile int sink = renderer->drawPanel(*state, s, ctx).width();
    if (what & 0x10)
        sink = sink + renderer->drawWall(*state, ctx).width();
    if (what & 0x20)
        sink = sink + renderer->drawDetailPage(*state, s, ctx).width();
    (void)sink;
    return 0;
}
