#include "display/painting.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace andon {

namespace {

// a * b / c rounded to nearest, halves away from zero.
int64_t mulDiv(int64_t a, int64_t b, int64_t c)
{
    const int64_t n = a * b;
    const int64_t q = (std::llabs(n) * 2 + std::llabs(c)) / (std::llabs(c) * 2);
    return (n < 0) != (c < 0) ? -q : q;
}

int shadeComponent(int c, int percent)
{
    const int p = std::abs(percent);
    const int64_t v = percent > 0 ? c + mulDiv(255 - c, p, 100) : c - mulDiv(c, p, 100);
    return static_cast<int>(std::clamp<int64_t>(v, 0, 255));
}

// Rounds to nearest, halves to even (the FPU's default mode).
double roundEven(double v) { return std::nearbyint(v); }

Rgb rgbOf(const QColor& colour)
{
    return {static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
            static_cast<uint8_t>(colour.blue())};
}

int component(const Rgb& colour, int i) { return i == 0 ? colour.red : i == 1 ? colour.green : colour.blue; }

QRgb toQRgb(const Rgb& colour) { return qRgb(colour.red, colour.green, colour.blue); }
// Components worked out as ints wrap like a byte.
QRgb toQRgb(const int (&components)[3])
{
    return qRgb(components[0] & 0xFF, components[1] & 0xFF, components[2] & 0xFF);
}

bool directFormat(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: // opaque colours only: same words
        return true;
    default: return false;
    }
}

void setPixel(QImage& image, bool direct, int x, int y, QRgb v)
{
    if (direct)
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = v;
    else
        image.setPixelColor(x, y, QColor::fromRgb(v));
}

void fillColumn(QImage& image, bool direct, int x, QRgb v)
{
    if (x < 0 || x >= image.width())
        return;
    if (direct) {
        // One detach, then straight through the rows: a tower paints hundreds
        // of columns every tick.
        uchar* bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        for (int y = 0; y < image.height(); ++y)
            reinterpret_cast<QRgb*>(bits + y * stride)[x] = v;
        return;
    }
    for (int y = 0; y < image.height(); ++y)
        setPixel(image, direct, x, y, v);
}

void fillRow(QImage& image, bool direct, int y, QRgb v)
{
    if (y < 0 || y >= image.height())
        return;
    if (direct) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line, line + image.width(), v);
        return;
    }
    for (int x = 0; x < image.width(); ++x)
        setPixel(image, direct, x, y, v);
}

// Colour k steps of `step` away from `from`; components wrap like a byte.
QRgb stepColour(const Rgb& from, const float step[3], int k)
{
    int v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = component(from, i) + static_cast<int>(roundEven(static_cast<double>(k) * static_cast<double>(step[i])));
    return toQRgb(v);
}

// Lines (rows or columns) spreading out from `centre`: `from` on the centre
// line, reaching `to` after `steps` lines on either side.
template <class PaintLine>
void spreadLines(const Rgb& from, const Rgb& to, int centre, int steps, PaintLine paintLine)
{
    steps = std::max(steps, 1);
    float step[3];
    for (int i = 0; i < 3; ++i)
        step[i] = static_cast<float>(component(to, i) - component(from, i)) / static_cast<float>(steps);
    paintLine(centre, toQRgb(from));
    for (int k = 1; k <= steps; ++k) {
        const QRgb v = stepColour(from, step, k);
        paintLine(centre + k, v);
        paintLine(centre - k, v);
    }
}

// Bands from `from` (first) to `to` (last) over `length` lines.
template <class PaintLine>
void bands(const Rgb& from, const Rgb& to, int length, int maxDelta, PaintLine paintLine)
{
    const int count = std::min(maxDelta, length);
    const int bandLength = length / count;
    for (int b = 0; b < count; ++b) {
        int v[3];
        for (int i = 0; i < 3; ++i) {
            const int first = component(from, i);
            v[i] = count > 1 ? first + (component(to, i) - first) * b / (count - 1) : first;
        }
        // The last band also takes the lines the division leaves over.
        const int end = b == count - 1 ? length : (b + 1) * bandLength;
        for (int line = b * bandLength; line < end; ++line)
            paintLine(line, toQRgb(v));
    }
}

// Diagonals from `from` at one top corner to `to` at the opposite bottom one.
void diagonal(QImage& image, bool direct, const Rgb& from, const Rgb& to, bool fromTopLeft)
{
    const int w = image.width();
    const int h = image.height();
    const int last = w + h - 2;
    float step[3];
    for (int i = 0; i < 3; ++i)
        step[i] =
            last > 0 ? static_cast<float>(component(to, i) - component(from, i)) / static_cast<float>(last) : 0.0f;
    std::vector<QRgb> colours(static_cast<size_t>(last + 1));
    for (int k = 0; k <= last; ++k)
        colours[static_cast<size_t>(k)] = stepColour(from, step, k);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPixel(image, direct, x, y, colours[static_cast<size_t>((fromTopLeft ? x : w - 1 - x) + y)]);
}

// A 96-dpi device for measuring texts without drawing them.
const QImage& measuringDevice()
{
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(3780); // 96 dpi
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return device;
}

} // namespace

QColor shade(const QColor& colour, int percent)
{
    return QColor(shadeComponent(colour.red(), percent), shadeComponent(colour.green(), percent),
                  shadeComponent(colour.blue(), percent), colour.alpha());
}

void paintGradient(QImage& image, const QColor& from, const QColor& to, GradientStyle style)
{
    if (image.isNull())
        return;
    const Rgb a = rgbOf(from);
    const Rgb b = rgbOf(to);
    const bool direct = directFormat(image);
    const int w = image.width();
    const int h = image.height();
    if (a == b) {
        for (int y = 0; y < h; ++y)
            fillRow(image, direct, y, toQRgb(a));
        return;
    }
    int maxDelta = 0;
    for (int i = 0; i < 3; ++i)
        maxDelta = std::max(maxDelta, std::abs(component(b, i) - component(a, i)));

    auto column = [&](int x, QRgb v) { fillColumn(image, direct, x, v); };
    auto row = [&](int y, QRgb v) { fillRow(image, direct, y, v); };
    // The "3" styles put `from` at one third and reach `to` over 0.67 of the length.
    auto third = [](int length) { return length / 3; };
    auto spread = [](int length) { return static_cast<int>(std::lround(length * 0.67)); };

    switch (style) {
    case GradientStyle::Horizontal1: bands(a, b, h, maxDelta, row); break;
    case GradientStyle::Horizontal2: spreadLines(a, b, h / 2, h / 2, row); break;
    case GradientStyle::Horizontal3: spreadLines(a, b, third(h), spread(h), row); break;
    case GradientStyle::Vertical1: bands(a, b, w, maxDelta, column); break;
    case GradientStyle::Vertical2: spreadLines(a, b, w / 2, w / 2, column); break;
    case GradientStyle::Vertical3: spreadLines(a, b, third(w), spread(w), column); break;
    case GradientStyle::Elliptic3: break; // never drawn on the board
    case GradientStyle::TopLeft: diagonal(image, direct, a, b, true); break;
    case GradientStyle::TopRight: diagonal(image, direct, a, b, false); break;
    }
}

void gradientFill(QPainter& p, const QRect& r, const QColor& from, const QColor& to, GradientStyle style)
{
    if (r.isEmpty())
        return;
    // Transparent first, so a style that paints nothing leaves the surface as it was.
    QImage tile(r.size(), QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    paintGradient(tile, from, to, style);
    p.drawImage(r.topLeft(), tile);
}

void gradientFillFramed(QPainter& p, const QRect& r, const QColor& from, const QColor& to, const QColor& frame,
                        GradientStyle style)
{
    gradientFill(p, r, from, to, style);
    const int x = r.x();
    const int y = r.y();
    const int w = r.width();
    const int h = r.height();
    p.fillRect(x, y, w + 1, 1, frame);
    p.fillRect(x, y + h, w + 1, 1, frame);
    p.fillRect(x, y, 1, h + 1, frame);
    p.fillRect(x + w, y, 1, h + 1, frame);
}

void drawBox(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& pen, int penWidth)
{
    if (w <= 0 || h <= 0)
        return;
    p.fillRect(x, y, w, h, fill);
    if (penWidth <= 0)
        return;
    const int across = std::min(penWidth, h); // a pen wider than the box fills it
    const int down = std::min(penWidth, w);
    p.fillRect(x, y, w, across, pen);
    p.fillRect(x, y + h - across, w, across, pen);
    p.fillRect(x, y, down, h, pen);
    p.fillRect(x + w - down, y, down, h, pen);
}

void drawHLine(QPainter& p, int x1, int x2, int y, const QColor& colour, int width)
{
    if (width <= 0 || x1 == x2)
        return;
    // Drawn leftwards the line still stops short of x2.
    const int left = x1 < x2 ? x1 : x2 + 1;
    const int right = x1 < x2 ? x2 - 1 : x1;
    p.fillRect(left, y, right - left + 1, width, colour);
}

void clearSurface(QPainter& p, const QSize& size, const QColor& colour, bool blackOutline)
{
    drawBox(p, 0, 0, size.width(), size.height(), colour, blackOutline ? Qt::black : Qt::white, 1);
}

namespace {
QFont makeBoardFont(double pointSize, bool bold)
{
    QFont f;
    // fontconfig maps Arial to Liberation Sans; naming both keeps Arial's
    // metrics where the alias is not configured.
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    f.setStyleHint(QFont::SansSerif);
    // Hinting and antialiasing fixed here, not left to the desktop: Qt drops
    // hinting once the screen is scaled (120 or 144 dpi), and the glyphs would
    // change shape and width inside the same boxes.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    f.setHintingPreference(QFont::PreferVerticalHinting);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}
} // namespace

QFont boardFont(double pointSize, bool bold)
{
    // A page draws a few hundred texts in a handful of sizes: one resolved
    // font per size spares the font matching on every call.
    thread_local std::map<std::pair<double, bool>, QFont> fonts;
    const auto key = std::make_pair(pointSize, bold);
    auto it = fonts.find(key);
    if (it == fonts.end())
        it = fonts.emplace(key, makeBoardFont(pointSize, bold)).first;
    return it->second;
}

namespace {
// The font that gives `pointSize`'s pixel size on `device`: a surface of
// another resolution (an image made while the screen reports 120 or 144 dpi)
// would otherwise grow every text inside its fixed box.
QFont fontOn(const QPaintDevice& device, double pointSize, bool bold)
{
    const int dpi = device.logicalDpiY();
    return boardFont(dpi > 0 && dpi != 96 ? pointSize * 96.0 / dpi : pointSize, bold);
}

QFontMetricsF metricsAt(double pointSize, bool bold)
{
    return QFontMetricsF(boardFont(pointSize, bold), &measuringDevice());
}
} // namespace

int drawText(QPainter& p, int x, int y, double pointSize, const QString& text, const QColor& colour, bool bold)
{
    const QPaintDevice& device = p.device() ? *p.device() : static_cast<const QPaintDevice&>(measuringDevice());
    const QFont font = fontOn(device, pointSize, bold);
    const QFontMetricsF metrics(font, &device);
    p.save();
    p.setFont(font);
    p.setPen(colour);
    p.setBackgroundMode(Qt::TransparentMode);
    p.drawText(QPointF(x, y + qRound(metrics.ascent())), text);
    p.restore();
    return qRound(metrics.horizontalAdvance(text));
}

int textWidth(double pointSize, const QString& text, bool bold)
{
    // Measuring shapes the text, which costs more than drawing it from the
    // glyph cache; a panel measures the same names and status texts on
    // every tick. Bounded: the clocks bring new texts every second.
    struct Key {
        double pointSize;
        bool bold;
        QString text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return qHashMulti(0, k.pointSize, k.bold, k.text); }
    };
    thread_local std::unordered_map<Key, int, KeyHash> widths;
    Key key{pointSize, bold, text};
    if (const auto it = widths.find(key); it != widths.end())
        return it->second;
    if (widths.size() >= 4096)
        widths.clear();
    const int width = qRound(metricsAt(pointSize, bold).horizontalAdvance(text));
    widths.emplace(std::move(key), width);
    return width;
}

int textAscent(double pointSize, bool bold) { return qRound(metricsAt(pointSize, bold).ascent()); }

FittedText fitText(const QString& text, int room, double pointSize, double minPointSize, bool bold)
{
    FittedText f{pointSize, text, textWidth(pointSize, text, bold)};
    room = std::max(room, 0);
    if (f.width <= room)
        return f;
    minPointSize = std::min(minPointSize, pointSize);
    // Widths do not scale quite in proportion (hinting): a few steps settle it.
    for (int step = 0; step < 4 && f.width > room && f.pointSize > minPointSize; ++step) {
        f.pointSize = std::max(minPointSize, f.pointSize * room / f.width);
        f.width = textWidth(f.pointSize, text, bold);
    }
    if (f.width > room) {
        const QFontMetricsF metrics = metricsAt(f.pointSize, bold);
        f.text = metrics.elidedText(text, Qt::ElideRight, room);
        f.width = textWidth(f.pointSize, f.text, bold);
    }
    return f;
}

int drawFittedText(QPainter& p, int x, int y, int room, double pointSize, double minPointSize, const QString& text,
                   const QColor& colour, bool bold)
{
    const FittedText f = fitText(text, room, pointSize, minPointSize, bold);
    drawText(p, x, y, f.pointSize, f.text, colour, bold);
    return f.width;
}

int barHeight(int height, double percent)
{
    double b = roundEven(percent);
    if (std::isnan(b))
        b = 0;
    if (b > 100)
        b = 100;
    const double v = roundEven(height * b / 100.0);
    // Only a damaged value could leave int's range; keep the conversion defined.
    return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace andon
