// vacfg.dat with any bytes and any length. Loading gives the defaults
// overlaid with the file's bytes and made safe; saving that and loading it
// again changes nothing; the engine, the event log and the texts then run on
// it without a sanitizer report.
#include "fuzz/fuzz_support.h"
#include "fuzz/records_rig.h"

#include "support/date_time.h"
#include "records/record_files.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
using namespace andon;

// What the station editor allows; the engine relies on it.
void checkSafe(const BoardConfig& config)
{
    auto flag = [](const void* record, std::size_t offset) {
        const unsigned char b = static_cast<const unsigned char*>(record)[offset];
        return b == 0 || b == 1;
    };
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& c = config.stations[static_cast<size_t>(s)];
        for (std::size_t off : {offsetof(StationConfig, active), offsetof(StationConfig, cycleInputInverted),
                                offsetof(StationConfig, resetInputInverted), offsetof(StationConfig, resumeMessage),
                                offsetof(StationConfig, switchOnMessage), offsetof(StationConfig, switchOffMessage),
                                offsetof(StationConfig, shiftSummary), offsetof(StationConfig, showCounters)})
            FUZZ_CHECK(flag(&c, off));
        for (int32_t v : {c.onDelaySeconds, c.offDelaySeconds, c.blockSeconds, c.taktSeconds, c.microStopSeconds,
                          c.resumeSeconds, c.partsPerCycle})
            FUZZ_CHECK(v >= 0 && v <= 999);
    }
    FUZZ_CHECK(flag(&config, offsetof(BoardConfig, startWithButtonNavigation)));
    FUZZ_CHECK(flag(&config, offsetof(BoardConfig, largeEventLayout)));
    FUZZ_CHECK(config.shiftScheme <= 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* state = new BoardState;
    static auto* expected = new BoardConfig;
    static auto* again = new BoardConfig;

    fuzz::writeFile(kConfigFile, data, size);
    fuzz::removeFile(kCountersFile);
    fuzz::removeFile(kCountersBackupFile);
    state->clear();
    loadConfig(state->config);
    checkSafe(state->config);

    // The defaults with as many of the file's bytes as it has, made safe.
    setConfigDefaults(*expected);
    std::memcpy(expected, data, std::min(size, sizeof(BoardConfig)));
    normaliseConfig(*expected);
    FUZZ_CHECK(std::memcmp(expected, &state->config, sizeof(BoardConfig)) == 0);

    // A loaded configuration is what the editor could have saved.
    FUZZ_CHECK(saveConfig(state->config));
    loadConfig(*again);
    FUZZ_CHECK(std::memcmp(again, &state->config, sizeof(BoardConfig)) == 0);

    FUZZ_CHECK(loadCounters(state->counters, encodeDateTime(2024, 3, 4, 13, 59, 50)));
    fuzz::runBoard(*state);
    return 0;
}
