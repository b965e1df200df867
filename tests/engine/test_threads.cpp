// The engine and polling threads running for a few seconds while this thread
// does the window's work on the same records: confirmations, snapshot copies,
// shift resets, hourly bars, the return time of button navigation, the event
// page's copy. Run under ThreadSanitizer in CI.
#include "common/engine_fixture.h"
#include "common/station_mix.h"

#include "engine/button_navigation.h"
#include "engine/engine_runner.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace {
using namespace andon;

BoardCounters g_snapshot; // the window's copy for drawing and saving

class EngineThreads : public EngineTest {
protected:
    EngineRunner runner{engine, mutex};
};

TEST_F(EngineThreads, RunAlongsideTheWindowThread)
{
    for (int s = 1; s <= kStations; ++s) {
        StationConfig& c = station(s, s);
        wireLineInputs(c, s);
        c.statusMode = static_cast<StatusMode>(s % 4);
        c.andonMode = static_cast<AndonMode>(s % 3);
        c.resetInput = 61;
        c.rejectInput = 62;
        c.pageButtonInput = static_cast<uint16_t>(63 + s % 2);
        c.timeMode = static_cast<TimeMode>(s % 2);
        c.switchOnMessage = c.switchOffMessage = true;
        c.resumeMessage = true;
        c.resumeSeconds = 5;
        c.shiftSummary = true;
        c.showCounters = true;
        state.liveOf(s).status =
            c.statusMode == StatusMode::AlwaysWork ? StationStatus::Work : StationStatus::PlannedStop;
    }
    state.live.buttonNavigation = true;

    std::atomic<int> requests{0};
    runner.setPollRequest([&requests] {
        requests.fetch_add(1);
        return true;
    });

    std::mt19937 rng(7);
    runner.start();

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int iteration = 0;
    LiveState liveSnapshot;
    std::array<EventEntry, 60> shown{};
    while (std::chrono::steady_clock::now() < end) {
        clock.advanceMs(100); // the clock runs about 30 times faster than real time
        {
            // The simulator window writes its inputs.
            RecordsLock lk(mutex);
            for (int i = 1; i <= kInputs; ++i) {
                if (rng() % (i <= 12 ? 4 : 40) == 0)
                    state.live.simulatedInputs[i] = !state.live.simulatedInputs[i];
            }
        }
        std::array<uint8_t, 11> groups{};
        for (auto& g : groups)
            g = static_cast<uint8_t>(rng());
        image.publish(groups); // the serial thread's part
        if (iteration == 150)
            engine.setInputModules(2); // from here the engine reads the concentrator

        if (iteration % 5 == 0)
            confirm();
        {
            RecordsLock lk(mutex);
            std::memcpy(&g_snapshot, &state.counters, sizeof g_snapshot);
            liveSnapshot = state.live;
        }
        for (int s = 1; s <= kStations; ++s)
            computeStatusShares(g_snapshot.stations[static_cast<size_t>(s)],
                                liveSnapshot.stations[static_cast<size_t>(s)]);
        if (iteration % 10 == 0) {
            RecordsLock lk(mutex);
            log.tickSecond(lk);
            ButtonNavigation(state.live).secondPassed(lk);
            for (int s = 1; s <= kStations; ++s)
                engine.takePartsSinceRateUpdate(lk, s);
        }
        if (iteration % 40 == 0) {
            RecordsLock lk(mutex);
            for (int s = 1; s <= kStations; ++s) {
                log.addShiftSummary(lk, s, 1);
                engine.resetCounterSet(lk, s, CounterSet::Shift);
            }
        }
        if (iteration % 60 == 0) {
            RecordsLock lk(mutex);
            for (int s = 1; s <= kStations; ++s)
                engine.closeHourBar(lk, s);
        }
        if (iteration % 3 == 0) {
            // The event page copies the shown station's newest events.
            RecordsLock lk(mutex);
            const int s = 1 + iteration % kStations;
            for (int n = 0; n < 60; ++n)
                shown[static_cast<size_t>(n)] = state.countersOf(s).events[n + 1];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ++iteration;
    }
    runner.stop();

    // The threads did their work; the figures themselves are checked elsewhere.
    EXPECT_GT(requests.load(), 0);
    int cycles = 0, seconds = 0;
    for (int s = 1; s <= kStations; ++s) {
        cycles += state.countersOf(s).sets[0].cycles;
        for (int j = 0; j < 6; ++j)
            seconds += state.countersOf(s).sets[0].secondsIn[j];
        EXPECT_GT(events(s), 0);
    }
    EXPECT_GT(cycles, 0);
    EXPECT_GT(seconds, 0);
    EXPECT_GT(engine.cycleTicks(1).load() + state.countersOf(1).sets[0].cycles, 0);
}

TEST_F(EngineThreads, StopBeforeStartRunsNoPass)
{
    station(1, 1);
    in(1, true);
    runner.stop();  // returns at once
    runner.start(); // once stopped, the engine stays stopped
    runner.stop();
    EXPECT_FALSE(state.live.stationDebounced[1]);
    EXPECT_EQ(engine.cycleTicks(1).load(), 0);
}

} // namespace
