#pragma once
// An HTTP server's thread with its event loop, for the board's web wall and
// the plant view: start() runs the server's body there and returns once it
// has listened or failed; stop() ends the loop and joins. What the body
// makes lives on the thread and goes when the body returns.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;

namespace andon {

class ServerThread {
public:
    ServerThread() = default;
    ~ServerThread() { stop(); }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Runs `body` on a thread named `name`, at a lower priority than the
    // program's own work (a client can wait). `body` makes what lives on the
    // thread, listens and hands the result to serve(). Returns the bound
    // port, or 0 with `error` set (the thread is then gone).
    quint16 start(const char* name, std::function<void(ServerThread&)> body, QString* error);
    // In `body`: how listening went; when it listens (port not 0), runs the
    // event loop until stop().
    void serve(quint16 port, const QString& error);
    // Ends the loop and joins. Idempotent.
    void stop();
    quint16 port() const { return port_.load(); }

private:
    std::thread thread_;
    std::atomic<quint16> port_{0};
    std::mutex mutex_;
    std::condition_variable listened_;
    bool listenDone_ = false;          // under mutex_
    QString listenError_;              // under mutex_
    QEventLoop* loop_ = nullptr;       // under mutex_: the running loop, to end it
    QEventLoop* threadLoop_ = nullptr; // the thread's own, for serve()
};

} // namespace andon
