#include "support/signal_close.h"

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace andon {

#if defined(Q_OS_UNIX)

namespace {
int g_fds[2] = {-1, -1};

void onSignal(int)
{
    char c = 1;
    // Only async-signal-safe work here: wake the window thread.
    [[maybe_unused]] ssize_t n = ::write(g_fds[0], &c, 1);
}
} // namespace

SignalCloser::SignalCloser(std::function<void()> cb, QObject* parent) : QObject(parent), onSignal_(std::move(cb))
{
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    auto* n = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(n, &QSocketNotifier::activated, this, [this] {
        char c;
        [[maybe_unused]] ssize_t r = ::read(g_fds[1], &c, 1);
        if (onSignal_)
            onSignal_();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

SignalCloser::~SignalCloser()
{
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}
#else
// Windows: the console and session-end close paths reach the window's close
// event through Qt already.
SignalCloser::SignalCloser(std::function<void()> cb, QObject* parent) : QObject(parent), onSignal_(std::move(cb)) {}
SignalCloser::~SignalCloser() = default;
#endif

} // namespace andon
