/*
 * Draws a station's panel, the whole wall of panels, the wall's notice and a station's detail page
 * with QPainter, using the helpers of painting.h. A panel is built as a list of PanelPart values,
 * each with an id, bounds, a look string and a paint closure that captures by value what it draws.
 * paintParts can then paint every part, or only those a region touches, and PanelCanvas can
 * compare looks from one tick to the next. drawPanel and drawWall paint every part whole, while
 * the detail page is painted directly without parts. Texts too wide for their room go through
 * fitText, which shrinks them before cutting them.
 */
#include "display/renderer.h"

#include "support/date_time.h"
#include "engine/event_log.h"
#include "support/number_format.h"
#include "display/oee_view.h"
#include "display/painting.h"
#include "engine/status_look.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <cmath>
#include <vector>

namespace andon {

namespace {
// Shared colours: kHeader, kDarkBox and kLightBox fill the header, the dark strips and the light
// column boxes.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);
const QColor kHeader(44, 44, 44);
const QColor kDarkBox(60, 60, 60);
const QColor kLightBox(233, 233, 233);
const QColor kGreenText(0, 255, 0);
const QColor kRedText(255, 0, 0);

// The left edge of a machine panel's tower; the status texts and the cycle strip stop short of it.
constexpr int kPanelTowerX = 360;
constexpr int kShortNameX = 210; // the panel header's short name

// Panel height per layout: 300 for 12 panels, 470 for 8, and 960 for any other count.
int panelHeight(int panelCount) { return panelCount == 12 ? 300 : panelCount == 8 ? 470 : 960; }

// A closed outline through (x, y), (x + w, y), (x + w, y + h), (x, y + h):
// both end columns and rows are painted.
void drawOutline(QPainter& p, int x, int y, int w, int h, const QColor& c)
{
    // Each side is a one-pixel fillRect w + 1 or h + 1 long, so the corners at x + w and y + h are
    // covered too.
    p.fillRect(x, y, w + 1, 1, c);
    p.fillRect(x, y + h, w + 1, 1, c);
    p.fillRect(x, y, 1, h + 1, c);
    p.fillRect(x + w, y, 1, h + 1, c);
}

// Works on a copy, so the snapshot's own live state is left as it is; computeStatusShares fills
// the copy's shares from the station's counters.
StationLive withShares(const BoardState& state, int station)
{
    StationLive live = state.liveOf(station);
    computeStatusShares(state.countersOf(station), live);
    return live;
}

// Called only once lookOf has found a look for the status, to pick from the four-entry picture
// tables, which are ordered planned stop, failure, setup, work.
int statusIndex(StationStatus s) { return static_cast<int>(s); }

// A count and the scrap figure after it on one line. The scrap stands at its
// own place while both fit there; else it ends at the box's edge, and when
// even that leaves too little room both shrink in proportion (then are cut).
// A shrunk figure keeps the base line of its full size.
struct CountPlaces {
    int left;  // the count's left edge
    int scrap; // the scrap figure's own place
    int right; // the box's inner edge
    int gap;   // at least between the two
};

// fitCountLine's result: both fitted texts, their full sizes and where each starts.
struct CountLine {
    FittedText count, scrap;
    // Kept so that draw can lower a shrunk text to the base line of its full size.
    double countSize = 0, scrapSize = 0; // their full sizes
    int left = 0, scrapX = 0;

    // Lowers a shrunk count by the ascent it lost. For example, top 400 with an ascent of 56 at
    // full size and 40 when shrunk draws it at 400 + 56 - 40 = 416.
    int countTop(int top) const { return top + textAscent(countSize) - textAscent(count.pointSize); }
    void draw(QPainter& p, int top, const QColor& countColour, const QColor& scrapColour) const
    {
        // An empty text (a hidden count, or no scrap input) is skipped and its place stays blank.
        if (!count.text.isEmpty())
            drawText(p, left, countTop(top), count.pointSize, count.text, countColour);
        if (!scrap.text.isEmpty())
            drawText(p, scrapX, top + textAscent(scrapSize) - textAscent(scrap.pointSize), scrap.pointSize, scrap.text,
                     scrapColour);
    }
};

// `after`: pixels the count needs after itself (its unit).
CountLine fitCountLine(const QString& count, double countSize, const QString& scrap, double scrapSize,
                       const CountPlaces& at, int after)
{
    CountLine line;
    line.countSize = countSize;
    line.scrapSize = scrapSize;
    line.left = at.left;
    line.scrapX = at.scrap;
    // Without a scrap figure the count may run up to the box's inner edge.
    int countRight = at.right;
    if (!scrap.isEmpty()) {
        // The count's full-size width plus the room after it; zero when the count is hidden.
        const int cw = count.isEmpty() ? 0 : textWidth(countSize, count) + after;
        const int sw = textWidth(scrapSize, scrap);
        // In place when the count plus the gap ends before the scrap's own x, and the scrap still
        // fits from there to the inner edge.
        const bool inPlace = at.left + cw + at.gap <= at.scrap && at.scrap + sw <= at.right;
        const int shared = at.right - at.left - at.gap;
        // The scrap's room is its full width when in place or when both fit in the shared span,
        // else its proportional share. For example, the panel's places give shared 430 - 220 - 10
        // = 200; with cw 150 and sw 100 the room is 200 * 100 / 250 = 80.
        const int room = inPlace || cw + sw <= shared ? sw : shared * sw / (cw + sw);
        // The scrap may shrink to half its size before it is cut.
        line.scrap = fitText(scrap, room, scrapSize, scrapSize / 2);
        // Out of place, the scrap is right-aligned to the inner edge at its fitted width.
        if (!inPlace)
            line.scrapX = at.right - line.scrap.width;
        countRight = line.scrapX - at.gap;
    }
    if (!count.isEmpty())
        line.count = fitText(count, countRight - at.left - after, countSize, countSize / 2);
    return line;
}
} // namespace

// ---- texts ----------------------------------------------------------------------------

QString elapsedText(double since, double now) { return formatDuration(secondsBetween(since, now)); }
// Counts, rates and cycle times go through fixed picture formats, so every screen shows them the
// same way.
QString countText(double value) { return formatPictureTrimmed(QStringLiteral("# ### ##0"), value); }
QString rateText(int32_t perHour) { return formatPicture(QStringLiteral("# ##0/h"), perHour); }
QString cycleTimeText(double seconds) { return formatPicture(QStringLiteral("0.00 sec."), seconds); }

// ---- geometry and colours -----------------------------------------------------------------

QRect Renderer::panelRect(int station, int panelCount)
{
    // Columns are 470 pixels apart, and station n sits in column (n - 1) % 4 and row (n - 1) / 4.
    // For example, with 8 panels station 6 stands at (490, 510).
    static const int cols[4] = {20, 490, 960, 1430};
    int rows[3] = {10, 0, 0};
    // The 4-panel layout uses one row, 8 panels two and 12 panels three; any other count has no
    // layout and gives a null rect.
    switch (panelCount) {
    case 4: break;
    case 8: rows[1] = 510; break;
    case 12:
        rows[1] = 340;
        rows[2] = 670;
        break;
    default: return {};
    }
    // A number isStation rejects, or one beyond the layout's count, also gets a null rect, which
    // drawWall skips.
    if (!isStation(station) || station > panelCount)
        return {};
    return QRect(cols[(station - 1) % 4], rows[(station - 1) / 4], 450, panelHeight(panelCount));
}

// Every panel is 450 wide in every layout; only the height differs.
QSize Renderer::panelSize(int panelCount) { return QSize(450, panelHeight(panelCount)); }

QColor Renderer::statusColour(StationStatus status)
{
    const StatusLook* look = lookOf(status);
    return look ? toQColor(look->panelColour) : QColor(216, 216, 216); // a code the board never sets: neutral
}

QColor Renderer::panelColour(const StationConfig& cfg, const StationLive& live, bool cycleOn)
{
    // A machine panel takes its status's colour, or the neutral grey when its status mode is
    // AlwaysWork. Any other mode colours the panel by the cycle input, as panelColourMode says.
    if (cfg.mode == StationMode::Machine)
        return cfg.statusMode == StatusMode::AlwaysWork ? QColor(216, 216, 216) : statusColour(live.status);
    // The light background used while the cycle input is off, or when the mode sets no colour.
    const QColor idle(247, 247, 247);
    switch (cfg.panelColourMode) {
    case PanelColourMode::LightOrGreen: return cycleOn ? QColor(198, 244, 211) : idle;
    case PanelColourMode::LightOrRed: return cycleOn ? QColor(251, 191, 194) : idle;
    default: return idle;
    }
}

QColor Renderer::chartColour(int j)
{
    // The four statuses, then micro stops and unexplained time.
    if (const StatusLook* look = j >= 0 ? lookOf(static_cast<StationStatus>(j)) : nullptr)
        return toQColor(look->chartColour);
    // Without a status look, the micro-stop index gets yellow; any other index, negative ones
    // included, gets white.
    return j == index(TimeCategory::MicroStop) ? QColor(255, 255, 0) : kWhite;
}

QString Renderer::chartLabel(int j)
{
    // Captions for the six chart bars, in chartColour's order; any other j gets an empty string.
    static const char* const labels[6] = {"PP", "AW", "PZ", "Ep", "Mp", "Nz"};
    return j >= 0 && j < 6 ? QString::fromLatin1(labels[j]) : QString();
}

// ---- shared elements ------------------------------------------------------------------------

void Renderer::drawStationTower(QPainter& p, const StationLive& live, int x, int y, int style, bool blinkOn)
{
    // Style 1 is the detail page's large tower; every other style draws the panel's small one.
    const int width = style == 1 ? 140 : 80;
    const int height = style == 1 ? 76 : 40;
    // A red lamp during work blinks at 1 Hz; in any other status it is steady.
    const bool red = live.redLamp && (live.status != StationStatus::Work || blinkOn);
    drawTower(p, x, y, red, live.yellowLamp, live.greenLamp, width, height, 3);
}

void Renderer::drawTower(QPainter& p, int x, int y, bool red, bool yellow, bool green, int lampWidth, int lampHeight,
                         int gap)
{
    // Each lamp's lit colour and the two colours of its dark state, for its centre and its edge.
    struct Lamp {
        QColor lit, darkCentre, darkEdge;
    };
    static const Lamp lamps[3] = {
        {QColor(255, 0, 0), QColor(171, 65, 50), QColor(109, 24, 27)},
        {QColor(251, 251, 0), QColor(140, 136, 45), QColor(70, 67, 11)},
        {QColor(0, 255, 0), QColor(0, 66, 0), QColor(1, 39, 1)},
    };
    // `top` walks down the tower: every housing strip and lamp advances it by its own height.
    int top = y;
    auto housing = [&](int h) {
        gradientFillFramed(p, QRect(x, top, lampWidth, h), kWhite, kGrey, kBlack, GradientStyle::Vertical2);
        top += h;
    };
    auto lamp = [&](const Lamp& l, bool on) {
        const QRect r(x, top, lampWidth, lampHeight);
        if (on) {
            // A lit lamp's centre is its colour lightened 90 % and its frame is darkened 40 %. An
            // inner gradient is inset by a sixth of the width and a third of the height; an 80 by
            // 40 lamp gets a 54 by 14 inset.
            const QColor centre = shade(l.lit, 90);
            gradientFillFramed(p, r, centre, l.lit, shade(l.lit, -40), GradientStyle::Vertical2);
            const int dx = lampWidth / 6, dy = lampHeight / 3;
            gradientFill(p, QRect(x + dx, top + dy, lampWidth - 2 * dx, lampHeight - 2 * dy), centre, l.lit,
                         GradientStyle::Vertical2);
        } else {
            gradientFillFramed(p, r, l.darkCentre, l.darkEdge, kBlack, GradientStyle::Vertical2);
        }
        top += lampHeight;
    };
    // Seven gaps of housing in all. With 40-pixel lamps and gap 3 the stack is 7 * 3 + 3 * 40 =
    // 141 pixels, and the last frame line lies one below that, giving the tower part's 142-pixel
    // height.
    housing(2 * gap);
    lamp(lamps[0], red);
    housing(gap);
    lamp(lamps[1], yellow);
    housing(gap);
    lamp(lamps[2], green);
    housing(3 * gap);
}

void Renderer::drawBar(QPainter& p, int x, int y, int height, int width, double percent, const QColor& fill,
                       const QColor& pen)
{
    // barHeight rounds and caps the percent; a zero or negative height draws no box, only the base
    // line.
    const int bh = barHeight(height, percent);
    if (bh > 0)
        drawBox(p, x, y + height - bh, width, bh, fill, pen, 1);
    // The base line runs from x to x + width - 1 along the bar's bottom row.
    drawHLine(p, x, x + width, y + height - 1, kBlack, 1);
}

void Renderer::drawHourBars(QPainter& p, const HourBar* bars, int x, int y, bool tall)
{
    // One dark box behind all bars, starting 5 pixels above them: 310 high for 300-pixel bars, 110
    // for 100-pixel bars.
    drawBox(p, x, y - 5, 434, tall ? 310 : 110, kDarkBox, kDarkBox, 1);
    const int bh = tall ? 300 : 100;
    const QColor bar(17, 255, 17);
    for (int i = 0; i < kHourBars; ++i) {
        // Bar i is 13 wide at a 17-pixel pitch from x + 14, with a yellow foot line on the row
        // just below it.
        drawBar(p, x + 17 * i + 14, y, bh, 13, bars[i].workPercent, bar, bar);
        drawHLine(p, x + 17 * i + 14, x + 17 * i + 27, y + bh, QColor(255, 255, 0), 1);
    }
}

void Renderer::drawStatusChart(QPainter& p, const StatusShares& shares, int x, int y, bool large)
{
    const int height = large ? 230 : 200;
    const int width = large ? 70 : 60;
    const int gap = large ? 15 : 10;
    if (large) {
        for (int k = 0; k <= 4; ++k)
            drawHLine(p, x, x + 500, y + 46 * k, kGrey, 1);
    }
    // From j = 3 each step is 2 pixels wider. For example, the large chart's bar 4 stands at x +
    // (70 + 15 + 2) * 4 = x + 348.
    for (int j = 0; j < 6; ++j) {
        // The three stop categories stand slightly apart from the others.
        const int bx = x + (width + gap + (j >= 3 ? 2 : 0)) * j;
        // Halves to even. A damaged counter set can give a share far outside
        // 0..100 (or none): no int conversion here, barHeight caps the bar,
        // and the value's label stays between the base line and the top.
        const double value = std::nearbyint(shares.percent[static_cast<size_t>(j)]);
        drawBar(p, bx, y, height, width, value, chartColour(j), kGrey);
        if (large) {
            drawText(p, bx, y + height - 4, 22, chartLabel(j), kBlack);
            // The percentage label sits 25 pixels above the bar's top; the clamp keeps it within
            // the bar's span even for a negative share.
            const int bh = std::clamp(barHeight(height, value), 0, height);
            drawText(p, bx, y + height - bh - 25, 18, shares.text[static_cast<size_t>(j)], kBlack);
        } else {
            // The small chart shows captions only, with no percentages.
            drawText(p, bx, y + height - 4, 20, chartLabel(j), kBlack);
        }
    }
}

// ---- panels ------------------------------------------------------------------------------------

QImage Renderer::drawPanel(const BoardState& state, int station, const RenderContext& ctx) const
{
    // A fresh picture painted whole: every part goes through paintParts with the full rect as its
    // region.
    const int panels = state.live.panelCount;
    const QSize size = panelSize(panels);
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    paintParts(p, panelParts(state, station, panels, ctx), QRect(QPoint(0, 0), size));
    return img;
}

QImage Renderer::drawWall(const BoardState& state, const RenderContext& ctx) const
{
    QImage img(kBaseWidth, kBaseHeight, QImage::Format_RGB32);
    // The wall's colour shows between and around the panels.
    img.fill(QColor(34, 34, 34));
    QPainter p(&img);
    const int panels = state.live.panelCount;
    for (int s = 1; s <= kStations; ++s) {
        const QRect r = panelRect(s, panels);
        if (r.isNull())
            continue;
        p.save();
        // Each panel is translated to its place and clipped to its size, so its parts keep their
        // panel coordinates.
        p.translate(r.topLeft());
        p.setClipRect(QRect(QPoint(0, 0), r.size()));
        paintParts(p, panelParts(state, s, panels, ctx), QRect(QPoint(0, 0), r.size()));
        p.restore();
    }
    // The notice is drawn last, over the panels, and only when it has a line to show.
    const WallNotice notice = wallNotice(state);
    if (!notice.empty()) {
        const QRect r = wallNoticeRect(notice);
        p.drawImage(r.topLeft(), drawWallNotice(notice));
    }
    return img;
}

// ---- the wall's notice ---------------------------------------------------------------------

namespace {
struct NoticeLine {
    QString text;
    double pointSize;
    QColor colour;
};

// The notice's lines in the order they stand, each in its size and colour.
std::vector<NoticeLine> noticeLines(const WallNotice& notice)
{
    std::vector<NoticeLine> out;
    if (!notice.silentPort.isEmpty()) // a fault: amber
        out.push_back(
            {QStringLiteral("Brak odpowiedzi koncentratora na %1").arg(notice.silentPort), 40, QColor(255, 200, 0)});
    // With no active station, two lines follow: a large white one and a smaller grey one.
    if (notice.noStations) {
        out.push_back({QStringLiteral("Brak aktywnych stanowisk"), 48, kWhite});
        out.push_back(
            {QStringLiteral("CONFIG na pasku stanu (lub F6): konfiguracja stanowisk"), 28, QColor(220, 220, 220)});
    }
    return out;
}

// The notice's fixed width, its inner padding and the space between its lines, in wall pixels.
constexpr int kNoticeWidth = 1500;
constexpr int kNoticePadding = 50;
constexpr int kNoticeGap = 24;
constexpr QPoint kNoticeCentre(950, 490); // the middle of the panels

// A line's height: Arial's line spacing of its pixel size.
int noticeLineHeight(double pointSize) { return qRound(pointSize * 96.0 / 72.0 * 1.15); }
} // namespace

// The same texts drawWallNotice draws, in the same order, without their sizes and colours.
QStringList WallNotice::lines() const
{
    QStringList out;
    for (const NoticeLine& l : noticeLines(*this))
        out << l.text;
    return out;
}

WallNotice Renderer::wallNotice(const BoardState& state)
{
    WallNotice notice;
    // An empty port name adds no line.
    notice.silentPort = state.live.silentConcentrator;
    notice.noStations = true;
    // noStations stays true only while every station from 1 to kStations is inactive; the loop
    // stops at the first active one.
    for (int s = 1; s <= kStations && notice.noStations; ++s)
        notice.noStations = !state.station(s).active;
    return notice;
}

QRect Renderer::wallNoticeRect(const WallNotice& notice)
{
    const std::vector<NoticeLine> lines = noticeLines(notice);
    // No lines give a null rect, and drawWallNotice then returns a null image.
    if (lines.empty())
        return {};
    // Padding above and below, a gap between lines, and each line's height. For example, one
    // 40-point line gives 100 + qRound(40 * 96 / 72 * 1.15) = 100 + 61 = 161.
    int height = 2 * kNoticePadding + kNoticeGap * (static_cast<int>(lines.size()) - 1);
    for (const NoticeLine& l : lines)
        height += noticeLineHeight(l.pointSize);
    // Centred on kNoticeCentre; a height of 161 puts the top at 490 - 80 = 410 and the left edge
    // at 950 - 750 = 200.
    return QRect(kNoticeCentre.x() - kNoticeWidth / 2, kNoticeCentre.y() - height / 2, kNoticeWidth, height);
}

QImage Renderer::drawWallNotice(const WallNotice& notice)
{
    const QRect r = wallNoticeRect(notice);
    if (r.isEmpty())
        return {};
    QImage img(r.size(), QImage::Format_RGB32);
    QPainter p(&img);
    // A 3-pixel light frame on the header colour around the whole notice.
    drawBox(p, 0, 0, r.width(), r.height(), kHeader, QColor(200, 200, 200), 3);
    int y = kNoticePadding;
    const int room = r.width() - 2 * kNoticePadding;
    for (const NoticeLine& l : noticeLines(notice)) {
        // Centred; a long device path shrinks, then is cut, like any text.
        const FittedText f = fitText(l.text, room, l.pointSize, l.pointSize / 2);
        drawText(p, (r.width() - f.width) / 2, y, f.pointSize, f.text, l.colour);
        // Lines advance by their full-size height even when shrunk, so the spacing matches
        // wallNoticeRect.
        y += noticeLineHeight(l.pointSize) + kNoticeGap;
    }
    return img;
}

// ---- panel parts ---------------------------------------------------------------------------

namespace {
// The box a text placed by its top-left corner at (x, y), at most `room`
// wide, never paints outside: its line with room for accents above the
// capitals and for descenders, and two pixels either side for overhangs.
QRect textBox(int x, int y, int room, double pointSize)
{
    // The pixel size at 96 dpi. For example, 28 points give 37.33 px, a margin of ceil(4.67) + 1 =
    // 6 and a height of ceil(44.8) + 12 = 57, which matches the status time's box.
    const double px = pointSize * 96.0 / 72.0;
    const int margin = static_cast<int>(std::ceil(px / 8.0)) + 1;
    return QRect(x - 2, y - margin, room + 4, static_cast<int>(std::ceil(px * 1.2)) + 2 * margin);
}

// A part's look: what it shows, one item after another.
QString partLook(std::initializer_list<QString> items)
{
    // Each item is followed by the unit separator, so {"ab", "c"} and {"a", "bc"} give different
    // looks.
    QString look;
    for (const QString& item : items) {
        look += item;
        look += QChar(0x1f);
    }
    return look;
}
QString partLook(const QColor& colour) { return QString::number(colour.rgb(), 16); }
QString partLook(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
// Seventeen significant digits, so any change of value, however small, shows in the look.
QString partLook(double value) { return QString::number(value, 'g', 17); }
// A fitted text's look is its text and its size; its width follows from these two.
QString partLook(const FittedText& text) { return partLook({text.text, partLook(text.pointSize)}); }
} // namespace

namespace {
constexpr double kOeeLinePoints = 14;

// The shift's OEE and its factors on one line, on a dark strip that keeps
// the grade's colour readable on any panel colour.
void addOeeLinePart(std::vector<PanelPart>& parts, const BoardState& state, int s, const RenderContext& ctx)
{
    // The figures come from the snapshot at ctx.now, and the grade from the configured thresholds.
    const ShiftFigures figures = stationShiftFigures(state, s, ctx.now);
    const OeeLine line = oeeLine(figures);
    const OeeGrade grade = oeeGrade(figures.oee, oeeThresholds(state.config));
    const QColor colour = gradeColour(grade);
    const QRect r = Renderer::oeeLineRect();
    // The look holds the whole line and the grade colour, so a change in either repaints the
    // strip.
    parts.push_back(
        {PanelPart::Id::OeeLine, r, partLook({line.text(), partLook(colour)}), [r, line, colour](QPainter& p) {
             // The strip leaves one row free above and below inside the part's 23-pixel bounds.
             drawBox(p, r.x(), r.y() + 1, r.width(), r.height() - 2, kDarkBox, kDarkBox, 1);
             const int y = r.y() + 1;
             // The three pieces follow one another, each starting where the previous one's drawn
             // width ended; the OEE is bold in its grade's colour.
             int x = r.x() + 8;
             x += drawText(p, x, y, kOeeLinePoints, line.head, kWhite);
             x += drawText(p, x, y, kOeeLinePoints, line.oee, colour, true);
             drawText(p, x, y, kOeeLinePoints, line.tail, kWhite);
         }});
}
} // namespace

QRect Renderer::oeeLineRect()
{
    // Below the counters (to y 341), above the hourly bars (from y 365).
    return QRect(8, 342, 435, 23);
}

void paintParts(QPainter& p, const std::vector<PanelPart>& parts, const QRegion& region)
{
    for (const PanelPart& part : parts) {
        // Parts outside the region are skipped; the rest paint only where their bounds and the
        // region meet.
        const QRegion clip = region.intersected(part.bounds);
        if (clip.isEmpty())
            continue;
        // save and restore keep one part's clip from reaching the next part.
        p.save();
        // Each part stays inside its bounds in every drawing, whole or in
        // pieces, so that drawing only where looks changed gives the same
        // picture as drawing it all.
        if (clip.rectCount() == 1)
            p.setClipRect(clip.boundingRect(), Qt::IntersectClip);
        else
            p.setClipRegion(clip, Qt::IntersectClip);
        part.paint(p);
        p.restore();
    }
}

std::vector<PanelPart> Renderer::panelParts(const BoardState& state, int s, int panels, const RenderContext& ctx) const
{
    using Id = PanelPart::Id;
    const QSize size = panelSize(panels);
    const QRect whole(QPoint(0, 0), size);
    std::vector<PanelPart> parts;
    // A number isStation rejects, or an inactive station, gets a single black part.
    if (!isStation(s) || !state.station(s).active) {
        parts.push_back({Id::Background, whole, QStringLiteral("off"),
                         [size](QPainter& p) { clearSurface(p, size, kBlack, true); }});
        return parts;
    }
    const StationConfig& cfg = state.station(s);
    const StationCounters& c = state.countersOf(s);
    const StationLive& live = state.liveOf(s);
    const bool machine = cfg.mode == StationMode::Machine;
    // First in the list, so later parts paint over it; its look is its colour alone.
    const QColor background = panelColour(cfg, live, state.live.stationCycleOn[static_cast<size_t>(s)]);
    parts.push_back({Id::Background, whole, partLook(background),
                     [size, background](QPainter& p) { clearSurface(p, size, background, true); }});

    addHeaderParts(parts, state, s, size, ctx);
    if (panels == 12) {
        // No room for the andon box: the tower and the status say enough.
        if (!machine)
            addEventsPart(parts, cfg, c, 10, 120, 4, size.width() - 18);
        return parts;
    }
    // Machine panels stack the cycle strip, the counters and the hourly bars, and on the tall
    // layout also the status chart and the OEE line.
    if (machine) {
        addCyclePart(parts, cfg, c, 8, 220);
        addCountersPart(parts, cfg, c, 8, 260);
        // Tall for every count except 8 (12 has already returned): the 960-pixel panel.
        const bool tall = panels != 8;
        const int barsY = tall ? 370 : 350;
        std::array<HourBar, kHourBars> bars;
        // The closure gets its own copy of the bars, taken from the snapshot now.
        std::copy(std::begin(c.hourBars), std::end(c.hourBars), bars.begin());
        QString barsLook;
        // The look lists each bar's work percent, comma-separated.
        for (const HourBar& b : bars)
            barsLook += QString::number(b.workPercent) + QLatin1Char(',');
        parts.push_back({Id::HourBars, QRect(8, barsY - 5, 435, tall ? 311 : 111), barsLook,
                         [bars, barsY, tall](QPainter& p) { drawHourBars(p, bars.data(), 8, barsY, tall); }});
        if (tall) {
            // Shares are worked out on a copy of the live state, and only the shift set's shares
            // are kept.
            StationLive shared = live;
            computeStatusShares(c, shared);
            const StatusShares shares = shared.shares[static_cast<size_t>(index(CounterSet::Shift))];
            // The look holds the share texts and percents, so any change of share repaints the
            // chart.
            QString sharesLook;
            for (const QString& text : shares.text)
                sharesLook += text + QLatin1Char(',');
            for (float percent : shares.percent)
                sharesLook += partLook(static_cast<double>(percent)) + QLatin1Char(',');
            parts.push_back({Id::StatusChart, QRect(8, 690, 435, 241), sharesLook, [shares](QPainter& p) {
                                 drawBox(p, 8, 690, 435, 240, kLightBox, kLightBox, 1);
                                 drawStatusChart(p, shares, 15, 700, false);
                             }});
            addOeeLinePart(parts, state, s, ctx);
        }
    } else {
        // `last` is the last index shown: up to 11 lines on 8 panels and 21 otherwise, fewer when
        // kEvents is smaller.
        addEventsPart(parts, cfg, c, 10, 120, panels == 8 ? 10 : 20, size.width() - 18);
    }
    // Last, so that a call covers whatever lies under it.
    addAndonPart(parts, live, c, 10, 300, ctx);
    return parts;
}

void Renderer::addHeaderParts(std::vector<PanelPart>& parts, const BoardState& state, int s, QSize size,
                              const RenderContext& ctx) const
{
    using Id = PanelPart::Id;
    const StationConfig& cfg = state.station(s);
    const StationCounters& c = state.countersOf(s);
    const StationLive& live = state.liveOf(s);
    const int w = size.width();
    // The look never changes, so the header box is repainted only where another part's change
    // region overlaps it.
    parts.push_back({Id::HeaderBox, QRect(8, 8, w - 16, 100), QString(),
                     [w](QPainter& p) { drawBox(p, 8, 8, w - 16, 100, kHeader, kHeader, 1); }});
    // The name keeps left of the short name, which keeps inside the header
    // and on its base line however far a long one has to shrink.
    const FittedText name = fitText(cfg.name.get(), kShortNameX - 20, 15, 11);
    // The name's box is the textBox of a 15-point line, however far the name shrank.
    parts.push_back({Id::Name, textBox(20, 20, kShortNameX - 20, 15), partLook(name),
                     [name](QPainter& p) { drawText(p, 20, 20, name.pointSize, name.text, kWhite); }});
    // The short name may shrink from 80 to 24 points in the room right of kShortNameX, ending 12
    // pixels short of the panel's edge.
    const FittedText shortName = fitText(cfg.shortName.get(), w - 12 - kShortNameX, 80, 24);
    // Lowered by the ascent lost in shrinking, so its base line stays that of 80 points placed at
    // y = -10.
    const int shortTop = -10 + textAscent(80) - textAscent(shortName.pointSize);
    // Down to the header's foot: the tower and the status stand below it.
    parts.push_back(
        {Id::ShortName, QRect(kShortNameX - 4, 0, w - 8 - (kShortNameX - 4), 110), partLook(shortName),
         [this, shortName, shortTop](QPainter& p) { drawLargeText(p, kShortNameX, shortTop, shortName, kWhite); }});
    // The time since the last cycle may shrink to 60 % of 18 points before it is cut.
    const FittedText sinceCycle = fitText(elapsedText(c.lastCycleTime, ctx.now), kShortNameX - 45, 18, 18 * 0.6);
    // As wide as its text: it changes every second.
    parts.push_back({Id::SinceCycle, QRect(18, 50, std::min(kShortNameX, 45 + sinceCycle.width + 3) - 18, 43),
                     partLook(sinceCycle), [this, sinceCycle](QPainter& p) {
                         p.drawImage(20, 60, artwork_.symbol(Symbol::SinceCycle));
                         drawText(p, 45, 55, sinceCycle.pointSize, sinceCycle.text, kWhite);
                     }});

    // Dark text on every status colour except planned stop, which takes white.
    const QColor text = live.status == StationStatus::PlannedStop ? kWhite : kBlack;
    const bool machine = cfg.mode == StationMode::Machine;
    // When the status is always work, neither the status name nor its time is shown.
    if (cfg.statusMode != StatusMode::AlwaysWork) {
        static const Symbol pictures[4] = {Symbol::PlannedStop, Symbol::Failure, Symbol::Setup, Symbol::Work};
        // "Postój planowany" would run into the tower at x = 360: a long
        // status text shrinks to the room it has.
        const int right = machine ? kPanelTowerX - 4 : w - 8;
        // A status without a look gets no name part, though its time is still shown.
        if (const StatusLook* look = lookOf(live.status)) {
            const Symbol symbol = pictures[statusIndex(live.status)];
            // On a machine panel the name runs from x = 70 to 12 pixels before the tower;
            // elsewhere its room is practically unbounded and it keeps its size.
            const int room = machine ? kPanelTowerX - 12 - 70 : 1 << 20;
            const FittedText status = fitText(QString::fromUtf8(look->panelName), room, 28, 14);
            // The look includes the text colour, which changes on entering or leaving planned
            // stop.
            parts.push_back({Id::StatusName, QRect(8, 114, right - 8, 58), partLook({partLook(status), partLook(text)}),
                             [this, symbol, status, text](QPainter& p) {
                                 p.drawImage(10, 125, artwork_.symbol(symbol));
                                 drawText(p, 70, 120, status.pointSize, status.text, text);
                             }});
        }
        const QString since = elapsedText(c.statusSince, ctx.now);
        // The time's box follows its 28-point width and is cut at right - 1 to keep it off the
        // tower.
        const QRect sinceBox = textBox(70, 165, textWidth(28, since), 28);
        parts.push_back({Id::StatusTime,
                         QRect(sinceBox.left(), 159, std::min(sinceBox.right(), right - 1) - sinceBox.left() + 1, 57),
                         partLook({since, partLook(text)}),
                         [since, text](QPainter& p) { drawText(p, 70, 165, 28, since, text); }});
    }
    if (machine) {
        // A red lamp during work blinks at 1 Hz; in any other status it is steady.
        const bool red = live.redLamp && (live.status != StationStatus::Work || ctx.blinkOn);
        const bool yellow = live.yellowLamp, green = live.greenLamp;
        // The look is the three lamp states, so a blinking red lamp repaints only this part each
        // time blinkOn flips.
        parts.push_back(
            {Id::Tower, QRect(kPanelTowerX, 110, 81, 142), partLook({partLook(red), partLook(yellow), partLook(green)}),
             [red, yellow, green](QPainter& p) { drawTower(p, kPanelTowerX, 110, red, yellow, green, 80, 40, 3); }});
    }
    // Input indicators along the panel's foot, 12 pixels above its bottom edge.
    const int y = size.height() - 12;
    const auto at = static_cast<size_t>(s);
    const bool debounced = state.live.stationDebounced[at], cycleOn = state.live.stationCycleOn[at];
    const QString inputs = inputSummary(cfg);
    parts.push_back({Id::Inputs, QRect(8, y - 5, w - 10, 16),
                     partLook({partLook(debounced), partLook(cycleOn), inputs}),
                     [y, debounced, cycleOn, inputs](QPainter& p) {
                         // Red while debounced, green while the cycle input is on, grey otherwise,
                         // then the input summary at 8 points.
                         drawBox(p, 10, y, 10, 10, debounced ? QColor(255, 0, 0) : kGrey, kBlack, 1);
                         drawBox(p, 25, y, 10, 10, cycleOn ? QColor(0, 255, 0) : kGrey, kBlack, 1);
                         drawText(p, 40, y - 2, 8, inputs, kBlack);
                     }});
}

void Renderer::addCyclePart(std::vector<PanelPart>& parts, const StationConfig& cfg, const StationCounters& c, int x,
                            int y) const
{
    const QString cycle = cycleTimeText(c.averageCycleSeconds);
    // The rate appears only with a configured rate base; its empty text also keeps it out of the
    // drawing.
    const QString rate = cfg.rateBase != RateBase::None ? rateText(c.ratePerHour) : QString();
    // Bounds reach 3 pixels above and below the 30-high strip and end 4 pixels before the tower.
    parts.push_back({PanelPart::Id::Cycle, QRect(x, y - 3, kPanelTowerX - 4 - x, 36), partLook({cycle, rate}),
                     [this, x, y, cycle, rate](QPainter& p) {
                         drawBox(p, x, y, 340, 30, kDarkBox, kDarkBox, 1);
                         p.drawImage(x + 5, y + 4, artwork_.symbol(Symbol::CycleTime));
                         drawText(p, x + 30, y, 18, cycle, kWhite);
                         if (!rate.isEmpty()) {
                             p.drawImage(x + 185, y + 4, artwork_.symbol(Symbol::OutputRate));
                             drawText(p, x + 210, y, 18, rate, kWhite);
                         }
                     }});
}

void Renderer::addCountersPart(std::vector<PanelPart>& parts, const StationConfig& cfg, const StationCounters& c, int x,
                               int y) const
{
    struct Row {
        Symbol picture;
        int dy;
        QString work;
        CountLine line;
    };
    std::vector<Row> rows;
    QString look;
    // Each row shows its set's work time, then the count and scrap fitted between x + 220 and x +
    // 430, with the scrap's own place at x + 380.
    auto row = [&](const CounterSetRecord& set, Symbol picture, int dy) {
        Row r{picture, dy, formatDuration(set.secondsIn[index(TimeCategory::Work)]),
              fitCountLine(cfg.showCounters ? countText(partsOf(set)) : QString(), 20,
                           cfg.rejectInput != 0 ? countText(set.rejects) : QString(), 20,
                           {x + 220, x + 380, x + 430, 10}, 0)};
        // The look holds the row's offset, both fitted texts and the scrap's x, so a moved or
        // shrunk figure repaints the part.
        look += partLook({QString::number(dy), r.work, partLook(r.line.count), partLook(r.line.scrap),
                          QString::number(r.line.scrapX)});
        rows.push_back(std::move(r));
    };
    row(c.set(CounterSet::Shift), Symbol::ShiftCounter, 3);
    // The resettable row appears only with a configured reset input, 35 pixels below the shift
    // row.
    if (cfg.resetInput != 0)
        row(c.set(CounterSet::Resettable), Symbol::ResettableCounter, 38);
    parts.push_back({PanelPart::Id::Counters, QRect(x, y - 2, 435, 84), look, [this, x, y, rows](QPainter& p) {
                         drawBox(p, x, y, 434, 80, kDarkBox, kDarkBox, 1);
                         for (const Row& r : rows) {
                             p.drawImage(x + 4, y + r.dy + 7, artwork_.symbol(r.picture));
                             drawText(p, x + 35, y + r.dy, 20, r.work, kGreenText);
                             r.line.draw(p, y + r.dy, kWhite, kRedText);
                         }
                     }});
}

void Renderer::addEventsPart(std::vector<PanelPart>& parts, const StationConfig& cfg, const StationCounters& c, int x,
                             int y, int last, int room)
{
    // One size for all lines, as small as the longest needs (to a limit);
    // a line still too long is cut. An empty slot is no event: its line
    // stays blank rather than "00:00:00".
    constexpr double kSize = 18, kSmallest = 14;
    QStringList lines;
    double size = kSize;
    // Slot 0 is never shown: line i comes from events[i + 1].
    for (int i = 0; i <= last && i < kEvents; ++i) {
        const EventEntry& e = c.events[i + 1];
        lines << (e.kind != EventKind::Empty ? EventLog::shortLine(e, cfg) : QString());
        // The common size is the smallest that any non-empty line needs, never below kSmallest.
        if (!lines.back().isEmpty())
            size = std::min(size, fitText(lines.back(), room, kSize, kSmallest).pointSize);
    }
    std::vector<FittedText> fitted;
    QString look;
    for (const QString& line : lines) {
        // Fitted again at that one size with no further shrinking, so a line that is still too
        // long is cut.
        fitted.push_back(line.isEmpty() ? FittedText{} : fitText(line, room, size, size));
        look += partLook(fitted.back());
    }
    // The bounds join the first and last lines' boxes, 30 pixels apart per line, sized for kSize
    // even when smaller type is drawn.
    const QRect bounds =
        textBox(x, y, room, kSize).united(textBox(x, y + 30 * static_cast<int>(lines.size() - 1), room, kSize));
    parts.push_back({PanelPart::Id::Events, bounds, look, [x, y, fitted](QPainter& p) {
                         for (size_t i = 0; i < fitted.size(); ++i) {
                             if (!fitted[i].text.isEmpty())
                                 drawText(p, x, y + 30 * static_cast<int>(i), fitted[i].pointSize, fitted[i].text,
                                          kBlack);
                         }
                     }});
}

void Renderer::addAndonPart(std::vector<PanelPart>& parts, const StationLive& live, const StationCounters& c, int x,
                            int y, const RenderContext& ctx) const
{
    // No call gives no part, and PanelCanvas then repaints where the old box stood.
    if (live.andon == AndonCall::None)
        return;
    // The box alternates yellow and white with blinkOn.
    const QColor box = ctx.blinkOn ? QColor(255, 255, 0) : kWhite;
    const QString since = formatHms(secondsBetween(c.andonSince, ctx.now));
    const AndonCall call = live.andon;
    parts.push_back({PanelPart::Id::Andon, QRect(x, y, 400, 115),
                     partLook({partLook(box), since, QString::number(static_cast<int>(call))}),
                     [this, x, y, box, since, call](QPainter& p) {
                         drawBox(p, x, y, 400, 115, box, kBlack, 2);
                         drawText(p, x + 120, y + 50, 38, since, kBlack);
                         // Only the two known call kinds get a picture; any other kind shows the
                         // box and the time alone.
                         if (call == AndonCall::Help)
                             p.drawImage(x + 5, y + 2, artwork_.symbol(Symbol::AndonHelp));
                         else if (call == AndonCall::TechnicalHelp)
                             p.drawImage(x + 5, y + 2, artwork_.symbol(Symbol::AndonTechnical));
                     }});
}

void Renderer::drawLastCycle(QPainter& p, const StationCounters& c, int x, int y, double pt, int right,
                             const QColor& colour, double now) const
{
    p.drawImage(x, y, artwork_.symbol(Symbol::SinceCycle));
    // The elapsed text starts 25 pixels right of the symbol and 5 pixels above it, fitted up to
    // `right` and shrunk to 60 % at most.
    drawFittedText(p, x + 25, y - 5, right - (x + 25), pt, pt * 0.6, elapsedText(c.lastCycleTime, now), colour);
}

void Renderer::drawLargeText(QPainter& p, int x, int y, const FittedText& text, const QColor& colour) const
{
    // Keyed by text, size and colour: a large text is drawn once into a transparent image, and
    // later calls only copy that image onto the painter.
    const QString key = partLook({text.text, partLook(text.pointSize), partLook(colour)});
    auto it = largeTexts_.find(key);
    if (it == largeTexts_.end()) {
        if (largeTexts_.size() >= 64) // the panels' short names, and a few more while they are edited
            largeTexts_.clear();
        // A margin of a quarter of the pixel size leaves room for glyphs that overhang the
        // measured box. For example, 80 points give 106.67 px, a margin of 27 and a height of 128
        // + 54 = 182.
        const int margin = static_cast<int>(std::ceil(text.pointSize * 96.0 / 72.0 / 4.0));
        const QSize size(text.width + 2 * margin,
                         static_cast<int>(std::ceil(text.pointSize * 96.0 / 72.0 * 1.2)) + 2 * margin);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        drawText(ip, margin, margin, text.pointSize, text.text, colour);
        // The image's painter ends before the image is stored and drawn.
        ip.end();
        it = largeTexts_.emplace(key, LargeText{std::move(image), margin}).first;
    }
    // Shifted back by the margin, so the text lands at (x, y) just as drawText would place it.
    p.drawImage(x - it->second.margin, y - it->second.margin, it->second.image);
}

// ---- detail page -----------------------------------------------------------------------------------

QImage Renderer::drawDetailPage(const BoardState& state, int s, const RenderContext& ctx, QSize size) const
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    // A number isStation rejects gets only a black surface.
    if (!isStation(s)) {
        clearSurface(p, size, kBlack, true);
        return img;
    }
    const StationConfig& cfg = state.station(s);
    const StationCounters& c = state.countersOf(s);
    // A copy holding every set's shares, for the three columns to read.
    const StationLive live = withShares(state, s);
    clearSurface(p, size, panelColour(cfg, live, state.live.stationCycleOn[static_cast<size_t>(s)]), true);
    const QColor text = live.status == StationStatus::PlannedStop ? kWhite : kBlack;

    if (cfg.statusMode != StatusMode::AlwaysWork) {
        static const Symbol pictures[4] = {Symbol::PlannedStopLarge, Symbol::FailureLarge, Symbol::SetupLarge,
                                           Symbol::WorkLarge};
        if (const StatusLook* look = lookOf(live.status)) {
            p.drawImage(15, 20, artwork_.symbol(pictures[statusIndex(live.status)]));
            drawText(p, 190, 10, 70, QString::fromUtf8(look->name), text);
        }
        // The drawn width of the elapsed time decides where the date starts.
        const int w = drawText(p, 190, 110, 60, elapsedText(c.statusSince, ctx.now), text);
        // The moment of the change right after how long ago it was.
        const int dateX = std::max(230, 190 + w + 30);
        drawFittedText(p, dateX, 150, 1140 - dateX, 25, 15, formatDateTime(c.statusSince), text); // the cycle box
    }

    // Cycle box.
    drawBox(p, 1150, 50, 320, 10, kBlack, kBlack, 1);
    // The cycle box: a black strip above a dark box 140 pixels high.
    drawBox(p, 1150, 60, 320, 140, kDarkBox, kDarkBox, 1);
    drawLastCycle(p, c, 1160, 70, 30, 1465, kWhite, ctx.now); // left of the tower
    p.drawImage(1160, 120, artwork_.symbol(Symbol::CycleTime));
    drawText(p, 1190, 114, 30, cycleTimeText(c.averageCycleSeconds), kWhite);
    // The rate line appears only with a configured rate base.
    if (cfg.rateBase != RateBase::None) {
        p.drawImage(1160, 160, artwork_.symbol(Symbol::OutputRate));
        drawText(p, 1180, 154, 30, rateText(c.ratePerHour), kWhite);
    }

    // Sets 0 and 1 go in the columns at x 20 and 560; the third column holds the OEE box or set 2.
    drawSetColumn(p, cfg, c, live, 20, 250, 0, ctx);
    drawSetColumn(p, cfg, c, live, 560, 250, 1, ctx);
    if (detailShowsOee(cfg, ctx))
        drawOeeBox(p, state, s, 1100, 250, ctx);
    else
        drawSetColumn(p, cfg, c, live, 1100, 250, 2, ctx);
    // After the columns: the large tower stands over the third one's top.
    drawStationTower(p, live, 1470, 20, 1, ctx.blinkOn);

    // The hourly breakdown across the page's foot.
    drawBox(p, 15, 750, 1600, 245, kDarkBox, kDarkBox, 1);
    drawDetailHourBars(p, c, 20, 760);
    return img;
}

void Renderer::drawSetColumn(QPainter& p, const StationConfig& cfg, const StationCounters& c, const StationLive& live,
                             int x, int y, int r, const RenderContext& ctx) const
{
    static const Symbol pictures[3] = {Symbol::TotalCounterLarge, Symbol::ShiftCounterLarge,
                                       Symbol::ResettableCounterLarge};
    // r indexes c.sets, live.shares and the pictures alike, from 0 to 2.
    const CounterSetRecord& set = c.sets[r];
    const StatusShares& shares = live.shares[static_cast<size_t>(r)];
    drawBox(p, x - 5, y - 10, 520, 10, kDarkBox, kDarkBox, 1);
    drawBox(p, x - 5, y, 520, 480, kLightBox, kLightBox, 1);
    drawHLine(p, x, x + 500, y + 30, kBlack, 3);
    p.drawImage(x, y - 22, artwork_.symbol(pictures[r]));
    // Only the resettable set shows when it was last reset.
    if (r == index(CounterSet::Resettable))
        drawText(p, x + 80, y, 20, formatDateTime(c.lastResetTime), kBlack);

    // The tables list the six categories with their times and shares; without them the large chart
    // stands in their place.
    if (ctx.showTables) {
        static const struct {
            int dy;
            const char* caption;
        } rows[6] = {{60, "Postój Planowany"}, {90, "Awaria"},         {120, "Przezbrojenie"},
                     {160, "Efektywna praca"}, {190, "Mikro postoje"}, {220, "Czas nioznaczony"}};
        for (int j = 0; j < 6; ++j)
            drawTimeRow(p, c, shares, x + 5, y + rows[j].dy, j, QString::fromUtf8(rows[j].caption), r);
    } else {
        drawStatusChart(p, shares, x, y + 70, true);
    }

    drawBox(p, x - 5, y + 340, 520, 140, kDarkBox, kDarkBox, 1);
    p.drawImage(x + 5, y + 350, artwork_.symbol(Symbol::EffectiveWork));
    drawText(p, x + 60, y + 345, 40, formatDuration(set.secondsIn[index(TimeCategory::Work)]), kGreenText);
    const FittedText unit = fitText(cfg.unit.get(), 120, 20, 12);
    // Count and scrap are fitted from x + 10 to x + 510, with the scrap's place at x + 380 and a
    // 15-pixel gap; `after` reserves the unit's width plus 5 behind the count.
    const CountLine line = fitCountLine(cfg.showCounters ? countText(partsOf(set)) : QString(), 50,
                                        cfg.rejectInput != 0 ? countText(set.rejects) : QString(), 40,
                                        {x + 10, x + 380, x + 510, 15}, cfg.showCounters ? unit.width + 5 : 0);
    line.draw(p, y + 400, kWhite, kRedText);
    // The unit beside the count, level with its top.
    if (cfg.showCounters)
        drawText(p, x + 10 + line.count.width + 5, line.countTop(y + 400), unit.pointSize, unit.text, kWhite);
}

// The area the third column's boxes cover: from 5 left of and 10 above the column at (1100, 250),
// 520 wide and 10 + 480 high.
QRect Renderer::thirdColumnRect() { return QRect(1095, 240, 520, 490); }

bool Renderer::detailShowsOee(const StationConfig& cfg, const RenderContext& ctx)
{
    // The OEE box replaces the resettable column when there is no reset input, or whenever
    // ctx.showOee asks for it.
    return cfg.resetInput == 0 || ctx.showOee;
}

void Renderer::drawOeeBox(QPainter& p, const BoardState& state, int s, int x, int y, const RenderContext& ctx)
{
    const ShiftFigures figures = stationShiftFigures(state, s, ctx.now);
    const OeeBoxTexts texts = oeeBoxTexts(figures);
    const OeeGrade grade = oeeGrade(figures.oee, oeeThresholds(state.config));
    // The frame of a counter-set column; the large tower stands over its top right.
    drawBox(p, x - 5, y - 10, 520, 10, kDarkBox, kDarkBox, 1);
    drawBox(p, x - 5, y, 520, 480, kLightBox, kLightBox, 1);
    drawText(p, x + 5, y, 20, QStringLiteral("OEE zmiany"), kBlack, true);
    drawHLine(p, x, x + 360, y + 30, kBlack, 3);

    // The OEE in large type on its grade's colour.
    drawBox(p, x, y + 45, 500, 110, gradeColour(grade), kBlack, 1);
    // Fitted bold into 480 of the box's 500 pixels, down to 32 points at most, then centred.
    const FittedText oee = fitText(texts.oee, 480, 64, 32, true);
    drawText(p, x + (500 - oee.width) / 2, y + 52, oee.pointSize, oee.text, gradeTextColour(grade), true);

    // The three factors as bars with their percentages.
    const std::array<std::optional<double>, 3> factors = {figures.availability, figures.performance, figures.quality};
    for (size_t i = 0; i < factors.size(); ++i) {
        const int row = y + 170 + 45 * static_cast<int>(i);
        drawFittedText(p, x + 5, row, 155, 18, 12, oeeFactorCaptions()[i], kBlack);
        drawBox(p, x + 165, row + 2, 240, 28, kWhite, kGrey, 1);
        // The fill is the whole percent shown, clamped to 0..100, as a share of 240 pixels; 85 %
        // gives 204. An unknown factor or 0 % leaves the white box empty.
        if (const std::optional<int> percent = wholePercent(factors[i]))
            if (const int w = 240 * std::clamp(*percent, 0, 100) / 100; w > 0)
                drawBox(p, x + 165, row + 2, w, 28, chartColour(index(StationStatus::Work)), kGrey, 1);
        drawText(p, x + 415, row, 18, texts.factors[i], kBlack);
    }
    if (!texts.cappedNote.isEmpty())
        drawFittedText(p, x + 165, y + 303, 345, 15, 10, texts.cappedNote, kRedText);

    // Products against the target so far, and where the shift is heading.
    drawBox(p, x - 5, y + 340, 520, 140, kDarkBox, kDarkBox, 1);
    drawText(p, x + 5, y + 345, 15, QStringLiteral("wykonano / cel do teraz"), kLightBox);
    drawFittedText(p, x + 5, y + 367, 500, 32, 16, texts.madeAgainstTarget, kWhite);
    // The forecast and the pace needed share one green line, shrunk to 12 points and then cut.
    drawFittedText(p, x + 5, y + 430, 500, 20, 12,
                   QStringLiteral("prognoza %1, potrzebne tempo %2").arg(texts.forecast, texts.paceNeeded), kGreenText);
}

void Renderer::drawTimeRow(QPainter& p, const StationCounters& c, const StatusShares& shares, int x, int y, int j,
                           const QString& caption, int r)
{
    // The caption, the time set r spent in category j, and the share text, at x, x + 180 and x +
    // 330.
    drawText(p, x, y, 15, caption, kBlack);
    drawText(p, x + 180, y, 15, formatDuration(c.sets[r].secondsIn[j]), kBlack);
    drawText(p, x + 330, y, 15, shares.text[static_cast<size_t>(j)], kBlack);
}

void Renderer::drawDetailHourBars(QPainter& p, const StationCounters& c, int x, int y)
{
    const int X = x + 4;
    for (int i = 0; i < kHourBars; ++i) {
        const HourBar& b = c.hourBars[i];
        // Bars stand 66 pixels apart, each a 55-wide white box inside a 57-wide outline.
        const int left = X + 66 * i;
        drawBox(p, left + 1, y, 55, 200, kWhite, kWhite, 1);
        // Stacked from the bottom, two pixels per percent.
        int bottom = y + 200;
        const struct {
            uint8_t percent;
            QColor colour;
        } segments[4] = {{b.plannedStopPercent, chartColour(index(StationStatus::PlannedStop))},
                         {b.setupPercent, chartColour(index(StationStatus::Setup))},
                         {b.failurePercent, chartColour(index(StationStatus::Failure))},
                         {b.workPercent, chartColour(index(StationStatus::Work))}};
        // Rounded shares may add up to a little over 100 % and a damaged
        // record to far more: the stack stops at the top of its box.
        for (const auto& seg : segments) {
            // Each segment takes 2 pixels per percent, but no more than what is left above it. For
            // example, 30, 10, 0 and 70 give 60, 20, 0 and then only 120 of the 140.
            const int h = std::min(2 * seg.percent, bottom - y);
            if (h > 0)
                drawBox(p, left + 1, bottom - h, 55, h, seg.colour, seg.colour, 1);
            bottom -= h;
        }
        // Drawn after the segments, so the outline stays visible over them.
        drawOutline(p, left, y, 56, 199, kWhite);
        drawBox(p, left, y + 204, 57, 24, kWhite, kWhite, 1);
        // The hour range under the bar; hour 23 shows as 23-0 through the modulo.
        drawText(p, left + 2, y + 204, 14, QStringLiteral("%1-%2").arg(b.hour).arg((b.hour + 1) % 24), kBlack);
    }
}

} // namespace andon
