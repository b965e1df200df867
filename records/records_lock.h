#pragma once
// The one lock over the records and the engine's state. Steps that read or
// write them take a `const RecordsLock&`, so the compiler sees that the caller
// holds it; nothing else proves the lock.
#include <mutex>

namespace andon {

class RecordsLock {
public:
    explicit RecordsLock(std::mutex& m) : guard_(m) {}
    RecordsLock(const RecordsLock&) = delete;
    RecordsLock& operator=(const RecordsLock&) = delete;

private:
    std::lock_guard<std::mutex> guard_;
};

} // namespace andon
