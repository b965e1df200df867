#pragma once
// Writes copies of the counters record away from the display thread: two
// files, each flushed to the disk, take far longer than a display tick may.
// One write at a time, in the order handed over; a copy still waiting is
// replaced by a newer one, since only the newest counters matter on disk.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "records/records.h"

namespace andon {

class CountersWriter {
public:
    // Writes one record; false when it could not.
    using WriteFunction = std::function<bool(const BoardCounters&)>;

    explicit CountersWriter(WriteFunction write);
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
    // Waits until every copy handed over before the call is written or has
    // failed. true when the newest of them was written.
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
    void finished(bool ok); // with m_ held

    const WriteFunction write_;
    mutable std::mutex m_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::unique_ptr<BoardCounters> waiting_;
    std::unique_ptr<BoardCounters> spare_;
    uint64_t submitted_ = 0; // copies handed over so far
    uint64_t settled_ = 0;   // of those, written, failed or replaced by a newer one
    bool lastOk_ = true;
    int failures_ = 0;
    double lastWrittenTime_ = 0.0;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace andon
