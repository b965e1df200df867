#pragma once
// The production engine's logic: input conditioning, status and andon
// proposals and their confirmation, counting, time accounting and hourly
// bars. A plain class with no thread, no wait and no lock of its own, so a
// test drives it pass by pass with the clock set; EngineRunner runs it on
// the engine and polling threads.
//
// Every step takes a `const RecordsLock&`: the caller holds the records lock.
// Only the input modules and the cycle ticks are atomic, as the polling
// thread and the owner touch them without the lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/event_log.h"
#include "acquisition/input_image.h"
#include "engine/live_state.h"
#include "records/records_lock.h"

namespace andon {

// One pending status or andon change of a station.
template <class Code>
struct PendingChange {
    bool pending = false;
    Code code{};           // the proposed status or andon call
    uint8_t ticksLeft = 0; // confirmation ticks left
    bool inputA = false;   // input A at the time of the proposal
    bool inputB = false;   // input B at the time of the proposal
};

// What the status and andon inputs propose in each mode; nothing for a mode
// without inputs (or a code no mode has).
std::optional<StationStatus> statusFromInputs(StatusMode mode, bool inputA, bool inputB);
std::optional<AndonCall> andonFromInputs(AndonMode mode, bool inputA, bool inputB);

class ProductionEngine {
public:
    static constexpr int64_t kNoReading = std::numeric_limits<int64_t>::min();

    ProductionEngine(BoardState& state, EventLog& events, const InputImage& image);
    ProductionEngine(const ProductionEngine&) = delete;
    ProductionEngine& operator=(const ProductionEngine&) = delete;

    // Where inputs come from: 0 the simulator, 1..4 concentrator modules. Any thread.
    void setInputModules(uint8_t modules) { modules_.store(modules, std::memory_order_relaxed); }
    uint8_t inputModules() const { return modules_.load(std::memory_order_relaxed); }
    // The inputs come from a concentrator, which must be polled.
    bool pollsConcentrator() const
    {
        const uint8_t modules = inputModules();
        return modules >= 1 && modules <= 4;
    }

    // After a pass: inputs are still being debounced, or the per-second step
    // has just run (delays and blocking end in the pass after it), so the next
    // pass is due in 1 ms. Otherwise nothing changes before the next input,
    // second or confirmation.
    bool settling(const RecordsLock&) const { return settling_; }
    // LiveState::shownChanges: raised by every change the wall shows at once.
    uint64_t shownChanges(const RecordsLock&) const { return state_.live.shownChanges; }

    // ---- steps, each callable from a test with the clock set ----------------
    void pass(const RecordsLock&);           // one engine pass
    void confirmPending(const RecordsLock&); // the 500 ms confirmation tick
    // The polling thread's 100 ms tick: raises every station's cycle ticks.
    // Needs no lock.
    void pollTick();

    void readInputs(const RecordsLock&);
    void debounce(const RecordsLock&);
    void stampWorkEnd(const RecordsLock&);
    void detectCycles(const RecordsLock&);
    void proposeStatusAndAndon(const RecordsLock&);
    void accountSecond(const RecordsLock&);
    void onCycleStart(const RecordsLock&, int station);
    void onCycleEnd(const RecordsLock&, int station);
    void resetCounterSet(const RecordsLock&, int station, CounterSet set);
    void closeHourBar(const RecordsLock&, int station);
    // Products counted since the last call, and clears them in the same step.
    int32_t takePartsSinceRateUpdate(const RecordsLock&, int station);

    // ---- state, read by tests (under the lock except cycleTicks) ------------
    const PerInput<bool>& rawInputs() const { return rawInputs_; }
    const PerStation<bool>& cycleInputOn() const { return cycleInputOn_; }
    const PerStation<PendingChange<StationStatus>>& pendingStatus() const { return pendingStatus_; }
    // The last proposed codes; a test that starts from a settled state sets them.
    PerStation<StationStatus>& lastProposedStatus() { return lastProposedStatus_; }
    PerStation<AndonCall>& lastProposedAndon() { return lastProposedAndon_; }
    int32_t partsSinceRateUpdate(int station) const { return partsSinceRate_[static_cast<size_t>(station)]; }
    // 100 ms ticks since the station's last cycle, raised by the polling thread.
    std::atomic<int32_t>& cycleTicks(int station) { return cycleTicks_[static_cast<size_t>(station)]; }

private:
    static PerStation<int64_t> filled(int64_t value)
    {
        PerStation<int64_t> stamps;
        stamps.fill(value);
        return stamps;
    }
    bool input(unsigned number) const { return isInputNumber(number) && rawInputs_[number]; }
    void onNewSecond(const RecordsLock&, double now);
    bool debouncing() const;
    void onInputRise(const RecordsLock&, int input, double now);
    void updateCycleTime(int station, int32_t ticks);

    BoardState& state_;
    EventLog& events_;
    const InputImage& image_;
    std::atomic<uint8_t> modules_{0};

    // Conditioning, per station unless said otherwise.
    PerInput<bool> rawInputs_{};
    PerStation<bool> cycleInputOn_{};    // main input, inverted as configured
    PerStation<int32_t> offDelayLeft_{}; // seconds
    PerStation<bool> delayedInput_{};    // main input held by its off-delay
    PerStation<int32_t> debouncePasses_{};
    PerInput<int32_t> inputDebouncePasses_{};
    PerStation<int32_t> secondsOn_{}; // seconds the debounced input has been on, for the on-delay
    PerStation<int32_t> blockSecondsLeft_{};
    double lastSecondTime_ = 0.0;
    bool settling_ = true;

    PerStation<PendingChange<StationStatus>> pendingStatus_{};
    PerStation<PendingChange<AndonCall>> pendingAndon_{};
    PerStation<StationStatus> lastProposedStatus_{};
    PerStation<AndonCall> lastProposedAndon_{};

    // Counting.
    PerStation<bool> working_{}; // the work flag of the time accounting
    PerStation<bool> wasWorking_{};
    PerStation<int32_t> taktSecondsLeft_{};
    PerStation<std::atomic<int32_t>> cycleTicks_{};
    PerStation<std::array<int32_t, 3>> recentCycleTicks_{};
    PerStation<int32_t> partsSinceRate_{};
    // Monotonic readings of this run's stamps (kNoReading: the stamp is older).
    PerStation<int64_t> lastCycleMono_ = filled(kNoReading);
    PerStation<int64_t> workEndMono_ = filled(kNoReading);
};

} // namespace andon
