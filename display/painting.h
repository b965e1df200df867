#pragma once
// Small painting helpers the renderer repeats hundreds of times per tick:
// colour shades, gradients, boxes, lines, texts that report their width and
// bar heights. Canvas rules: a box from (x, y) of width w covers columns
// x..x+w-1 (fill and outline); a line excludes its end point; a text is placed
// by its top-left corner; font sizes are points on a 96-dpi surface, drawn at
// the same pixel size on any surface whatever the screen's DPI.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include "support/rgb.h"

class QPainter;

namespace andon {

inline QColor toQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

enum class GradientStyle {
    // clang-format off
    Horizontal1, Horizontal2, Horizontal3,
    Vertical1, Vertical2, Vertical3,
    Elliptic3, TopLeft, TopRight,
    // clang-format on
};

// Lightens toward white by `percent` when positive, darkens toward black by
// -percent otherwise; per component, MulDiv rounding (halves away from zero).
QColor shade(const QColor& colour, int percent);

// Paints a gradient into the whole image. Vertical2: `from` on the centre
// column (width / 2), `to` at the left and right edges.
void paintGradient(QImage& image, const QColor& from, const QColor& to, GradientStyle style);
// Fills `r` (columns r.x()..r.x()+r.width()-1) with a gradient.
void gradientFill(QPainter& p, const QRect& r, const QColor& from, const QColor& to, GradientStyle style);
// As gradientFill, then a one-pixel outline whose right and bottom lines lie
// one pixel outside the painted area (on x + width and y + height).
void gradientFillFramed(QPainter& p, const QRect& r, const QColor& from, const QColor& to, const QColor& frame,
                        GradientStyle style);

// A box from (x, y), w wide and h high: filled with `fill`, outlined with a
// pen of `penWidth` in `pen` (0: no outline).
void drawBox(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& pen, int penWidth = 1);
// A horizontal line from x1 to x2 (x2 not painted), `width` pixels thick from y down.
void drawHLine(QPainter& p, int x1, int x2, int y, const QColor& colour, int width = 1);
// Fills the whole surface with `colour` and outlines it in black (or white).
void clearSurface(QPainter& p, const QSize& size, const QColor& colour, bool blackOutline = true);

// The board's text face: Arial's metrics (Liberation Sans where Arial is missing).
QFont boardFont(double pointSize, bool bold = false);
// Draws `text` with its top-left corner at (x, y) in `pointSize` and `colour`
// on a transparent background; returns the drawn width in pixels.
int drawText(QPainter& p, int x, int y, double pointSize, const QString& text, const QColor& colour, bool bold = false);
// Width in pixels `text` would take.
int textWidth(double pointSize, const QString& text, bool bold = false);
// Pixels from a text's top to its base line.
int textAscent(double pointSize, bool bold = false);

// A text made to fit `room` pixels: at its own size when it fits, else shrunk
// as far as `minPointSize`, and only then cut short with "…".
struct FittedText {
    double pointSize = 0;
    QString text;
    int width = 0;
};
FittedText fitText(const QString& text, int room, double pointSize, double minPointSize, bool bold = false);
// Draws fitText's result with its top-left corner at (x, y); returns its width.
int drawFittedText(QPainter& p, int x, int y, int room, double pointSize, double minPointSize, const QString& text,
                   const QColor& colour, bool bold = false);

// Height of a percentage bar: `percent` rounded (halves to even), capped at
// 100 but not raised below 0, as a share of `height`, rounded again.
int barHeight(int height, double percent);

} // namespace andon
