// The painting helpers, checked pixel by pixel on small images: shades,
// gradients, boxes and lines on the canvas rules (a box of width w covers
// x..x+w-1, a line stops short of its end), texts and bar heights.
#include "display/painting.h"

#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
using namespace andon;

QImage surface(int w, int h, QRgb background)
{
    // RGB32 stores each pixel as 0xFFRRGGBB, so every pixel is opaque and only its colour bits
    // matter to the checks below.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(background);
    return img;
}

// Drops the alpha byte, so a pixel read here equals a plain 0xRRGGBB constant such as kUntouched
// or kGrey.
QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Built the same way as `at`, without alpha, so the two compare directly.
QRgb rgb(int r, int g, int b) { return qRgb(r, g, b) & 0xFFFFFF; }

// Prints a colour as "#rrggbb", so a failing comparison shows readable colours and not raw
// integers.
std::string hex(QRgb v) { return QColor::fromRgb(v).name().toStdString(); }

// Compares every pixel with `expected(x, y)` and reports the first few misses.
void expectPixels(const QImage& img, const std::function<QRgb(int, int)>& expected, const std::string& what)
{
    // Counts every miss but reports only the first five; because of the `&&`, ADD_FAILURE runs
    // only while the count is at most five.
    int misses = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (at(img, x, y) != expected(x, y) && ++misses <= 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << hex(at(img, x, y)) << ", expected "
                              << hex(expected(x, y));
}

// ---- shade -------------------------------------------------------------------

TEST(Shade, TableOfShades)
{
    // Positive percents move the colour towards white and negative ones towards black. The last
    // rows fix the ends: 0 leaves the colour as it is, plus or minus 100 reaches white or black,
    // and 150 stays there.
    struct Case {
        QColor colour;
        int percent;
        QColor expected;
    } cases[] = {
        {QColor(255, 0, 0), 90, QColor(255, 230, 230)}, // 229.5 rounds up
        // clang-format off
        {QColor(255, 0, 0), -40, QColor(153, 0, 0)},
        {QColor(251, 251, 0), -40, QColor(151, 151, 0)},
        {QColor(0, 0, 0), 30, QColor(77, 77, 77)},      // 76.5: halves away from zero, not to even
        {QColor(255, 255, 255), -30, QColor(178, 178, 178)},
        {QColor(12, 34, 56), 0, QColor(12, 34, 56)},
        {QColor(12, 34, 56), 100, QColor(255, 255, 255)},
        {QColor(12, 34, 56), -100, QColor(0, 0, 0)},
        {QColor(12, 34, 56), 150, QColor(255, 255, 255)},
        {QColor(12, 34, 56), -150, QColor(0, 0, 0)},
        // clang-format on
    };
    // Compares the "#rrggbb" names, so alpha plays no part and a failure prints both colours.
    for (const Case& c : cases)
        EXPECT_EQ(shade(c.colour, c.percent).name(), c.expected.name())
            << c.colour.name().toStdString() << " by " << c.percent;
}

// ---- gradients ---------------------------------------------------------------

constexpr QRgb kUntouched = 0xFF00FF;

// The image starts as magenta, so any pixel the gradient does not reach keeps kUntouched and can
// be found afterwards.
QImage gradient(int w, int h, QRgb from, QRgb to, GradientStyle style)
{
    QImage img = surface(w, h, kUntouched);
    paintGradient(img, QColor::fromRgb(from), QColor::fromRgb(to), style);
    return img;
}

TEST(Gradient, EqualColoursFillTheImageInEveryStyle)
{
    // When both ends are the same colour, every style should give an even fill of that colour.
    // Banding or a skipped pixel would show up as a different value.
    const GradientStyle styles[] = {
        GradientStyle::Horizontal1, GradientStyle::Horizontal2, GradientStyle::Horizontal3,
        GradientStyle::Vertical1,   GradientStyle::Vertical2,   GradientStyle::Vertical3,
        GradientStyle::Elliptic3,   GradientStyle::TopLeft,     GradientStyle::TopRight,
    };
    for (GradientStyle style : styles) {
        // The 7 x 5 size is odd in both directions, so every style has a middle row and a middle
        // column.
        const QImage img = gradient(7, 5, rgb(10, 20, 30), rgb(10, 20, 30), style);
        expectPixels(
            img, [](int, int) { return rgb(10, 20, 30); }, "style " + std::to_string(static_cast<int>(style)));
    }
}

TEST(Gradient, VerticalTwoColumns)
{
    // One expected colour for a column. The test checks it on every row, because Vertical2 should
    // vary only from column to column.
    struct Probe {
        int x;
        QRgb expected;
    };
    // In Vertical2, `from` sits in the centre column (width / 2) and moves towards `to` on both
    // sides. Take the 80-wide case: column 44 is 4 steps from the centre, giving red 10 + 4 x 2 =
    // 18, green 4 x 6.375 = 25.5 and blue 255 - 25.5 = 229.5. Column 79 is 39 steps out, giving
    // (88, 248.6, 6.4).
    struct Case {
        const char* name;
        int width;
        QRgb from, to;
        std::vector<Probe> probes;
    } cases[] = {
        {"a single column is the centre", 1, rgb(10, 20, 30), rgb(200, 100, 0), {{0, rgb(10, 20, 30)}}},
        // Step (2, 6.375, -6.375) over 40 columns each side of column 40.
        {"80 wide",
         80,
         rgb(10, 0, 255),
         rgb(90, 255, 0),
         {{40, rgb(10, 0, 255)},
          {0, rgb(90, 255, 0)},
          {79, rgb(88, 249, 6)},  // one step short of the right edge
          {44, rgb(18, 26, 229)}, // 25.5 rounds to even 26
          {52, rgb(34, 76, 179)}, // 76.5 rounds to even 76
          {28, rgb(34, 76, 179)}}},
        // 3 x (1/6 as a float) lies just above one half.
        {"the step is single precision",
         12,
         rgb(0, 0, 0),
         rgb(1, 0, 0),
         {{6, rgb(0, 0, 0)}, {8, rgb(0, 0, 0)}, {9, rgb(1, 0, 0)}, {3, rgb(1, 0, 0)}, {0, rgb(1, 0, 0)}}},
    };
    // The image is three rows high, so each probe is checked on rows 0, 1 and 2.
    for (const Case& c : cases) {
        const QImage img = gradient(c.width, 3, c.from, c.to, GradientStyle::Vertical2);
        for (const Probe& probe : c.probes)
            for (int y = 0; y < img.height(); ++y)
                EXPECT_EQ(hex(at(img, probe.x, y)), hex(probe.expected))
                    << c.name << ": column " << probe.x << " row " << y;
    }
}

// With 9 columns the centre is column 4, and each column steps by (100, 40, 8) / 4 = (25, 10, 2).
// Columns 0 and 8 are both four steps out, so they land exactly on `to`.
TEST(Gradient, VerticalTwoOddWidthIsSymmetricAndReachesBothEdges)
{
    const QImage img = gradient(9, 2, rgb(0, 0, 0), rgb(100, 40, 8), GradientStyle::Vertical2);
    const QRgb expected[] = {rgb(0, 0, 0), rgb(25, 10, 2), rgb(50, 20, 4), rgb(75, 30, 6), rgb(100, 40, 8)};
    // Column 4 - k and column 4 + k must match the same value, which checks the symmetry and both
    // edges at once.
    for (int k = 0; k <= 4; ++k) {
        EXPECT_EQ(hex(at(img, 4 - k, 1)), hex(expected[k])) << "column " << 4 - k;
        EXPECT_EQ(hex(at(img, 4 + k, 1)), hex(expected[k])) << "column " << 4 + k;
    }
}

TEST(Gradient, ShapesOfTheOtherStyles)
{
    struct Point {
        int x, y;
    };
    // `colours` fixes the colours of single pixels. `same` lists pairs that must match each other,
    // which tests a shape without depending on the rounding.
    struct Case {
        const char* name;
        GradientStyle style;
        int w, h;
        QRgb from, to;
        std::vector<std::pair<Point, QRgb>> colours; // pixel, its colour
        std::vector<std::pair<Point, Point>> same;   // pixels of one colour
    };
    const QRgb a = rgb(0, 0, 0);
    const QRgb b = rgb(200, 100, 0);
    // In TopLeft, pixels whose x + y is equal share a colour. In TopRight, (w - 1 - x) + y is what
    // they share. Horizontal2 and Horizontal3 mirror about rows 4 and 10, and the Vertical styles
    // do the same across columns.
    const Case cases[] = {
        // clang-format off
        {"Horizontal1, one band a row", GradientStyle::Horizontal1, 5, 10, a, b,
         {{{2, 0}, a}, {{2, 9}, b}}, {}},
        {"Horizontal1, fewer steps than rows", GradientStyle::Horizontal1, 3, 10, a, rgb(2, 0, 0),
         {{{0, 0}, a}, {{1, 4}, a}, {{1, 5}, rgb(2, 0, 0)}, {{2, 9}, rgb(2, 0, 0)}}, {}},
        {"Horizontal1, the last band takes the rows left over", GradientStyle::Horizontal1, 3, 10, a, rgb(3, 0, 0),
         // clang-format on
         {{{0, 2}, a}, {{0, 3}, rgb(1, 0, 0)}, {{0, 5}, rgb(1, 0, 0)}, {{0, 6}, rgb(3, 0, 0)}, {{0, 9}, rgb(3, 0, 0)}},
         {}},
        // clang-format off
        {"Horizontal2", GradientStyle::Horizontal2, 4, 9, a, b,
         {{{1, 4}, a}, {{1, 0}, b}, {{2, 8}, b}}, {{{0, 3}, {3, 5}}, {{0, 1}, {2, 7}}}},
        {"Horizontal3", GradientStyle::Horizontal3, 4, 30, a, b,
         {{{1, 10}, a}}, {{{0, 9}, {3, 11}}, {{0, 0}, {2, 20}}}},
        {"Vertical1", GradientStyle::Vertical1, 10, 3, a, b,
         {{{0, 1}, a}, {{9, 1}, b}}, {}},
        {"Vertical3", GradientStyle::Vertical3, 30, 4, a, b,
         {{{10, 1}, a}}, {{{9, 0}, {11, 3}}, {{0, 0}, {20, 2}}}},
        {"Elliptic3 paints nothing", GradientStyle::Elliptic3, 6, 4, a, b,
         {{{0, 0}, kUntouched}, {{3, 2}, kUntouched}, {{5, 3}, kUntouched}}, {}},
        {"TopLeft", GradientStyle::TopLeft, 6, 4, a, b,
         {{{0, 0}, a}, {{5, 3}, b}}, {{{1, 0}, {0, 1}}, {{5, 0}, {2, 3}}}},
        {"TopRight", GradientStyle::TopRight, 6, 4, a, b,
         {{{5, 0}, a}, {{0, 3}, b}}, {{{4, 0}, {5, 1}}, {{0, 0}, {3, 3}}}},
        // clang-format on
    };
    for (const Case& c : cases) {
        const QImage img = gradient(c.w, c.h, c.from, c.to, c.style);
        for (const auto& [p, colour] : c.colours)
            EXPECT_EQ(hex(at(img, p.x, p.y)), hex(colour)) << c.name << " at (" << p.x << ", " << p.y << ")";
        for (const auto& [p, q] : c.same)
            EXPECT_EQ(hex(at(img, p.x, p.y)), hex(at(img, q.x, q.y)))
                << c.name << ": (" << p.x << ", " << p.y << ") and (" << q.x << ", " << q.y << ")";
        // Elliptic3 is expected to leave every pixel magenta, so the full-coverage count below
        // would be wrong for it.
        if (c.style == GradientStyle::Elliptic3)
            continue;
        // For every other style, no magenta pixel may remain anywhere in the image.
        int unpainted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                unpainted += at(img, x, y) == kUntouched;
        EXPECT_EQ(unpainted, 0) << c.name;
    }
}

// A 20 x 12 grey surface with a gradient in (3, 2) 10 x 6: columns 3..12, rows 2..7.
class GradientOnSurface : public ::testing::Test {
protected:
    // The grey background is neither the gradient's white nor its blue, so any pixel the fill
    // touches stands apart from it.
    static constexpr QRgb kGrey = 0x808080;
    static constexpr QRgb kFrame = 0xFF0000;
    // In QRect terms the right column is 3 + 10 - 1 = 12 and the bottom row is 2 + 6 - 1 = 7.
    const QRect r{3, 2, 10, 6};
    const QColor from{255, 255, 255};
    const QColor to{0, 0, 255};
    QImage img = surface(20, 12, kGrey);
};

TEST_F(GradientOnSurface, FillCoversExactlyTheRect)
{
    {
        // The painter lives inside its own block, so its destructor ends the painting before the
        // pixels are read.
        QPainter p(&img);
        gradientFill(p, r, from, to, GradientStyle::Vertical2);
    }
    // A pixel must have changed exactly when QRect::contains accepts it, so no pixel may spill
    // outside the rect or be left unpainted inside it.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            EXPECT_EQ(at(img, x, y) != kGrey, r.contains(x, y)) << "(" << x << ", " << y << ")";
    // Column 3 + 10 / 2 = 8 is the rect's centre column in Vertical2, so it holds `from`.
    EXPECT_EQ(hex(at(img, 8, 4)), hex(from.rgb() & 0xFFFFFF)) << "the rect's centre column";
    // Column 3 is five steps from the centre, the full distance, so it holds `to`.
    EXPECT_EQ(hex(at(img, 3, 4)), hex(to.rgb() & 0xFFFFFF)) << "the rect's left column";
}

TEST_F(GradientOnSurface, FramedOutlineLiesOnePixelOutsideRightAndBottom)
{
    {
        QPainter p(&img);
        gradientFillFramed(p, r, from, to, QColor::fromRgb(kFrame), GradientStyle::Vertical2);
    }
    // The outline runs on columns 3 and 13 and rows 2 and 8.
    auto onFrame = [](int x, int y) {
        // The outline spans columns 3..13 and rows 2..8. That is one pixel beyond the fill's right
        // column, 12, and its bottom row, 7, while the left and top edges line up with it.
        return ((y == 2 || y == 8) && x >= 3 && x <= 13) || ((x == 3 || x == 13) && y >= 2 && y <= 8);
    };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb v = at(img, x, y);
            if (onFrame(x, y))
                EXPECT_EQ(hex(v), hex(kFrame)) << "outline (" << x << ", " << y << ")";
            else if (x > 3 && x < 13 && y > 2 && y < 8)
                EXPECT_TRUE(v != kGrey && v != kFrame) << "inside (" << x << ", " << y << ") is " << hex(v);
            else
                EXPECT_EQ(hex(v), hex(kGrey)) << "outside (" << x << ", " << y << ")";
        }
    // Inside the frame, the centre column 8 still shows the start colour.
    EXPECT_EQ(hex(at(img, 8, 5)), hex(from.rgb() & 0xFFFFFF));
}

// ---- boxes and lines ----------------------------------------------------------

TEST(Canvas, BoxCoversExactlyItsColumnsAndRows)
{
    // The fill and pen colours differ from the background and from each other, so each pixel's
    // expected role can be told from its colour alone.
    constexpr QRgb kBack = 0xFFFFFF, kFill = 0x00A000, kPen = 0xC00000;
    struct Case {
        int x, y, w, h, penWidth;
    } cases[] = {
        // clang-format off
        {5, 4, 10, 7, 0},
        {5, 4, 10, 7, 1},
        {5, 4, 10, 7, 2},
        {2, 3, 3, 2, 2},  // thinner than two pens: all outline
        {0, 0, 24, 16, 1}, // the whole surface
        {-3, 12, 8, 9, 1}, // over the edges: clipped
        // clang-format on
    };
    for (const Case& c : cases) {
        QImage img = surface(24, 16, kBack);
        {
            QPainter p(&img);
            drawBox(p, c.x, c.y, c.w, c.h, QColor::fromRgb(kFill), QColor::fromRgb(kPen), c.penWidth);
        }
        // clang-format off
        expectPixels(img,
                     [&](int px, int py) {
                         // The box covers columns x..x+w-1 and rows y..y+h-1. For the clipped
                         // case, only the part on the 24 x 16 surface is compared.
                         if (px < c.x || px > c.x + c.w - 1 || py < c.y || py > c.y + c.h - 1)
                             return kBack;
                         // `ring` is a pixel's distance to the nearest edge of the box. For box
                         // (5, 4) 10 x 7 with pen 2, pixel (6, 7) has distances 1, 7, 3 and 3, so
                         // ring 1 < 2 makes it pen. A pen of 0 makes every pixel fill.
                         const int ring = std::min({px - c.x, c.x + c.w - 1 - px, py - c.y, c.y + c.h - 1 - py});
                         return ring < c.penWidth ? kPen : kFill;
                     },
                     "box (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") " + std::to_string(c.w) +
                         " x " + std::to_string(c.h) + " pen " + std::to_string(c.penWidth));
        // clang-format on
    }
}

TEST(Canvas, HorizontalLineStopsShortOfItsEnd)
{
    constexpr QRgb kBack = 0xFFFFFF, kLine = 0x0000C0;
    struct Case {
        int x1, x2, y, width;
        int first, last; // columns painted
    } cases[] = {
        {3, 8, 2, 1, 3, 7},
        {3, 8, 2, 3, 3, 7},
        {5, 5, 2, 1, 0, -1}, // nothing
        {8, 3, 2, 1, 4, 8},  // drawn leftwards
    };
    for (const Case& c : cases) {
        QImage img = surface(12, 8, kBack);
        {
            QPainter p(&img);
            // The line starts at x1 and stops one column short of x2 in either direction. So 3 to
            // 8 paints 3..7, 8 to 3 paints 8..4, and 5 to 5 paints nothing.
            drawHLine(p, c.x1, c.x2, c.y, QColor::fromRgb(kLine), c.width);
        }
        // clang-format off
        expectPixels(img,
                     [&](int x, int y) {
                         // A thicker line grows downwards from y, covering rows y..y+width-1
                         // across the same columns.
                         return x >= c.first && x <= c.last && y >= c.y && y < c.y + c.width ? kLine : kBack;
                     },
                     "line " + std::to_string(c.x1) + " to " + std::to_string(c.x2) + " width " +
                         std::to_string(c.width));
        // clang-format on
    }
}

TEST(Canvas, ClearSurfaceFillsAndOutlines)
{
    for (bool blackOutline : {true, false}) {
        QImage img = surface(7, 5, 0x123456);
        {
            QPainter p(&img);
            // The 0x123456 starting colour must be fully covered by the new fill and the outline.
            clearSurface(p, img.size(), QColor(0, 200, 0), blackOutline);
        }
        const QRgb outline = blackOutline ? 0x000000 : 0xFFFFFF;
        expectPixels(
            img, [&](int x, int y) { return x == 0 || y == 0 || x == 6 || y == 4 ? outline : rgb(0, 200, 0); },
            blackOutline ? "black outline" : "white outline");
    }
}

// ---- texts -----------------------------------------------------------------------

TEST(Text, BoardFontHasArialMetrics)
{
    for (bool bold : {false, true}) {
        // Checked as regular and bold, because a missing bold face could resolve to another
        // family.
        const QFontInfo info(boardFont(10, bold));
        const QString family = info.family();
        // This is an ASSERT, so the test stops here: the width checks below only hold for Arial's
        // metrics.
        ASSERT_TRUE(family == QLatin1String("Liberation Sans") || family == QLatin1String("Arial"))
            << "the board font resolved to \"" << family.toStdString()
            << "\": install fonts-liberation (Liberation Sans has Arial's metrics)";
        EXPECT_EQ(info.bold(), bold);
    }
    // Ten digits at 10 pt on a 96-dpi surface: 13.33 px a size, 0.556 em a digit.
    EXPECT_NEAR(textWidth(10, QStringLiteral("0000000000")), 74, 4);
    // The text is twice the size of the line above, 20 pt, so the width doubles to about 148 px
    // with a wider tolerance.
    EXPECT_NEAR(textWidth(20, QStringLiteral("0000000000")), 148, 6);
}

TEST(Text, DrawnAtItsTopLeftOnATransparentBackgroundLeavingThePainterAsItWas)
{
    const QString text = QStringLiteral("Andon 42");
    QImage img = surface(200, 40, 0xFFFFFF);
    QPainter p(&img);
    // The font, blue pen and opaque magenta background all differ from what drawText is asked for,
    // so any of them left behind by drawText, or used by it, would show.
    const QFont font(QStringLiteral("Liberation Serif"), 30);
    p.setFont(font);
    p.setPen(QColor(0, 0, 255));
    p.setBackground(QColor(255, 0, 255));
    p.setBackgroundMode(Qt::OpaqueMode);

    // The returned value is the width of the text drawn, which is compared with textWidth at the
    // same size below.
    const int width = drawText(p, 10, 5, 12, text, Qt::black);

    EXPECT_EQ(p.font(), font);
    EXPECT_EQ(p.pen().color(), QColor(0, 0, 255));
    EXPECT_EQ(p.backgroundMode(), Qt::OpaqueMode);
    p.end();

    EXPECT_NEAR(width, textWidth(12, text), 1);
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = QColor::fromRgb(img.pixel(x, y));
            // A magenta pixel could only come from the opaque background that the painter was
            // given.
            ASSERT_FALSE(c.red() > 200 && c.blue() > 200 && c.green() < 100) << "background painted at " << x;
            // Dark pixels count as the black text's ink; the anti-aliased edges lighter than
            // mid-grey are left out.
            if (c.lightness() < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    // This is an ASSERT, because with no ink the bounds keep their start values and the checks
    // below would mean nothing.
    ASSERT_GE(right, 0) << "nothing drawn";
    // 12 pt = 16 px: capitals start a few pixels under the top, the baseline ~14 px down.
    EXPECT_GE(left, 10);
    EXPECT_LE(left, 12);
    // The ink must end inside the returned width and no more than 4 px short of it.
    EXPECT_LE(right, 10 + width);
    EXPECT_GE(right, 10 + width - 4);
    EXPECT_GE(top, 5);
    EXPECT_LE(top, 10);
    EXPECT_LE(bottom, 5 + 16);
    EXPECT_GE(bottom, 5 + 12);
}

// ---- bars -------------------------------------------------------------------------

TEST(Bars, BarHeightTable)
{
    // The percent is rounded to a whole number with halves going to even, capped at 100, and
    // scaled by the height, which is rounded the same way. For example, 13.5 becomes 14 and 200 x
    // 14% = 28, while 203 x 50% = 101.5 becomes 102.
    struct Case {
        int height;
        double percent;
        int expected;
    } cases[] = {
        {200, 150, 200}, {200, 100.4, 200}, {200, 99.5, 200},                 // 99.5 rounds to 100
        {200, 0, 0},     {200, 12.5, 24},   {200, 13.5, 28},                  // 12.5 -> 12, 13.5 -> 14
        {100, 0.5, 0},   {100, 1.5, 2},     {201, 50, 100},   {203, 50, 102}, // 100.5 -> 100, 101.5 -> 102
        {200, -10, -20},                                                      // no lower bound
    };
    // The failure message names the height and the percent, so the failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(barHeight(c.height, c.percent), c.expected) << c.height << " at " << c.percent << "%";
}

} // namespace
