// Program entry: one board per name, and termination signals that close it
// on the window thread.
#include "signal_close.h"
#include "single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using andon::SignalCloser;
using andon::SingleInstance;

// Processes events until cond holds or a generous deadline passes.
template <typename F>
bool waitFor(F cond, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

QString uniqueName() { return QStringLiteral("andon-test-") + QUuid::createUuid().toString(QUuid::Id128); }

TEST(SingleInstance, SecondStartFindsTheFirstAndRaisesIt)
{
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.acquire());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raised] { ++raised; });

    SingleInstance second(name);
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(waitFor([&] { return raised == 1; }));

    first.release();
    SingleInstance third(name);
    EXPECT_TRUE(third.acquire());
}

TEST(SignalClose, TerminationSignalClosesOnTheWindowThread)
{
    int calls = 0;
    SignalCloser sc([&calls] { ++calls; });
    std::raise(SIGTERM);
    EXPECT_TRUE(waitFor([&] { return calls == 1; }));
    std::raise(SIGINT);
    EXPECT_TRUE(waitFor([&] { return calls == 2; }));
}

} // namespace
