#pragma once
// The part every link's worker shares: it lives in the link's own thread and
// runs tasks there for the owner's thread, which waits for the result. The
// task crosses in a mailbox under our own lock, so the hand-over is visible
// to the race checker; Qt's queue only carries the call to take it.
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace andon {

class LinkWorker : public QObject {
    Q_OBJECT
public:
    LinkWorker();

    // Runs `task` on the worker's thread and waits for its result.
    bool runAndWait(std::function<bool()> task);

signals:
    // A signal connected once, not an invokeMethod call: those allocate a
    // call object in our code at each call, which the race checker sees
    // cross to the link's thread through Qt's queue, a hand-over it cannot see.
    void taskWaiting(QPrivateSignal);

private:
    void runTask();

    std::mutex callMutex_; // one waiting call at a time
    std::mutex mailMutex_;
    std::condition_variable doneCv_;
    std::function<bool()> task_; // under mailMutex_, as the two below
    bool done_ = false;
    bool result_ = false;
};

// The link's thread, started on first use so a board on the simulator runs
// none, with the worker moved into it. Owner's thread only.
class LinkThread {
public:
    explicit LinkThread(const char* name) : name_(name) {}
    ~LinkThread(); // quits and joins
    LinkThread(const LinkThread&) = delete;
    LinkThread& operator=(const LinkThread&) = delete;

    void ensureStarted(QObject& worker);
    bool started() const { return thread_ != nullptr; }

private:
    const char* name_;
    std::unique_ptr<QThread> thread_;
};

} // namespace andon
