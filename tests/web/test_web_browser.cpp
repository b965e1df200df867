// A real browser on the web wall: headless Chromium opens the page, lets it
// refresh the wall picture twice and takes a screenshot, in which the
// panels must stand in their status colours. Skipped where Chromium is not
// installed. ANDON_WEB_SCREENSHOT=FILE keeps the screenshot.
#include "prometheus_text.h"
#include "web_fixture.h"

#include "display/artwork.h"
#include "display/renderer.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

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
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
}

TEST_F(WebWall, ChromiumShowsTheWallRefreshedEverySecond)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "Chromium is not installed (Debian: apt-get install chromium); the browser check is skipped";

    const auto state = publishSample();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString shot = work.filePath(QStringLiteral("screenshot.png"));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(chromium, {
        QStringLiteral("--headless=new"),
        // Root (as in CI) has no sandbox; the page is our own.
        QStringLiteral("--no-sandbox"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--hide-scrollbars"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--user-data-dir=") + work.filePath(QStringLiteral("profile")),
        QStringLiteral("--window-size=%1,%2").arg(kWindowWidth).arg(kWindowHeight),
        // Virtual time: the page's one-second refresh runs twice and a bit,
        // without the test waiting for it in real time.
        QStringLiteral("--virtual-time-budget=2500"),
        QStringLiteral("--screenshot=") + shot,
        QStringLiteral("http://127.0.0.1:%1/").arg(port),
    });
    ASSERT_TRUE(browser.waitForStarted(kWaitMs));
    ASSERT_TRUE(browser.waitForFinished(120000)) << browser.readAll().toStdString();
    ASSERT_TRUE(QFile::exists(shot)) << browser.readAll().toStdString();
    if (const char* keep = std::getenv("ANDON_WEB_SCREENSHOT")) {
        QFile::remove(QString::fromLocal8Bit(keep));
        QFile::copy(shot, QString::fromLocal8Bit(keep));
    }

    // The first picture and at least two refreshes.
    MetricsPage m;
    ASSERT_EQ(PrometheusReader().read(fetch(port, "/metrics").body, m), "");
    EXPECT_GE(m.value("andon_web_requests_total", {{"endpoint", "wall"}}), 3);
    EXPECT_GE(m.value("andon_web_requests_total", {{"endpoint", "stations"}}), 1);

    const QImage screen = QImage(shot).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.width(), kWindowWidth);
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

} // namespace
} // namespace webtest
