#include "acquisition/link_worker.h"

#include <QThread>

namespace andon {

LinkWorker::LinkWorker()
{
    // Made here, before the link's thread starts; queued, so each emit from
    // any thread runs the task on the link's thread.
    connect(this, &LinkWorker::taskWaiting, this, &LinkWorker::runTask, Qt::QueuedConnection);
}

bool LinkWorker::runAndWait(std::function<bool()> task)
{
    std::lock_guard<std::mutex> one(callMutex_);
    {
        std::lock_guard<std::mutex> lk(mailMutex_);
        task_ = std::move(task);
        done_ = false;
    }
    emit taskWaiting(QPrivateSignal());
    std::unique_lock<std::mutex> lk(mailMutex_);
    doneCv_.wait(lk, [this] { return done_; });
    return result_;
}

void LinkWorker::runTask()
{
    std::function<bool()> task;
    {
        std::lock_guard<std::mutex> lk(mailMutex_);
        task = std::move(task_);
        task_ = nullptr;
    }
    const bool result = task && task();
    // Told under the lock: the waiting owner may go on to destroy this worker
    // as soon as it sees the result.
    std::lock_guard<std::mutex> lk(mailMutex_);
    result_ = result;
    done_ = true;
    doneCv_.notify_all();
}

LinkThread::~LinkThread()
{
    if (!thread_)
        return;
    thread_->quit();
    thread_->wait();
}

void LinkThread::ensureStarted(QObject& worker)
{
    if (thread_)
        return;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QString::fromLatin1(name_));
    worker.moveToThread(thread_.get());
    thread_->start();
}

} // namespace andon
