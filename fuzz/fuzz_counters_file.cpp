// database.dat and _database.dat with any bytes and lengths, each present or
// missing. Loading fails only when both files are there and both are short;
// otherwise the record comes whole from the main file, else from the backup,
// else fresh, and made safe; saving and loading it again changes nothing; the
// engine, the event log and the texts then run on it (with the sample
// stations' configuration) without a sanitizer report.
//
// Input: flags (bit 0 main present, bit 1 backup present, bit 2 the main is
// the first `split` bytes of a backup that holds them all, as a main cut
// short), `split` (3 bytes, little-endian), then the bytes. Without bit 2 the
// main file is the first `split` bytes and the backup the rest; with only a
// main file it takes everything.
#include "fuzz/fuzz_support.h"
#include "fuzz/records_rig.h"

#include "support/date_time.h"
#include "records/record_files.h"
#include "tools/sample_board.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
using namespace andon;

constexpr std::size_t kRecord = sizeof(BoardCounters);

bool stampSafe(double t) { return t == 0.0 || (t >= 0.0 && t <= 2958466.0); }

void checkSafe(const BoardCounters& counters)
{
    for (const StationCounters& c : counters.stations) {
        for (double t : {c.lastCycleTime, c.workEndTime, c.statusSince, c.andonSince, c.lastResetTime})
            FUZZ_CHECK(stampSafe(t));
        for (const EventEntry& e : c.events.entries)
            FUZZ_CHECK(stampSafe(e.time));
        FUZZ_CHECK(c.averageCycleSeconds >= 0.0f && c.averageCycleSeconds < 1e9f);
        for (const CounterSetRecord& set : c.sets) {
            const double parts = partsOf(set);
            FUZZ_CHECK(std::memcmp(&parts, &set.exactParts, sizeof parts) == 0);
        }
    }
}

// What readCountersFile promises for one file of `length` bytes.
void checkRead(const QString& name, std::size_t length, BoardCounters& scratch)
{
    qint64 bytes = -1;
    bool threw = false;
    try {
        FUZZ_CHECK(readCountersFile(fuzz::scratchFolder() + QLatin1Char('/') + name, scratch, &bytes));
    } catch (const std::runtime_error&) {
        threw = true;
    }
    FUZZ_CHECK(threw == (length < kRecord));
    FUZZ_CHECK(bytes == static_cast<qint64>(std::min(length, kRecord)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* state = new BoardState;
    static auto* expected = new BoardCounters;
    static auto* again = new BoardCounters;
    static const auto* config = [] {
        auto* c = new BoardConfig;
        fillSampleConfig(*c);
        return c;
    }();

    if (size < 4)
        return 0;
    const uint8_t flags = data[0];
    std::size_t split = data[1] | (data[2] << 8) | (data[3] << 16);
    data += 4;
    size -= 4;
    split = std::min(split, size);
    const bool mainThere = flags & 1;
    const bool backupThere = flags & 2;
    const uint8_t* mainBytes = data;
    const std::size_t mainLength = backupThere ? split : size;
    const uint8_t* backupBytes = flags & 4 ? data : data + split;
    const std::size_t backupLength = flags & 4 ? size : size - split;

    fuzz::removeFile(kCountersFile);
    fuzz::removeFile(kCountersBackupFile);
    if (mainThere)
        fuzz::writeFile(kCountersFile, mainBytes, mainLength);
    if (backupThere)
        fuzz::writeFile(kCountersBackupFile, backupBytes, backupLength);
    if (mainThere)
        checkRead(kCountersFile, mainLength, *expected);
    if (backupThere)
        checkRead(kCountersBackupFile, backupLength, *expected);

    const double now = encodeDateTime(2024, 3, 4, 13, 59, 50);
    const bool mainWhole = mainLength >= kRecord;
    const bool backupWhole = backupLength >= kRecord;
    std::memset(&state->counters, 0xCD, kRecord);
    const bool loaded = loadCounters(state->counters, now);
    FUZZ_CHECK(loaded == !(mainThere && !mainWhole && backupThere && !backupWhole));
    if (!loaded)
        return 0;
    checkSafe(state->counters);

    // Where the record came from.
    if (!mainThere) {
        for (int s = 1; s <= kStations; ++s)
            FUZZ_CHECK(state->countersOf(s).statusSince == now);
    } else if (mainWhole || backupThere) {
        std::memcpy(expected, mainWhole ? mainBytes : backupBytes, kRecord);
        normaliseCounters(*expected);
        FUZZ_CHECK(std::memcmp(expected, &state->counters, kRecord) == 0);
    } else {
        // A main file cut short with no backup: its whole station records stay.
        const std::size_t whole = mainLength / sizeof(StationCounters);
        for (std::size_t s = 1; s < whole && s <= kStations; ++s)
            FUZZ_CHECK(state->counters.stations[s].sets[0].cycles ==
                       reinterpret_cast<const StationCounters*>(mainBytes)[s].sets[0].cycles);
        for (std::size_t s = std::max<std::size_t>(whole, 1); s <= kStations; ++s)
            FUZZ_CHECK(state->counters.stations[s].statusSince == now);
    }

    // Saved and loaded again: nothing changes.
    FUZZ_CHECK(saveCounters(state->counters));
    FUZZ_CHECK(loadCounters(*again, now));
    FUZZ_CHECK(std::memcmp(again, &state->counters, kRecord) == 0);

    std::memcpy(&state->config, config, sizeof(BoardConfig));
    fuzz::runBoard(*state);
    return 0;
}
