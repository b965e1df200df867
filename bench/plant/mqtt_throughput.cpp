// How fast the board publishes events to a real broker, and how long the
// display tick takes meanwhile. A Board with twelve active stations and its
// engine running, the publisher as the board runs it, a local mosquitto and
// a subscriber. Each burst is a backlog of events logged while no publisher
// ran, published at once when one starts (as after a broker outage or a
// restart). The main thread does display ticks every 20 ms (the board's
// tick, a snapshot, the whole wall drawn) and times each: first without a
// publisher, then while the bursts go out.
//   QT_QPA_PLATFORM=offscreen andon_mqtt_throughput [bursts] [events per burst]
#include "mqtt_test_broker.h"

#include "support/app_folder.h"
#include "display/artwork.h"
#include "board/board.h"
#include "support/clock.h"
#include "plant/mqtt_publisher.h"
#include "records/record_files.h"
#include "display/renderer.h"
#include "tools/sample_board.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {
using namespace andon;
using Steady = std::chrono::steady_clock;

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Ticks {
    std::vector<double> ms;
    std::vector<double> lockedMs; // the part that shares the records' lock: tick and snapshot
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double maxLocked() const { return lockedMs.empty() ? 0 : *std::max_element(lockedMs.begin(), lockedMs.end()); }
    void add(const Ticks& o)
    {
        ms.insert(ms.end(), o.ms.begin(), o.ms.end());
        lockedMs.insert(lockedMs.end(), o.lockedMs.begin(), o.lockedMs.end());
    }
    double median() const
    {
        if (ms.empty())
            return 0;
        std::vector<double> v = ms;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    int over(double limit) const
    {
        return static_cast<int>(std::count_if(ms.begin(), ms.end(), [&](double t) { return t > limit; }));
    }
};

// Display ticks until `done` holds (at least `min` of them).
Ticks tickUntil(Board& board, const Renderer& renderer, const std::function<bool()>& done, int min)
{
    Ticks t;
    RenderContext ctx;
    while (static_cast<int>(t.ms.size()) < min || !done()) {
        const auto t0 = Steady::now();
        board.tick();
        const std::unique_ptr<BoardState> snap = board.snapshot();
        t.lockedMs.push_back(ms(Steady::now() - t0));
        ctx.now = currentTime();
        ctx.blinkOn = !ctx.blinkOn;
        const QImage wall = renderer.drawWall(*snap, ctx);
        board.advanceShift();
        t.ms.push_back(ms(Steady::now() - t0));
        if (wall.isNull())
            std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return t;
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int bursts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int perBurst = argc > 2 ? std::max(12, std::atoi(argv[2])) : 1000;
    if (test::TestBroker::program().isEmpty()) {
        std::fprintf(stderr, "mosquitto is not installed\n");
        return 2;
    }
    test::TestBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "the broker did not start\n");
        return 2;
    }
    QTemporaryDir dir;
    setAppFolder(dir.path());
    auto config = std::make_unique<BoardConfig>();
    fillSampleConfig(*config);
    saveConfig(*config);
    auto counters = std::make_unique<BoardCounters>();
    std::memset(counters.get(), 0, sizeof(BoardCounters));
    saveCounters(*counters);

    BoardOptions o;
    o.periodicSave = false;
    o.confirmationTimer = false;
    Board board(o);
    board.loadConfiguration();
    board.loadShiftState();
    if (!board.loadCounters())
        return 2;
    board.startEngine();
    const Artwork artwork = Artwork::load();
    const Renderer renderer(artwork);

    tickUntil(
        board, renderer, [] { return true; }, 10); // fonts and artwork warm up
    const Ticks quiet = tickUntil(
        board, renderer, [] { return true; }, 250);

    MqttSettings m;
    m.enabled = true;
    m.host = QStringLiteral("127.0.0.1");
    m.port = broker.port();
    m.prefix = QStringLiteral("bench/board");
    m.clientId = QStringLiteral("bench-board");
    test::TestSubscriber sub(broker.port(), "bench-watch", "bench/board/station/+/event");
    sub.waitConnected(std::chrono::seconds(10));
    {
        MqttPublisher first(board, m); // the delivered stamps start here
        first.prepare();
    }

    // Each burst is a backlog: events logged while no publisher ran (a
    // broker away, a board restarted), published at once when one starts.
    Ticks busy;
    std::vector<double> burstMs;
    int64_t published = 0;
    for (int b = 0; b < bursts; ++b) {
        for (int i = 0; i < perBurst; ++i) {
            const RecordsLock lk = board.lock();
            board.events().add(lk, 1 + i % kStations, EventKind::Andon, i % 2);
        }
        const auto t0 = Steady::now();
        MqttPublisher publisher(board, m);
        publisher.start();
        Ticks t = tickUntil(
            board, renderer, [&] { return publisher.counts().eventsAcknowledged >= perBurst; }, 1);
        burstMs.push_back(ms(Steady::now() - t0));
        busy.add(t);
        published += perBurst;
        // The wall ticks on with the publisher live.
        Ticks rest = tickUntil(
            board, renderer, [] { return true; }, 25);
        busy.add(rest);
    }
    const bool complete = sub.waitFor(
        [&](const std::vector<test::Message>& all) { return static_cast<int64_t>(all.size()) >= published; },
        std::chrono::seconds(30));
    board.stop();
    setAppFolder(QString());

    std::sort(burstMs.begin(), burstMs.end());
    const double medianBurst = burstMs[burstMs.size() / 2];
    std::printf("%d backlogs of %d events published to a local mosquitto (QoS 1, each acknowledged); subscriber got "
                "them all: %s\n\n",
                bursts, perBurst, complete ? "yes" : "NO");
    std::printf("| figure | value |\n|---|---:|\n");
    std::printf("| burst published and acknowledged, median | %.0f ms |\n", medianBurst);
    std::printf("| events per second (median burst) | %.0f |\n", perBurst / (medianBurst / 1000.0));
    std::printf("| display tick without MQTT: median / longest | %.2f / %.2f ms |\n", quiet.median(), quiet.max());
    std::printf("| display tick during the bursts: median / longest | %.2f / %.2f ms |\n", busy.median(), busy.max());
    std::printf("| tick and snapshot (the part under the records' lock), longest: quiet / bursts | %.2f / %.2f ms |\n",
                quiet.maxLocked(), busy.maxLocked());
    std::printf("| ticks during the bursts longer than 5 ms more than the quiet median | %d of %zu |\n",
                busy.over(quiet.median() + 5.0), busy.ms.size());
    return complete ? 0 : 1;
}
