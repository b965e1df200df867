#pragma once
// Waiting on a condition while the links' threads work: Qt's own wait, which
// sleeps in short steps and runs this thread's events between them.
#include <QTest>

#include <chrono>

namespace andon_test {

// Generous for sanitizer builds; met in milliseconds normally.
inline constexpr int kModbusDeadlineMs = 10000;

template <class Cond>
bool waitFor(Cond cond, int timeoutMs = kModbusDeadlineMs)
{
    return QTest::qWaitFor(cond, timeoutMs);
}

} // namespace andon_test
