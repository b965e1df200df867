/*
 * Runs a server body on a thread of its own, with its own Qt event loop, and hands the listening
 * result back to the starting thread. start() blocks until the body calls serve() or returns.
 * serve() publishes the port and error under the mutex, wakes start(), then runs the loop until
 * stop() queues a quit. Port 0 means listening failed.
 */
#include "web/server_thread.h"

#include "support/thread_timing.h"

#include <QEventLoop>

namespace andon {

quint16 ServerThread::start(const char* name, std::function<void(ServerThread&)> body, QString* error)
{
    {
        std::lock_guard lk(mutex_);
        listenDone_ = false;
        listenError_.clear();
    }
    thread_ = std::thread([this, name, body = std::move(body)] {
        nameThisThread(name);
        lowerThreadPriority();
        // Made first: it gives the thread the event dispatcher that the
        // body's timers and sockets need.
        QEventLoop loop;
        threadLoop_ = &loop;
        body(*this);
        // A body that never called serve() has not listened.
        std::lock_guard lk(mutex_);
        if (!listenDone_) {
            listenDone_ = true;
            listened_.notify_all();
        }
    });
    std::unique_lock lk(mutex_);
    listened_.wait(lk, [this] { return listenDone_; });
    // On failure the thread is already finishing, so it is joined here.
    if (port_.load() == 0) {
        if (error)
            *error = listenError_;
        lk.unlock();
        thread_.join();
    }
    return port_.load();
}

void ServerThread::serve(quint16 port, const QString& error)
{
    QEventLoop& loop = *threadLoop_;
    port_.store(port);
    {
        std::lock_guard lk(mutex_);
        listenDone_ = true;
        listenError_ = error;
        loop_ = port ? &loop : nullptr;
    }
    listened_.notify_all();
    if (port == 0)
        return;
    loop.exec();
    std::lock_guard lk(mutex_);
    loop_ = nullptr;
}

void ServerThread::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lk(mutex_);
        // Queued so that quit runs on the server thread, inside its own loop.
        if (loop_)
            QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
    }
    thread_.join();
    port_.store(0);
}

} // namespace andon
