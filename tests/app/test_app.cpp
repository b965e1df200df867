// Program entry: one board per name, and termination signals that close it
// on the window thread.
#include "support/signal_close.h"
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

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

// A board start in its own process (single_instance_probe.cpp): it says
// "ready", takes the name when told "go", says "first" or "other"; the first
// says "raised" for each later start that reached it.
class ProbeStart {
public:
    explicit ProbeStart(const QString& name)
    {
        process_.start(QStringLiteral(ANDON_SINGLE_INSTANCE_PROBE), {name, QStringLiteral("30000")});
    }
    ~ProbeStart()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Next line of output; empty when none came within ms.
    QString nextLine(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!process_.canReadLine()) {
            const qint64 left = ms - t.elapsed();
            if (left <= 0)
                return {};
            if (!process_.waitForReadyRead(int(left)) && process_.state() == QProcess::NotRunning &&
                !process_.canReadLine())
                return {};
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    void go() { process_.write("go\n"); }
    void flush() { process_.waitForBytesWritten(5000); }

    // The holder lets go of the name when its stdin closes.
    bool endsCleanly()
    {
        process_.closeWriteChannel();
        return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }

    void crash()
    {
        process_.kill(); // SIGKILL: no chance to let go of the name
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// Starts `count` boards under one name and lets them all go at the same
// instant: exactly one must run, every other must end after raising it.
void startTogetherExpectOneRuns(const QString& name, int count)
{
    std::vector<std::unique_ptr<ProbeStart>> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(std::make_unique<ProbeStart>(name));
    for (auto& s : starts)
        ASSERT_EQ(s->nextLine(), QStringLiteral("ready"));
    for (auto& s : starts)
        s->go();
    for (auto& s : starts)
        s->flush();

    ProbeStart* first = nullptr;
    int firsts = 0;
    for (auto& s : starts) {
        const QString verdict = s->nextLine();
        ASSERT_TRUE(verdict == QStringLiteral("first") || verdict == QStringLiteral("other")) << qPrintable(verdict);
        if (verdict == QStringLiteral("first")) {
            ++firsts;
            first = s.get();
        }
    }
    ASSERT_EQ(firsts, 1) << "boards running at once under " << qPrintable(name);

    for (int i = 0; i < count - 1; ++i)
        EXPECT_EQ(first->nextLine(), QStringLiteral("raised")) << "raise " << i + 1 << " of " << count - 1;
    for (auto& s : starts)
        EXPECT_TRUE(s->endsCleanly());
}

TEST(SingleInstance, OfManyStartsAtTheSameInstantExactlyOneRuns)
{
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        startTogetherExpectOneRuns(uniqueName(), 12);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(SingleInstance, NameOfACrashedBoardDoesNotBlockTheNextStart)
{
    const QString name = uniqueName();
    {
        ProbeStart crashed(name);
        ASSERT_EQ(crashed.nextLine(), QStringLiteral("ready"));
        crashed.go();
        ASSERT_EQ(crashed.nextLine(), QStringLiteral("first"));
        crashed.crash();
    }
    // Several at once, so the left-over lock and socket are cleared once.
    startTogetherExpectOneRuns(name, 6);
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
