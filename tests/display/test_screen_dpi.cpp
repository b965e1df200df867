// The wall is laid out in pixels, so its texts must be too: the sample
// pictures drawn while the screen reports 120 or 144 dpi, with Qt's screen
// scaling or without it, are the pictures of a 96-dpi screen, pixel for pixel.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the sample picture tool into `dir` with the screen settings `env`.
bool renderSample(const QString& dir, const QStringList& env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        e.remove(QString::fromLatin1(name));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(ANDON_RENDER_SAMPLE_PATH), {dir});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST(ScreenDpi, SamplePicturesAreTheSameWhateverTheScreenReports)
{
    QTemporaryDir at96;
    ASSERT_TRUE(renderSample(at96.path(), {QStringLiteral("QT_FONT_DPI=96")}));
    const QStringList screens[] = {
        {QStringLiteral("QT_FONT_DPI=120")},
        {QStringLiteral("QT_FONT_DPI=144")},
        {QStringLiteral("QT_FONT_DPI=144"), QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0")},
    };
    for (const QStringList& env : screens) {
        QTemporaryDir dir;
        ASSERT_TRUE(renderSample(dir.path(), env)) << env.join(u' ').toStdString();
        for (const char* name : {"wall-4", "wall-8", "wall-12", "detail", "detail-tables"}) {
            const QString file = QStringLiteral("/%1.png").arg(QLatin1String(name));
            const QImage expected(at96.path() + file), drawn(dir.path() + file);
            ASSERT_FALSE(expected.isNull() || drawn.isNull()) << name;
            EXPECT_EQ(differingPixels(expected, drawn), 0) << name << " with " << env.join(u' ').toStdString();
        }
    }
}

} // namespace
