// andon-plant at the scale of a big plant: a generator publishes as 200
// boards of 12 stations through a real mosquitto (each station's retained
// state every 10 s, events at a busy hall's rate, then a burst of 1000
// events at once) while andon-plant follows them and one browser's event
// stream reads its page updates. Measured: andon-plant's CPU (% of one core)
// and memory (RSS, and its peak) during the steady load, and the time from
// publishing a state to its arrival in the event stream (median, 99th
// percentile), steady and during the burst.
//   andon_plant_scale [seconds of steady load, default 60] [boards, default 200]
#include "mqtt_test_broker.h"

#include "bench/web/timing.h"
#include "common/free_port.h"
#include "plant/payloads.h"
#include "support/clock.h"
#include "tools/sample_board.h"

#include <mosquitto.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {
using namespace andon;
using bench::ms;
using bench::percentile;
using bench::Steady;

constexpr int kBoardStations = 12;
constexpr int kStateEverySeconds = 10;
constexpr int kEventsPerStationPerHour = 60; // a busy hall: a status, call or switch every minute
constexpr int kBurst = 1000;
constexpr int kMarkerEveryMs = 200;

// Seconds of CPU (user + system) the process has used, from /proc.
double cpuSeconds(qint64 pid)
{
    // Reads the process's stat line; if the file cannot be opened (the process is gone) the result
    // is 0 seconds.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray all = f.readAll();
    // The process name sits in parentheses and may itself hold spaces or ')', so the fields are
    // split only after the last ')' and the space after it; the first field left is then field 3
    // of the line.
    const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmRSS or VmHWM in MiB.
double memoryMiB(qint64 pid, const char* key)
{
    // Returns 0 MiB when the file cannot be read or the key is absent.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(std::strlen(key)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The publisher of all boards: one client, its network thread the library's.
class Generator {
public:
    // Builds each station's state object and one event payload from a sample board once, so every
    // later publish only stamps a time or a marker on a copy.
    Generator(int port, int boards) : boards_(boards)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new("bench-generator", true, nullptr);
        // Allows up to 1000 QoS 1 messages awaiting acknowledgement, matching the broker's
        // max_inflight_messages set in main.
        mosquitto_max_inflight_messages_set(mosq_, 1000);
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
        SampleBoardState sample;
        for (int s = 1; s <= kBoardStations; ++s)
            states_.push_back(stationState(*sample.state, s));
        event_ = compactJson(eventObject(*sample.state, 1, 1, QStringLiteral("andon/bench")));
    }
    ~Generator()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
        mosquitto_lib_cleanup();
    }
    // Twenty lines per hall: board 0 is hala1/linia1, 19 is hala1/linia20, 20 is hala2/linia1 and
    // 199 is hala10/linia20; the "andon" root matches root=andon in the plant's ini.
    static QString board(int b) { return QStringLiteral("andon/hala%1/linia%2").arg(b / 20 + 1).arg(b % 20 + 1); }

    void publish(const QString& topic, const QByteArray& payload, bool retain)
    {
        const QByteArray t = topic.toUtf8();
        // QoS 1 with the given retain flag; a refusal by the library counts in failed_, yet
        // published_ counts every attempt, refused or not.
        if (mosquitto_publish(mosq_, nullptr, t.constData(), static_cast<int>(payload.size()), payload.constData(), 1,
                              retain) != MOSQ_ERR_SUCCESS)
            ++failed_;
        ++published_;
    }
    void online()
    {
        for (int b = 0; b < boards_; ++b)
            publish(board(b) + QStringLiteral("/status"), "online", true);
    }
    // Station s of board b, with `marker` as its short name when given.
    void state(int b, int s, const QString& marker = QString())
    {
        // The template is copied and states_ is indexed from 0, so station s uses entry s - 1 and
        // a marker never stays in the template.
        QJsonObject o = states_[static_cast<size_t>(s - 1)];
        o.insert(QStringLiteral("time"), QStringLiteral("%1").arg(isoNow()));
        if (!marker.isEmpty())
            o.insert(QStringLiteral("short"), marker);
        publish(board(b) + QStringLiteral("/station/%1/state").arg(s), compactJson(o), true);
    }
    // Events are not retained and all share the same payload; only the topic changes.
    void event(int b, int s) { publish(board(b) + QStringLiteral("/station/%1/event").arg(s), event_, false); }
    int64_t published() const { return published_.load(); }
    int64_t failed() const { return failed_.load(); }

private:
    struct SampleBoardState {
        std::unique_ptr<BoardState> state = std::make_unique<BoardState>();
        SampleBoardState() { fillSampleBoard(*state, currentTime(), 12); }
    };
    static QString isoNow() { return isoTime(currentTime()); }

    int boards_;
    struct mosquitto* mosq_ = nullptr;
    std::vector<QJsonObject> states_;
    QByteArray event_;
    std::atomic<int64_t> published_{0};
    std::atomic<int64_t> failed_{0};
};

// One browser's event stream, read on a thread of its own; each marker's
// arrival time is kept.
class StreamReader {
public:
    // thread_ is declared last, so stop_, m_, arrivals_ and bytes_ are all constructed before
    // run() starts on the new thread.
    explicit StreamReader(quint16 port) : thread_([this, port] { run(port); }) {}
    ~StreamReader()
    {
        // The reader checks stop_ at least every 100 ms, so join waits at most about that long
        // once connected.
        stop_.store(true);
        thread_.join();
    }
    std::map<int, Steady::time_point> arrivals() const
    {
        std::lock_guard lk(m_);
        return arrivals_;
    }
    int64_t bytes() const { return bytes_.load(); }

private:
    void run(quint16 port)
    {
        QTcpSocket s;
        s.setProxy(QNetworkProxy::NoProxy);
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!s.waitForConnected(5000))
            return;
        // One raw HTTP request; the response, headers included, is then read as a continuous
        // stream.
        s.write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        static const QRegularExpression marker(QStringLiteral("\"short\":\"M(\\d+)\""));
        QByteArray buffer;
        while (!stop_.load()) {
            if (!s.waitForReadyRead(100))
                continue;
            // One timestamp for the whole read: every marker found in it gets this arrival time.
            const Steady::time_point now = Steady::now();
            const QByteArray got = s.readAll();
            bytes_ += got.size();
            buffer += got;
            // Only complete events, ended by a blank line, are parsed; with "data: a\n\ndata: b"
            // end is 7, "data: a" is scanned and "data: b" waits for the next read.
            const qsizetype end = buffer.lastIndexOf("\n\n");
            if (end < 0)
                continue;
            const QString events = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 2);
            std::lock_guard lk(m_);
            for (auto it = marker.globalMatch(events); it.hasNext();)
                arrivals_.emplace(it.next().captured(1).toInt(), now);
        }
    }

    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::map<int, Steady::time_point> arrivals_;
    std::atomic<int64_t> bytes_{0};
    std::thread thread_;
};

struct Latency {
    std::vector<double> ms;
    int lost = 0;
};

// A sent marker with no arrival counts as lost: sent {0, 1} and arrived {0} give one latency and
// lost = 1.
Latency latencies(const std::map<int, Steady::time_point>& sent, const std::map<int, Steady::time_point>& arrived)
{
    Latency l;
    for (const auto& [n, at] : sent) {
        const auto it = arrived.find(n);
        if (it == arrived.end())
            ++l.lost;
        else
            l.ms.push_back(ms(it->second - at));
    }
    return l;
}

void report(const char* what, const Latency& l)
{
    std::printf("%-28s median %6.1f ms, p99 %6.1f ms, max %6.1f ms (%zu states, %d not seen)\n", what,
                percentile(l.ms, 0.5), percentile(l.ms, 0.99), percentile(l.ms, 1.0), l.ms.size(), l.lost);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int boards = argc > 2 ? std::atoi(argv[2]) : 200;
    if (test::TestBroker::program().isEmpty()) {
        std::fprintf(stderr, "mosquitto is not installed\n");
        return 1;
    }
    test::TestBroker broker;
    // Raises the broker's queue and in-flight limits so the 1000-event burst is not capped by the
    // defaults.
    broker.addConfig(QStringLiteral("max_queued_messages 10000\nmax_inflight_messages 1000"));
    if (!broker.start()) {
        std::fprintf(stderr, "%s\n", broker.log().toLocal8Bit().constData());
        return 1;
    }
    QTemporaryDir dir;
    // The plant's HTTP port, written into its ini and used by StreamReader.
    const quint16 port = freePort();
    const QString ini = dir.filePath(QStringLiteral("andon-plant.ini"));
    QFile f(ini);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("[mqtt]\nhost=127.0.0.1\nport=%1\nroot=andon\nclient_id=plant-bench\n[http]\n"
                           "listen=127.0.0.1:%2\n")
                .arg(broker.port())
                .arg(port)
                .toUtf8());
    f.close();

    // The plant's retained picture first, as a plant view finds it when it starts.
    Generator gen(broker.port(), boards);
    // The whole retained picture goes out before the plant starts, so it arrives as retained
    // messages when the plant subscribes.
    gen.online();
    for (int b = 0; b < boards; ++b)
        for (int s = 1; s <= kBoardStations; ++s)
            gen.state(b, s);

    QProcess plant;
    plant.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    plant.start(QStringLiteral(ANDON_PLANT_PATH), {QStringLiteral("--config"), ini});
    if (!plant.waitForStarted(5000))
        return 1;
    const qint64 pid = plant.processId();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // it listens and takes the retained plant
    StreamReader reader(port);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::mt19937 random(7);
    std::map<int, Steady::time_point> sent, sentInBurst;
    int markers = 0;
    // The send time is recorded before the publish; markers is one counter for steady load and
    // burst, so the two maps never share a number.
    const auto markOne = [&](std::map<int, Steady::time_point>& into) {
        const int b = static_cast<int>(random() % static_cast<unsigned>(boards));
        const int s = static_cast<int>(random() % kBoardStations) + 1;
        into.emplace(markers, Steady::now());
        gen.state(b, s, QStringLiteral("M%1").arg(markers++));
    };

    // Steady load: every station's state once per 10 s and its events, in
    // 100 ms slices; a marked state every 200 ms.
    const double cpu0 = cpuSeconds(pid);
    const Steady::time_point start = Steady::now();
    // Slices of 100 ms: 60 seconds give 600.
    const int slices = seconds * 10;
    // 200 boards x 12 stations over 10 s of 10 slices gives 24 states per slice, each station once
    // per 10 s.
    const double statesPerSlice = static_cast<double>(boards * kBoardStations) / (kStateEverySeconds * 10);
    // 36000 slices make an hour: 200 x 12 x 60 / 36000 gives 4 events per slice.
    const double eventsPerSlice = static_cast<double>(boards * kBoardStations * kEventsPerStationPerHour) / 36000.0;
    double stateDue = 0, eventDue = 0;
    int nextState = 0;
    int64_t events = 0;
    double peakRss = 0;
    for (int slice = 0; slice < slices; ++slice) {
        // The fractional remainder carries over: at 1.5 per slice, slices alternate 1 and 2
        // states; nextState walks round-robin, / 12 picks the board (wrapped by % boards) and % 12
        // the station.
        for (stateDue += statesPerSlice; stateDue >= 1; stateDue -= 1, ++nextState)
            gen.state((nextState / kBoardStations) % boards, nextState % kBoardStations + 1);
        for (eventDue += eventsPerSlice; eventDue >= 1; eventDue -= 1, ++events)
            gen.event(static_cast<int>(random() % static_cast<unsigned>(boards)),
                      static_cast<int>(random() % kBoardStations) + 1);
        // kMarkerEveryMs / 100 is 2, so a marker goes out on every even slice, every 200 ms.
        if (slice % (kMarkerEveryMs / 100) == 0)
            markOne(sent);
        // Sleeping to an absolute deadline keeps publishing time from drifting the schedule.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (slice + 1)));
        // Memory is sampled once every 10 slices, once per second.
        if (slice % 10 == 0)
            peakRss = std::max(peakRss, memoryMiB(pid, "VmRSS:"));
    }
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    const double cpu = cpuSeconds(pid) - cpu0;
    const double rss = memoryMiB(pid, "VmRSS:");

    // The burst: 1000 events at once, with marked states among them.
    const double burstCpu0 = cpuSeconds(pid);
    const Steady::time_point burstStart = Steady::now();
    // Marked states go out at i = 0, 100 ... 900, ten of them among the 1000 events.
    for (int i = 0; i < kBurst; ++i) {
        gen.event(static_cast<int>(random() % static_cast<unsigned>(boards)),
                  static_cast<int>(random() % kBoardStations) + 1);
        if (i % 100 == 0)
            markOne(sentInBurst);
    }
    // The 3 s wait lets the backlog drain; burst CPU and wall time both include it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double burstCpu = cpuSeconds(pid) - burstCpu0;
    const double burstWall = std::chrono::duration<double>(Steady::now() - burstStart).count();

    // A copy taken under the reader's lock while the stream keeps running.
    const auto arrived = reader.arrivals();
    std::printf("andon-plant following %d boards x %d stations through mosquitto, %d s steady load\n", boards,
                kBoardStations, seconds);
    std::printf("  messages: %.0f states/s, %.1f events/s; %lld published in all (%lld refused by the library); "
                "event stream %.1f kB/s\n",
                statesPerSlice * 10, eventsPerSlice * 10, static_cast<long long>(gen.published()),
                static_cast<long long>(gen.failed()),
                static_cast<double>(reader.bytes()) / 1024.0 / (wall + burstWall));
    std::printf("  CPU  %.2f %% of one core (steady), %.1f %% over the burst's %.1f s\n", 100.0 * cpu / wall,
                100.0 * burstCpu / burstWall, burstWall);
    std::printf("  RSS  %.1f MiB (peak while steady %.1f MiB, VmHWM %.1f MiB)\n", rss, peakRss,
                memoryMiB(pid, "VmHWM:"));
    report("  publish -> page, steady:", latencies(sent, arrived));
    report("  publish -> page, burst:", latencies(sentInBurst, arrived));

    plant.terminate();
    plant.waitForFinished(5000);
    return 0;
}
