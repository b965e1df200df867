// The web wall under load: the running board with its window and 500 ms
// display loop (offscreen), the engine, the web server on its thread, and
// CLIENTS connections on this machine (one client thread) that each poll
// /api/stations and /wall.png every PERIOD_MS, as the page does, for
// SECONDS. First the same time without clients, for comparison.
// Prints the requests answered and failed, the request rate and latencies,
// and the display ticks: how long each held the display thread, how long
// handing the frame to the server took, and how far the ticks drifted from
// their 500 ms rhythm.
//   andon_web_load [SECONDS] [CLIENTS] [PERIOD_MS]   (default 30 200 1000; PERIOD_MS 0: flat out)
#include "support/app_folder.h"
#include "board/board.h"
#include "ui/main_window.h"
#include "records/record_files.h"
#include "tools/sample_board.h"
#include "web/web_server.h"
#include "timing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
using namespace andon;
using bench::ms;
using bench::percentile;
using bench::Steady;

// ---- the clients ----------------------------------------------------------------

struct ClientFigures {
    long answered = 0;
    long failed = 0;
    double bytes = 0;
    std::vector<double> latencyMs;
};

// One polling client on a keep-alive connection: the station list, then the
// wall picture, then a pause until its next period. Any error, a status
// other than 200 or no answer within 10 s counts as a failed request; the
// connection is then opened afresh.
class PollingClient : public QObject {
public:
    PollingClient(quint16 port, int periodMs, int startDelayMs, ClientFigures& figures)
        : port_(port), periodMs_(periodMs), figures_(figures)
    {
        connect(&socket_, &QTcpSocket::connected, this, [this] { send(); });
        connect(&socket_, &QTcpSocket::readyRead, this, [this] { received(); });
        connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
            if (waiting_)
                fail();
        });
        timeout_.setSingleShot(true);
        connect(&timeout_, &QTimer::timeout, this, [this] { fail(); });
        QTimer::singleShot(startDelayMs, this, [this] { poll(); });
    }
    // clang-format off
    void stop() { stopped_ = true; socket_.abort(); }
    // clang-format on

private:
    void poll()
    {
        if (stopped_)
            return;
        pollStart_ = Steady::now();
        target_ = 0;
        if (socket_.state() == QAbstractSocket::ConnectedState)
            send();
        else if (socket_.state() == QAbstractSocket::UnconnectedState)
            socket_.connectToHost(QStringLiteral("127.0.0.1"), port_);
    }
    void send()
    {
        static const QByteArray requests[2] = {"GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                               "GET /wall.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"};
        buffer_.clear();
        waiting_ = true;
        sent_ = Steady::now();
        timeout_.start(10000);
        socket_.write(requests[target_]);
    }
    void received()
    {
        buffer_ += socket_.readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (!waiting_ || end < 0)
            return;
        const qsizetype lengthAt = buffer_.indexOf("Content-Length: ");
        const qsizetype length =
            lengthAt < 0 ? 0 : buffer_.mid(lengthAt + 16, buffer_.indexOf('\r', lengthAt) - lengthAt - 16).toLongLong();
        if (buffer_.size() < end + 4 + length)
            return;
        waiting_ = false;
        timeout_.stop();
        figures_.latencyMs.push_back(ms(Steady::now() - sent_));
        figures_.bytes += static_cast<double>(buffer_.size());
        if (!buffer_.startsWith("HTTP/1.1 200 ")) {
            fail();
            return;
        }
        ++figures_.answered;
        if (++target_ < 2) {
            send();
            return;
        }
        const double spent = ms(Steady::now() - pollStart_);
        QTimer::singleShot(std::max(0, periodMs_ - static_cast<int>(spent)), this, [this] { poll(); });
    }
    void fail()
    {
        if (stopped_)
            return;
        waiting_ = false;
        timeout_.stop();
        ++figures_.failed;
        socket_.abort();
        QTimer::singleShot(std::max(1, periodMs_), this, [this] { poll(); });
    }

    QTcpSocket socket_{this};
    QTimer timeout_{this};
    const quint16 port_;
    const int periodMs_;
    ClientFigures& figures_;
    QByteArray buffer_;
    Steady::time_point pollStart_, sent_;
    int target_ = 0;
    bool waiting_ = false;
    bool stopped_ = false;
};

// ---- the display ticks ------------------------------------------------------------

// Times each display tick from the timer's event to the end of its work.
class TickTimer : public QObject {
public:
    explicit TickTimer(QTimer* timer) : timer_(timer)
    {
        timer->installEventFilter(this);
        // Connected after the window's own slot: runs when the tick's work is done.
        connect(timer, &QTimer::timeout, this, [this] {
            if (recording)
                durationMs.push_back(ms(Steady::now() - start_));
        });
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == timer_ && e->type() == QEvent::Timer) {
            const auto now = Steady::now();
            if (recording && started_)
                driftMs.push_back(std::abs(ms(now - start_) - Board::kTickMs));
            start_ = now;
            started_ = true;
        }
        return false;
    }
    void reset()
    {
        durationMs.clear();
        driftMs.clear();
        publishMs.clear();
        started_ = false;
    }

    bool recording = false;
    std::vector<double> durationMs, driftMs, publishMs;

private:
    QTimer* timer_;
    Steady::time_point start_;
    bool started_ = false;
};

// Runs the display thread's events for a while. A loop of its own: quitting
// the application's would close the window.
void runFor(int msToRun)
{
    QEventLoop loop;
    QTimer::singleShot(msToRun, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Phase {
    const char* name;
    int clients;
    double seconds;
    ClientFigures client;
    std::vector<double> durationMs, driftMs, publishMs;
};

void printTicks(const Phase& p)
{
    std::printf("| %-24s | %5zu | %6.2f ms | %6.2f ms | %6.3f ms | %6.3f ms | %6.1f ms | %6.1f ms |\n", p.name,
                p.durationMs.size(), percentile(p.durationMs, 0.5), percentile(p.durationMs, 1.0),
                percentile(p.publishMs, 0.5), percentile(p.publishMs, 1.0), percentile(p.driftMs, 0.99),
                percentile(p.driftMs, 1.0));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int periodMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1000;

    QTemporaryDir dir;
    setAppFolder(dir.path());
    {
        auto cfg = std::make_unique<BoardConfig>();
        fillSampleConfig(*cfg);
        saveConfig(*cfg);
    }
    Board board;
    HttpSettings settings;
    settings.enabled = true;
    settings.port = 0;
    // Every client comes from 127.0.0.1 here; in a hall each is a screen of its own.
    settings.maxPerAddress = clients + 16;
    WebServer::Options webOptions;
    webOptions.limits.maxConnections = clients + 16;
    WebServer web(board, settings, webOptions);
    if (!web.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(web.statusText()));
        return 1;
    }

    TickTimer* ticks = nullptr;
    MainWindowOptions windowOptions;
    windowOptions.errorBox = [](const QString&) {};
    QObject::connect(&board, &Board::ticked, &board, [&](const BoardTick& t) {
        const auto t0 = Steady::now();
        web.publish(t);
        if (ticks && ticks->recording)
            ticks->publishMs.push_back(ms(Steady::now() - t0));
    });
    QObject::connect(&board, &Board::changed, &board, [&web](const BoardTick& t) { web.publish(t); });
    MainWindow window(board, windowOptions);
    window.show();
    TickTimer tickTimer(board.tickTimer());
    ticks = &tickTimer;
    board.start();
    // Every station busy: lamps, calls and the status of each panel change.
    QTimer::singleShot(100, &app, [&board] {
        RecordsLock lk = board.lock();
        auto& in = board.state(lk).live.simulatedInputs;
        for (int s = 1; s <= kStations; ++s)
            in[static_cast<size_t>(s)] = s % 2 == 0;
        in[36 + 1] = true;
        in[48 + 2] = true;
    });
    runFor(2000); // start-up: the first ticks, the first frame

    std::vector<Phase> phases;
    for (const int n : {0, clients}) {
        Phase p{n == 0 ? "no clients" : "clients polling", n, static_cast<double>(seconds), {}, {}, {}, {}};
        // The clients live on a thread of their own, each started a little
        // after the one before so that the polls spread over the period.
        QThread clientThread;
        QObject clientHome;
        clientHome.moveToThread(&clientThread);
        clientThread.start();
        std::vector<PollingClient*> pollers;
        QMetaObject::invokeMethod(
            &clientHome,
            [&] {
                for (int i = 0; i < n; ++i)
                    pollers.push_back(
                        new PollingClient(web.port(), periodMs, periodMs > 0 ? i * periodMs / n : 0, p.client));
            },
            Qt::BlockingQueuedConnection);
        tickTimer.reset();
        tickTimer.recording = true;
        QElapsedTimer elapsed;
        elapsed.start();
        runFor(seconds * 1000);
        tickTimer.recording = false;
        p.seconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
        QMetaObject::invokeMethod(
            &clientHome,
            [&] {
                for (PollingClient* c : pollers) {
                    c->stop();
                    delete c;
                }
            },
            Qt::BlockingQueuedConnection);
        clientThread.quit();
        clientThread.wait();
        p.durationMs = tickTimer.durationMs;
        p.driftMs = tickTimer.driftMs;
        p.publishMs = tickTimer.publishMs;
        phases.push_back(std::move(p));
    }
    window.closeBoard();
    web.stop();

    const Phase& load = phases.back();
    std::printf("%d clients, each polling /api/stations and /wall.png every %d ms, %.1f s; 2 cores, one process\n\n",
                clients, periodMs, load.seconds);
    std::printf("| requests answered | failed | rate | latency median | 99th percentile | longest | received |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %ld | %ld | %.0f/s | %.1f ms | %.1f ms | %.1f ms | %.1f MB/s |\n\n", load.client.answered,
                load.client.failed, static_cast<double>(load.client.answered) / load.seconds,
                percentile(load.client.latencyMs, 0.5), percentile(load.client.latencyMs, 0.99),
                percentile(load.client.latencyMs, 1.0), load.client.bytes / load.seconds / 1e6);
    std::printf("| display ticks            | ticks | tick median | longest tick | publish median | longest publish | "
                "drift 99th pct | longest drift |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Phase& p : phases)
        printTicks(p);
    const double longest = percentile(load.durationMs, 1.0);
    std::printf("\nlongest display tick under load: %.2f ms (%s 10 ms)\n", longest,
                longest < 10 ? "under" : "NOT under");
    return load.client.failed == 0 && longest < 10 ? 0 : 1;
}
