#include "board/counters_writer.h"

#include "support/clock.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace andon {

namespace {
template <typename Write, typename Record>
bool writeCatching(const Write& write, const Record& copy)
{
    // Whatever goes wrong in a write is a failed save, never the end of the program.
    try {
        return write(copy);
    } catch (...) {
        return false;
    }
}
} // namespace

CountersWriter::CountersWriter(WriteFunction write, NumbersFunction writeNumbers)
    : write_(std::move(write)),
      writeNumbers_(writeNumbers ? std::move(writeNumbers)
                                 : [](const EventNumbersUpTo& upTo) { return saveEventNumbers(upTo); })
{
}

CountersWriter::~CountersWriter()
{
    {
        std::lock_guard lk(m_);
        quit_ = true;
    }
    work_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<BoardCounters> CountersWriter::buffer()
{
    {
        std::lock_guard lk(m_);
        if (spare_)
            return std::move(spare_);
    }
    return std::make_unique<BoardCounters>();
}

void CountersWriter::submit(std::unique_ptr<BoardCounters> copy)
{
    std::unique_ptr<BoardCounters> replaced; // freed after the lock is let go
    {
        std::lock_guard lk(m_);
        replaced = std::exchange(waiting_, std::move(copy));
        ++submitted_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    work_.notify_one();
}

void CountersWriter::submitNumbers(const EventNumbersUpTo& upTo)
{
    {
        std::lock_guard lk(m_);
        numbersWaiting_ = upTo;
        ++numbersSubmitted_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    work_.notify_one();
}

void CountersWriter::setNumbersOnDisk(const EventNumbersUpTo& loaded)
{
    std::lock_guard lk(m_);
    onDisk_ = loaded;
}

EventNumbersUpTo CountersWriter::numbersOnDisk() const
{
    std::lock_guard lk(m_);
    return onDisk_;
}

bool CountersWriter::flush()
{
    std::unique_lock lk(m_);
    const uint64_t target = submitted_;
    const uint64_t numbersTarget = numbersSubmitted_;
    done_.wait(lk, [&] { return settled_ >= target && numbersSettled_ >= numbersTarget; });
    return lastOk_;
}

bool CountersWriter::lastOk() const
{
    std::lock_guard lk(m_);
    return lastOk_;
}

int CountersWriter::failures() const
{
    std::lock_guard lk(m_);
    return failures_;
}

double CountersWriter::lastWrittenTime() const
{
    std::lock_guard lk(m_);
    return lastWrittenTime_;
}

void CountersWriter::run()
{
    std::unique_lock lk(m_);
    for (;;) {
        // Whatever is waiting is written even when asked to quit: the last
        // save at close must reach the disk.
        work_.wait(lk, [this] { return waiting_ || numbersWaiting_ || quit_; });
        // The reservation first: events wait for it, and it is small.
        if (numbersWaiting_) {
            writeNumbers(lk);
            continue;
        }
        if (!waiting_)
            return;
        std::unique_ptr<BoardCounters> copy = std::move(waiting_);
        const uint64_t upTo = submitted_; // the copies it replaced settle with it
        lk.unlock();
        const bool ok = writeCatching(write_, *copy);
        lk.lock();
        if (ok) {
            // The numbers of the entries written are the log's own now: a
            // start reads them back from it and numbers on from there.
            for (int s = 1; s <= kStations; ++s) {
                const uint32_t next = copy->stations[static_cast<size_t>(s)].nextEventSeq;
                uint32_t& safe = onDisk_[static_cast<size_t>(s)];
                if (next > 0 && next - 1 > safe)
                    safe = next - 1;
            }
        }
        spare_ = std::move(copy);
        settled_ = upTo;
        finished(ok);
        done_.notify_all();
    }
}

void CountersWriter::writeNumbers(std::unique_lock<std::mutex>& lk)
{
    const EventNumbersUpTo upTo = *numbersWaiting_;
    numbersWaiting_.reset();
    const uint64_t upToSubmitted = numbersSubmitted_;
    lk.unlock();
    const bool ok = writeCatching(writeNumbers_, upTo);
    lk.lock();
    if (ok) {
        for (int s = 1; s <= kStations; ++s)
            onDisk_[static_cast<size_t>(s)] = std::max(onDisk_[static_cast<size_t>(s)], upTo[static_cast<size_t>(s)]);
    } else if (numbersOk_) { // once per run of failures
        std::fprintf(stderr, "andon-board: %s could not be written; new events wait for the next save\n",
                     qPrintable(kEventNumbersFile));
    }
    numbersOk_ = ok;
    numbersSettled_ = upToSubmitted;
    done_.notify_all();
}

void CountersWriter::finished(bool ok)
{
    if (ok) {
        lastWrittenTime_ = currentTime();
    } else {
        ++failures_;
        if (lastOk_) // once per run of failures, not every two minutes
            std::fprintf(stderr, "andon-board: the counters could not be saved\n");
    }
    lastOk_ = ok;
}

} // namespace andon
