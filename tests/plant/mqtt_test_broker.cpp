/*
 * Runs a mosquitto broker as a child process on a localhost port, a TCP relay that stands between
 * a client and that broker, and a libmosquitto subscriber that records what it receives.
 * TestBroker writes mosquitto.conf into its temporary folder, spawns the program and polls the
 * port until it accepts a connection. stop() sends SIGTERM so the broker saves its persistence on
 * exit, and falls back to SIGKILL if the broker does not exit in time. TestRelay's worker thread
 * polls the listening socket, a self-pipe and each client/broker pair, while the test thread
 * steers it only through atomics and a byte written to the pipe. TestSubscriber's callbacks run on
 * the library's loop thread and fill fields guarded by one mutex, which the test thread polls.
 */
#include "mqtt_test_broker.h"

#include <QFile>
#include <QStandardPaths>
#include "common/free_port.h"
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>

#include <algorithm>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed unchanged to the spawned broker by posix_spawn.
extern char** environ;

namespace andon::test {

namespace {
// Started as root, the broker would become the user "mosquitto" and could
// not write its persistence file into the test's folder: it stays who it is.
QString userName()
{
    // getpwuid returns null when the uid has no passwd entry; "root" is then written as the user
    // line.
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}
} // namespace

// The port is chosen once, here, so a stop() followed by start() keeps the broker on the address
// that clients and relays were already given.
TestBroker::TestBroker() : port_(andon::freePort()) {}

TestBroker::~TestBroker()
{
    // Only a child still recorded is signalled, and waitpid reaps it so no zombie outlives the
    // test. SIGKILL saves no persistence on this path.
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
}

QString TestBroker::program()
{
    // The fixed install locations are tried first, then a PATH search; the result is an empty
    // string when neither finds the program.
    for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
        if (QFile::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    }
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
}

// The broker saves its sessions on exit only: a save taken while a message
// to the subscriber awaits its acknowledgement would send it again after a
// restart, a duplicate of the test's own making.
bool TestBroker::start()
{
    // The config is rewritten, truncated, on each start(), so lines added by addConfig() take
    // effect at the next start.
    const QString conf = dir_.filePath(QStringLiteral("mosquitto.conf"));
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // When the extra lines already set allow_anonymous, the default line is left out so the option
    // is not given twice. The multi-argument arg() fills the lowest placeholders left after %1: %2
    // the folder, %3 the extra lines, %4 the default line or nothing, %5 the user.
    const bool login = extra_.contains(QStringLiteral("allow_anonymous"));
    f.write(QStringLiteral("listener %1 127.0.0.1\n"
                           "%4"
                           "persistence true\n"
                           "persistence_location %2/\n"
                           "autosave_interval 3600\n"
                           "max_queued_messages 100000\n"
                           "user %5\n"
                           "%3")
                .arg(port_)
                .arg(dir_.path(), extra_, login ? QString() : QStringLiteral("allow_anonymous true\n"), userName())
                .toUtf8());
    f.close();
    // Started without Qt: a child started through QProcess leaves the race
    // checker blind to the test thread's locks from then on.
    const QByteArray exe = QFile::encodeName(program());
    const QByteArray confPath = QFile::encodeName(conf);
    const QByteArray logPath = QFile::encodeName(dir_.filePath(QStringLiteral("broker.log")));
    // Stdout is opened on broker.log in append mode and stderr is made a copy of it, so both
    // streams of each run go to the one file that log() reads; appending keeps earlier runs'
    // output after a restart.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn takes non-const char pointers, hence the casts; the QByteArrays backing them
    // live until the function returns.
    char* argv[] = {const_cast<char*>(exe.constData()), const_cast<char*>("-c"),
                    const_cast<char*>(confPath.constData()), nullptr};
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not through errno; the actions are
    // freed before rc is looked at, on either outcome.
    const int rc = ::posix_spawn(&pid, exe.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // pid_ is recorded before the readiness wait, so running() can check the child and the
    // destructor can kill it if the wait fails.
    pid_ = pid;
    // Ready once it accepts a connection.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (probe.waitForConnected(200))
            return true;
        if (!running())
            return false;
        QThread::msleep(50);
    }
    return false;
}

void TestBroker::stop()
{
    // A child that is not recorded needs nothing, so calling stop() before start() does nothing.
    if (pid_ <= 0)
        return;
    const auto p = static_cast<pid_t>(pid_);
    ::kill(p, SIGTERM); // it saves its sessions on the way out
    // Up to 200 polls 50 ms apart, about 10 s, for the broker to finish its save and exit; waitpid
    // with WNOHANG reaps it as soon as it has.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(p, nullptr, WNOHANG) == p) {
            pid_ = -1;
            return;
        }
        QThread::msleep(50);
    }
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
    // Reached when the broker outlasted the wait and was killed without saving; pid_ is cleared on
    // both paths so the destructor does not signal a reaped pid.
    pid_ = -1;
}

bool TestBroker::running() const
{
    if (pid_ <= 0)
        return false;
    // waitpid with WNOHANG returns 0 only while the child has not exited, so any other result, an
    // error included, reads as not running.
    return ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG) == 0;
}

QString TestBroker::log() const
{
    QFile f(dir_.filePath(QStringLiteral("broker.log")));
    // An empty string when the file cannot be opened, for example before the first start().
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TestRelay::~TestRelay()
{
    // stop() joins the worker, which reads from the pipe, before either pipe end is closed.
    stop();
    for (int fd : {wakeFds_[0], wakeFds_[1]})
        if (fd >= 0)
            ::close(fd);
}

void TestRelay::stop()
{
    // stopping_ is set before wake() so the worker, woken from poll, sees it at the top of its
    // loop; without the byte it would notice only after poll's 1 s timeout.
    stopping_.store(true);
    wake();
    if (thread_.joinable())
        thread_.join();
    // The listening socket is closed only after the join, because the worker polls and accepts on
    // it until run() returns.
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

bool TestRelay::start(int port)
{
    // The pipe is made once and kept across stop() and start(); non-blocking, so the worker can
    // drain it without waiting and wake() does not block when the pipe is full.
    if (wakeFds_[0] < 0 && ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Cleared so that a relay stopped earlier can run again.
    stopping_.store(false);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    // The port again at once, though its last connections linger closed.
    const int reuse = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Bound to 127.0.0.1. Port 0 lets the kernel pick one and getsockname reads back what was
    // bound: a first start() may get 41873, and start(41873) asks for that same port again.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    // Any failure returns false before the thread is created, so stop() finds nothing to join.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    port_ = ntohs(a.sin_port);
    // The thread is created only after listenFd_ and port_ are set, so run() sees both.
    thread_ = std::thread([this] { run(); });
    return true;
}

void TestRelay::wake()
{
    // Without the pipe there is no worker to wake. The write's result is ignored: a full pipe
    // already holds a pending wake-up.
    if (wakeFds_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &c, 1);
    }
}

void TestRelay::holdReplies(bool hold)
{
    // The worker reads holding_ at the top of each pass; wake() makes it rebuild its poll set now
    // rather than after the 1 s timeout.
    holding_.store(hold);
    wake();
}

void TestRelay::cutConnections()
{
    // Each call takes a ticket one above the count asked before it. The worker closes all pairs
    // and publishes the newest count it saw, so waiting until cutsDone_ reaches the ticket also
    // covers calls made at the same time. Only the running worker advances cutsDone_.
    const int asked = cutsAsked_.fetch_add(1) + 1;
    wake();
    while (cutsDone_.load() < asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestRelay::run()
{
    // One accepted client socket and its own connection to the broker; -1 in both fields marks a
    // pair closed during this pass.
    struct Pair {
        int client;
        int broker;
    };
    std::vector<Pair> pairs;
    const auto closePair = [](Pair& p) {
        ::close(p.client);
        ::close(p.broker);
        p.client = p.broker = -1;
    };
    // Whole or not at all: the peers read all the time, so a blocking send
    // on these small amounts never waits long.
    const auto pass = [](int from, int to) {
        // Reads up to 16 KiB from one side and writes all of it to the other. It returns false on
        // end of stream, on a read error or on a failed write, and the caller then closes the
        // pair. MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE in the test process.
        char b[16384];
        const ssize_t n = ::recv(from, b, sizeof b, 0);
        if (n <= 0)
            return false;
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::send(to, b + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            off += w;
        }
        return true;
    };
    // The worker's own copy of the last cut served, compared with cutsAsked_ on each pass.
    int cutsDone = 0;
    while (!stopping_.load()) {
        const bool holding = holding_.load();
        // Slot 0 is the listener and slot 1 the pipe; pair i takes slots 2+2i (client) and 3+2i
        // (broker). The set is rebuilt on each pass because the pairs and the holding flag change.
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            // While held, the broker side asks for no events, so its data stays in the kernel
            // buffer. Poll still reports POLLERR and POLLHUP, and brokerGone relies on them.
            fds.push_back({p.broker, static_cast<short>(holding ? 0 : POLLIN), 0});
        }
        // A failed poll, for example one interrupted by a signal, simply starts another pass.
        if (::poll(fds.data(), fds.size(), 1000) < 0)
            continue;
        // The pipe is drained fully so the next poll blocks again; several wake-ups in a row
        // collapse into one pass.
        if (fds[1].revents) {
            char b[64];
            while (::read(wakeFds_[0], b, sizeof b) > 0) {
            }
        }
        // A cut is served before any data moves, so nothing held is passed on. The continue also
        // skips the revents, which belong to sockets that were just closed.
        if (const int asked = cutsAsked_.load(); asked != cutsDone) {
            for (Pair& p : pairs)
                closePair(p);
            pairs.clear();
            cutsDone = asked;
            // Published only after the sockets are closed, so cutConnections() returns once the
            // connections are really gone.
            cutsDone_.store(asked);
            continue;
        }
        // pairs still lines up with fds here: no pair is added or erased until after this loop.
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = pairs[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromBroker = fds[3 + 2 * i].revents;
            // A broker gone while held takes what was held with it.
            const bool brokerGone = holding && (fromBroker & (POLLERR | POLLHUP));
            // Client data is passed even while held; broker data is passed only when not held.
            // Outside a hold, a broker hangup shows up as a failed recv in pass().
            if ((fromClient && !pass(p.client, p.broker)) || brokerGone ||
                (fromBroker && !holding && !pass(p.broker, p.client)))
                closePair(p);
        }
        // Closed pairs are removed only after the loop, so the slot indices stay valid during it.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
        // At most one connection is accepted per pass; another pending one makes the next poll
        // return at once.
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Each client gets its own blocking connect to the broker port, during which the
            // worker waits. If the connect fails, the client is closed at once and sees a dropped
            // connection.
            const int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(brokerPort_));
            if (broker < 0 || ::connect(broker, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                if (broker >= 0)
                    ::close(broker);
                continue;
            }
            pairs.push_back({client, broker});
            // Counts only pairs that reached the broker.
            accepted_.fetch_add(1);
        }
    }
    // On stop the worker closes the remaining pairs itself, so both sides see their connection end
    // together.
    for (Pair& p : pairs)
        closePair(p);
}

// mosquitto_new gets clean_session false and this as the object handed to each callback, so the
// subscriber must stay at one address while the loop runs.
TestSubscriber::TestSubscriber(int port, const std::string& clientId, const std::string& filter)
    : filter_(filter), markerTopic_("andon-test/marker/" + clientId)
{
    mosquitto_lib_init();
    mosq_ = mosquitto_new(clientId.c_str(), false, this);
    mosquitto_connect_callback_set(mosq_, &TestSubscriber::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &TestSubscriber::onDisconnect);
    mosquitto_subscribe_callback_set(mosq_, &TestSubscriber::onSubscribe);
    mosquitto_message_callback_set(mosq_, &TestSubscriber::onMessage);
    // A fixed 1 s delay between reconnect attempts, without backoff, so a restarted broker is
    // found again within about a second.
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    // A 5 s keepalive. connect_async does not wait for the connection; the loop thread started
    // next makes it and reconnects after a loss.
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 5);
    mosquitto_loop_start(mosq_);
}

TestSubscriber::~TestSubscriber()
{
    // The loop thread ends by itself once disconnected; cancelled, it could
    // die holding one of the library's mutexes.
    mosquitto_disconnect(mosq_);
    // force false waits for the loop thread to end on its own after the disconnect above; destroy
    // comes only after that thread is gone.
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void TestSubscriber::onConnect(struct mosquitto* m, void* self, int rc)
{
    auto* s = static_cast<TestSubscriber*>(self);
    // A refused connection subscribes to nothing; the library's reconnect tries again.
    if (rc != 0)
        return;
    // One request for both, so that one acknowledgement says both hold.
    char* topics[] = {s->filter_.data(), s->markerTopic_.data()};
    // Both topics at QoS 1. The request is repeated on each connect, because the callback runs on
    // every successful connection, reconnections included.
    mosquitto_subscribe_multiple(m, nullptr, 2, topics, 1, 0, nullptr);
}

void TestSubscriber::onDisconnect(struct mosquitto*, void* self, int)
{
    auto* s = static_cast<TestSubscriber*>(self);
    std::lock_guard lk(s->m_);
    // connected_ becomes false on any disconnect and true only on a subscription acknowledgement,
    // so connected() means subscribed rather than merely connected.
    s->connected_ = false;
}

void TestSubscriber::onSubscribe(struct mosquitto*, void* self, int, int, const int*)
{
    auto* s = static_cast<TestSubscriber*>(self);
    std::lock_guard lk(s->m_);
    s->connected_ = true;
}

void TestSubscriber::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* m)
{
    auto* s = static_cast<TestSubscriber*>(self);
    const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
    std::lock_guard lk(s->m_);
    // Markers are kept apart from the recorded messages. Only the largest number seen is kept, so
    // a marker that arrives twice or out of order does not lower it; toInt() gives 0 for a payload
    // that is not a number.
    if (m->topic == s->markerTopic_)
        s->newestMarker_ = std::max(s->newestMarker_, payload.toInt());
    else
        s->messages_.push_back({m->topic, payload, m->retain});
}

bool TestSubscriber::connected() const
{
    std::lock_guard lk(m_);
    return connected_;
}

// Polled rather than waited on a condition variable: the race checker of
// this compiler cannot see the lock a steady-clock wait releases and takes
// again, and would report the messages' list as raced.
bool TestSubscriber::waitConnected(std::chrono::milliseconds limit)
{
    // The predicate runs under m_ inside waitFor, so connected_ is read there with the lock held.
    return waitFor([this](const std::vector<Message>&) { return connected_; }, limit);
}

std::vector<Message> TestSubscriber::messages() const
{
    std::lock_guard lk(m_);
    // Returns a copy taken under the lock; callers then work on it without holding m_.
    return messages_;
}

std::vector<Message> TestSubscriber::on(const std::string& topic) const
{
    std::vector<Message> out;
    // Moving out of the returned copy leaves the subscriber's own list untouched.
    for (Message& m : messages())
        if (m.topic == topic)
            out.push_back(std::move(m));
    return out;
}

bool TestSubscriber::waitFor(const std::function<bool(const std::vector<Message>&)>& done,
                             std::chrono::milliseconds limit) const
{
    // The condition is checked once before the deadline test, so a zero or negative limit still
    // returns true when it already holds. The lock is released during the 5 ms sleep so the
    // callbacks can add messages.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lk(m_);
            if (done(messages_))
                return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool TestSubscriber::sync(std::chrono::milliseconds limit)
{
    // One deadline covers both waits: with a limit of 2000 ms and 300 ms spent connecting, left()
    // gives the marker wait 1700 ms.
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    };
    if (!waitConnected(limit))
        return false;
    // Each sync uses a fresh number (1, 2, 3 and so on), so an older marker arriving late cannot
    // satisfy a newer wait.
    const int marker = ++markersSent_;
    const QByteArray payload = QByteArray::number(marker);
    // QoS 1 like the messages it follows: it joins the same queue.
    if (mosquitto_publish(mosq_, nullptr, markerTopic_.c_str(), static_cast<int>(payload.size()), payload.constData(),
                          1, false) != MOSQ_ERR_SUCCESS)
        return false;
    // newestMarker_ is written by the loop thread and read here only through waitFor, under m_.
    return waitFor([&](const std::vector<Message>&) { return newestMarker_ >= marker; }, left());
}

void TestSubscriber::clear()
{
    std::lock_guard lk(m_);
    // Drops only the recorded messages; markers and the connection flag stay as they are.
    messages_.clear();
}

} // namespace andon::test
