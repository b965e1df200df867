#include "fuzz/records_rig.h"

#include "support/date_time.h"
#include "engine/event_log.h"
#include "fuzz/fuzz_support.h"
#include "acquisition/input_image.h"
#include "engine/production_engine.h"

#include <mutex>

namespace andon::fuzz {

namespace {
constexpr int kPasses = 200; // 20 s at 100 ms, across 14:00

void useTexts(const BoardState& state)
{
    volatile qsizetype sink = state.config.topCaption.get().size();
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& cfg = state.station(s);
        const StationCounters& c = state.countersOf(s);
        sink = sink + inputSummary(cfg).size() + cfg.name.get().size() + cfg.shortName.get().size() +
               cfg.unit.get().size() + cfg.description.get().size();
        // The entries the panels list, then a spread over the rest of the log.
        for (int i = 1; i <= kEvents; i = i < 24 ? i + 1 : i + 97) {
            const EventEntry& e = c.events[i];
            sink = sink + EventLog::shortLine(e, cfg).size() + EventLog::text(e, cfg).size();
            sink = sink + EventLog::textColour(e).hex() + EventLog::markerColour(e).hex() + e.stopSeconds();
        }
    }
}
} // namespace

void runBoard(BoardState& state)
{
    setTime(encodeDateTime(2024, 3, 4, 13, 59, 50));
    state.live = LiveState{};
    state.live.panelCount = panelCount(state.config);
    state.live.buttonNavigation = state.config.startWithButtonNavigation;

    std::mutex mutex;
    InputImage image;
    EventLog log(state);
    ProductionEngine engine(state, log, image);
    {
        RecordsLock lk(mutex);
        log.addRestarts(lk);
    }
    // Inputs from a fixed sequence: a few flip on each pass, so that every
    // input rises and falls and the status and andon pairs meet in each
    // combination.
    uint32_t r = 12345;
    for (int k = 0; k < kPasses; ++k) {
        advanceMs(100);
        RecordsLock lk(mutex);
        for (int n = 0; n < 2; ++n) {
            r = r * 1664525u + 1013904223u;
            const auto i = static_cast<size_t>(1 + (r >> 8) % kInputs);
            state.live.simulatedInputs[i] = !state.live.simulatedInputs[i];
        }
        engine.pass(lk);
        engine.pollTick();
        if (k % 5 == 4) {
            engine.confirmPending(lk);
            log.tickSecond(lk);
        }
        if (k == kPasses / 2) {
            // What the board does at minute 58 and at a shift change.
            for (int s = 1; s <= kStations; ++s) {
                engine.closeHourBar(lk, s);
                engine.takePartsSinceRateUpdate(lk, s);
                if (state.station(s).active && state.station(s).shiftSummary)
                    log.addShiftSummary(lk, s, 1);
                engine.resetCounterSet(lk, s, CounterSet::Shift);
            }
        }
    }
    RecordsLock lk(mutex);
    for (int s = 1; s <= kStations; ++s)
        computeStatusShares(state.countersOf(s), state.liveOf(s));
    useTexts(state);
}

} // namespace andon::fuzz
