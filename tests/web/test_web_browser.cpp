// A real browser on the web wall: headless Chromium opens the page, which
// polls the wall while no event comes, and takes a screenshot, in which the
// panels must stand in their status colours; and, in real time beside a
// running board, shows a confirmed status change within a fifth of a second
// (pushed by the event stream, not polled). Skipped where Chromium is not
// installed. ANDON_WEB_SCREENSHOT=FILE keeps the screenshot.
#include "prometheus_text.h"
#include "web_fixture.h"

#include "display/artwork.h"
#include "display/renderer.h"
#include "tools/headless_browser.h"

#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ANDON_WEB_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ANDON_WEB_SANITIZED 1
#endif

namespace webtest {
namespace {

constexpr int kWindowWidth = 1900; // the page shows the wall at its own size
constexpr int kWindowHeight = 1450;

// A point inside the station's panel where the drawn wall has the panel's
// colour all around it, so a probe there does not depend on text or edges.
QPoint plainPointOf(const QImage& wall, int station, const QColor& colour)
{
    const QRect panel = Renderer::panelRect(station, 12);
    for (int y = panel.top() + 4; y < panel.bottom() - 4; y += 2) {
        for (int x = panel.left() + 4; x < panel.right() - 4; x += 2) {
            bool plain = true;
            for (int dy = -3; dy <= 3 && plain; ++dy)
                for (int dx = -3; dx <= 3 && plain; ++dx)
                    plain = wall.pixelColor(x + dx, y + dy) == colour;
            if (plain)
                return {x, y};
        }
    }
    return {-1, -1};
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6;
}

// With no new frame, the event stream stays silent and the page falls back
// to asking for the wall once a second.
TEST_F(WebWall, ChromiumShowsTheWallAndPollsItWhileNoEventComes)
{
    if (HeadlessBrowser::executable().isEmpty())
        GTEST_SKIP() << "Chromium is not installed (Debian: apt-get install chromium); the browser check is skipped";

    const auto state = publishSample();
    HeadlessBrowser browser;
    QString error;
    ASSERT_TRUE(
        browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port), QSize(kWindowWidth, kWindowHeight), &error))
        << error.toStdString();
    const auto requests = [&](const char* endpoint) {
        MetricsPage m;
        EXPECT_EQ(PrometheusReader().read(fetch(port, "/metrics").body, m), "");
        return m.value("andon_web_requests_total", {{"endpoint", endpoint}});
    };
    // The first picture, the one the stream's opening names, and polls.
    ASSERT_TRUE(eventually([&] { return requests("wall") >= 4; }));
    EXPECT_EQ(requests("event_stream"), 1);
    EXPECT_GE(requests("stations"), 1);
    // All under the page's Content-Security-Policy: its script ran (the
    // requests above), its style holds, the picture is shown, and nothing
    // was refused.
    ASSERT_TRUE(fetch(port, "/").header("content-security-policy").contains("frame-ancestors 'none'"));
    EXPECT_EQ(browser.evaluate(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
              QStringLiteral("rgb(34, 34, 34)"));
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.getElementById('wall').naturalWidth")).toInt(), 1900);
    QStringList errors = browser.errors();
    errors.removeIf([](const QString& e) { return e.contains(QStringLiteral("/favicon.ico")); }); // none is served
    EXPECT_EQ(errors.join(QLatin1Char('\n')).toStdString(), "");

    const QImage screen = browser.screenshot().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.width(), kWindowWidth);
    if (const char* keep = std::getenv("ANDON_WEB_SCREENSHOT"))
        screen.save(QString::fromLocal8Bit(keep));
    const Artwork artwork = Artwork::symbolsOnly();
    const QImage wall = Renderer(artwork).drawWall(*state, context()).convertToFormat(QImage::Format_RGB32);
    for (int s : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(s);
        const QColor colour = Renderer::panelColour(state->station(s), state->liveOf(s),
                                                    state->live.stationCycleOn[static_cast<size_t>(s)]);
        const QPoint p = plainPointOf(wall, s, colour);
        ASSERT_GE(p.x(), 0);
        EXPECT_TRUE(near(screen.pixelColor(p), colour))
            << "at " << p.x() << "," << p.y() << ": " << screen.pixelColor(p).name().toStdString() << " instead of "
            << colour.name().toStdString();
    }
}

// Runs this thread's events (the board's timers among them) for `ms`.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(WebWall, ChromiumShowsAConfirmedChangeWithinAFifthOfASecond)
{
    if (HeadlessBrowser::executable().isEmpty())
        GTEST_SKIP() << "Chromium is not installed (Debian: apt-get install chromium); the browser check is skipped";
    using Steady = std::chrono::steady_clock;
    // A point of station 1's panel that shows only its colour. Drawn before
    // the server's thread starts, which then draws with the same fonts.
    const QPoint plain(20 + 200, 10 + 250);
    {
        const Artwork artwork = Artwork::symbolsOnly();
        auto state = std::make_unique<BoardState>();
        fillSampleBoard(*state, currentTime(), 12);
        for (StationStatus status : {StationStatus::Work, StationStatus::PlannedStop}) {
            state->liveOf(1).status = status;
            const QImage wall = Renderer(artwork).drawWall(*state, context());
            ASSERT_EQ(wall.pixelColor(plain), Renderer::statusColour(status)) << static_cast<int>(status);
        }
    }
    // A board running in real time on its own timers, as in the program.
    setClock(nullptr);
    server.reset();
    board = std::make_unique<Board>(BoardOptions{.periodicSave = false});
    startServer({});
    QObject::connect(board.get(), &Board::ticked, board.get(), [this](const BoardTick& t) { server->publish(t); });
    QObject::connect(board.get(), &Board::changed, board.get(), [this](const BoardTick& t) { server->publish(t); });
    // Station 1 works while its status input (13) is on.
    Steady::time_point confirmed;
    StationStatus confirmedStatus = StationStatus::PlannedStop;
    QObject::connect(board.get(), &Board::changed, board.get(), [&](const BoardTick& t) {
        if (t.state->liveOf(1).status != confirmedStatus) {
            confirmedStatus = t.state->liveOf(1).status;
            confirmed = Steady::now();
        }
    });
    ASSERT_TRUE(board->start());
    HeadlessBrowser browser;
    QString error;
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port), QSize(1900, 1450), &error))
        << error.toStdString();
    // The page listens: it shows a picture the stream announced.
    const auto pushedPicture = [&] {
        return browser.evaluate(QStringLiteral("document.getElementById('wall').dataset.picture || ''")).toString();
    };
    ASSERT_TRUE(eventually([&] { return !pushedPicture().isEmpty(); }));

    // Edges at random instants of the board's ticks and confirmations.
    std::mt19937 rng(28u);
#ifdef ANDON_WEB_SANITIZED
    constexpr auto kLimit = std::chrono::milliseconds(2000);
#else
    constexpr auto kLimit = std::chrono::milliseconds(200);
#endif
    bool on = false;
    std::vector<double> latencies;
    for (int edge = 0; edge < 5; ++edge) {
        SCOPED_TRACE(edge);
        runEvents(static_cast<int>(rng() % 1000));
        on = !on;
        const StationStatus wanted = on ? StationStatus::Work : StationStatus::PlannedStop;
        const QColor colour = Renderer::statusColour(wanted);
        board->setSimulatedInput(13, on);
        QElapsedTimer waited;
        waited.start();
        while (browser.imagePixel(QStringLiteral("wall"), plain) != colour)
            ASSERT_LT(waited.elapsed(), kWaitMs) << "the browser never showed the change";
        const auto shown = Steady::now();
        ASSERT_EQ(confirmedStatus, wanted);
        latencies.push_back(std::chrono::duration<double, std::milli>(shown - confirmed).count());
        // Polled once a second, a change would often wait most of a second.
        EXPECT_LT(shown - confirmed, 5 * kLimit) << latencies.back() << " ms";
    }
    // The median: one edge that met a busy machine does not decide.
    std::sort(latencies.begin(), latencies.end());
    const double limitMs = std::chrono::duration<double, std::milli>(kLimit).count();
    EXPECT_LT(latencies[latencies.size() / 2], limitMs)
        << "confirmation -> browser: " << latencies.front() << " .. " << latencies.back() << " ms";
    // Pushed, not polled: the stream's events brought the pictures.
    MetricsPage m;
    ASSERT_EQ(PrometheusReader().read(fetch(port, "/metrics").body, m), "");
    EXPECT_EQ(m.value("andon_web_event_streams"), 1);
    EXPECT_GE(m.value("andon_web_events_sent_total"), 5);
}

} // namespace
} // namespace webtest
