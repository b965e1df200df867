#include "board/counters_writer.h"

#include "support/clock.h"

#include <cstdio>
#include <utility>

namespace andon {

namespace {
bool writeCatching(const CountersWriter::WriteFunction& write, const BoardCounters& copy)
{
    // Whatever goes wrong in a write is a failed save, never the end of the program.
    try {
        return write(copy);
    } catch (...) {
        return false;
    }
}
} // namespace

CountersWriter::CountersWriter(WriteFunction write) : write_(std::move(write)) {}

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

bool CountersWriter::flush()
{
    std::unique_lock lk(m_);
    const uint64_t target = submitted_;
    done_.wait(lk, [&] { return settled_ >= target; });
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
        work_.wait(lk, [this] { return waiting_ || quit_; });
        if (!waiting_)
            return;
        std::unique_ptr<BoardCounters> copy = std::move(waiting_);
        const uint64_t upTo = submitted_; // the copies it replaced settle with it
        lk.unlock();
        const bool ok = writeCatching(write_, *copy);
        lk.lock();
        spare_ = std::move(copy);
        settled_ = upTo;
        finished(ok);
        done_.notify_all();
    }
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
