#pragma once
// Writes copies of the counters record away from the display thread: two
// files, each flushed to the disk, take far longer than a display tick may.
// One write at a time, in the order handed over; a copy still waiting is
// replaced by a newer one, since only the newest counters matter on disk.
// The same thread writes the event numbers reserved ahead (event_numbers.dat)
// and keeps, per station, the highest event number that is safe on the disk:
// reserved there, or given to an entry of the counters last written.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "records/record_files.h"
#include "records/records.h"

namespace andon {

class CountersWriter {
public:
    // Writes one record; false when it could not.
    using WriteFunction = std::function<bool(const BoardCounters&)>;
    // Writes the reserved event numbers; false when it could not.
    using NumbersFunction = std::function<bool(const EventNumbersUpTo&)>;

    explicit CountersWriter(WriteFunction write, NumbersFunction writeNumbers = {});
    // Writes what is still waiting, then ends the thread.
    ~CountersWriter();
    CountersWriter(const CountersWriter&) = delete;
    CountersWriter& operator=(const CountersWriter&) = delete;

    // A record to copy the counters into: the one last written when free, so
    // the copy under the lock does not also pay for fresh memory.
    std::unique_ptr<BoardCounters> buffer();
    // Hands a copy over and returns at once. The thread is started by the
    // first copy, so a board that never saves has none.
    void submit(std::unique_ptr<BoardCounters> copy);
    // Hands over the event numbers to reserve; a set still waiting is
    // replaced. Returns at once.
    void submitNumbers(const EventNumbersUpTo& upTo);
    // Per station, the highest event number no later start gives again:
    // `loaded` (what the start found on the disk) at first, then raised by
    // each reservation and each counters record written.
    void setNumbersOnDisk(const EventNumbersUpTo& loaded);
    EventNumbersUpTo numbersOnDisk() const;
    // Waits until every copy and every reservation handed over before the
    // call is written or has failed. true when the newest copy was written.
    bool flush();

    // The newest finished write succeeded (true before any write).
    bool lastOk() const;
    // Writes that failed so far.
    int failures() const;
    // The time stamp (currentTime()) at which the newest successful write
    // ended; 0 before any.
    double lastWrittenTime() const;

private:
    void run();
    void finished(bool ok);                              // with m_ held
    void writeNumbers(std::unique_lock<std::mutex>& lk); // the waiting reservation

    const WriteFunction write_;
    mutable std::mutex m_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::unique_ptr<BoardCounters> waiting_;
    std::unique_ptr<BoardCounters> spare_;
    uint64_t submitted_ = 0; // copies handed over so far
    uint64_t settled_ = 0;   // of those, written, failed or replaced by a newer one
    const NumbersFunction writeNumbers_;
    std::optional<EventNumbersUpTo> numbersWaiting_;
    uint64_t numbersSubmitted_ = 0;
    uint64_t numbersSettled_ = 0;
    bool numbersOk_ = true;
    EventNumbersUpTo onDisk_{};
    bool lastOk_ = true;
    int failures_ = 0;
    double lastWrittenTime_ = 0.0;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace andon
