#pragma once
// The renderer: the wall's station panels, the station detail page and the
// elements they share (lamp tower, bars, status chart). A pure function of
// a copy of the records, the blink phase, the page state and the artwork:
// no widget, no lock, no clock of its own.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "display/artwork.h"
#include "display/painting.h"
#include "engine/live_state.h"

class QPainter;

namespace andon {

// What a drawing needs besides the records.
struct RenderContext {
    double now = 0.0;        // the time stamp elapsed times are measured to
    bool blinkOn = false;    // the 1 Hz blink phase, inverted every 500 ms tick
    bool showTables = false; // detail page: time tables instead of charts ("C/T")
    // Detail page of a station with a resettable set: the OEE box in its
    // column ("OEE"). Without one the box always stands there.
    bool showOee = false;
};

// What the wall says over its panels while it has nothing to show yet: no
// station is active, or the concentrator has not answered once. Empty when
// all is well, and then the wall looks as it always does.
struct WallNotice {
    QString silentPort; // the concentrator's device, while no good frame has come from it
    bool noStations = false;

    bool empty() const { return silentPort.isEmpty() && !noStations; }
    // Its texts, in the order the wall shows them.
    QStringList lines() const;
    bool operator==(const WallNotice&) const = default;
};

// One part of a station's panel: where it paints (nothing outside), what it
// shows (two parts with the same look paint the same pixels) and its
// painting, made from what its look was made of. A panel is drawn again
// only where a part's look changed; painted in order, later parts cover
// earlier ones.
struct PanelPart {
    enum class Id : uint8_t {
        // clang-format off
        Background, HeaderBox, Name, ShortName, SinceCycle, StatusName, StatusTime, Tower, Inputs,
        Events, Cycle, Counters, HourBars, StatusChart, OeeLine, Andon,
        // clang-format on
    };
    Id id;
    QRect bounds;
    QString look;
    std::function<void(QPainter&)> paint;
};

// Paints the parts that meet `region`, each clipped to its bounds and the region.
void paintParts(QPainter& p, const std::vector<PanelPart>& parts, const QRegion& region);

class Renderer {
public:
    static constexpr int kBaseWidth = 1900;
    static constexpr int kBaseHeight = 1008;
    static constexpr int kDetailWidth = 1635; // the page right of its 265-pixel left strip
    static constexpr int kDetailHeight = 1008;

    explicit Renderer(const Artwork& artwork) : artwork_(artwork) {}

    // Where station `station`'s panel stands on the wall of 4, 8 or 12 panels
    // (a null rectangle when the layout has no place for it).
    static QRect panelRect(int station, int panelCount);
    // The size of every panel in that layout.
    static QSize panelSize(int panelCount);

    // One station's panel at the size its place gives; black when inactive.
    QImage drawPanel(const BoardState& state, int station, const RenderContext& ctx) const;
    // Its parts in painting order, for the layout of `panelCount` panels.
    std::vector<PanelPart> panelParts(const BoardState& state, int station, int panelCount,
                                      const RenderContext& ctx) const;
    // The whole base area with every panel in its place.
    QImage drawWall(const BoardState& state, const RenderContext& ctx) const;
    // The notice the wall shows for this state, where it stands on the wall
    // and the notice itself at that size (the window lays it over its panels).
    static WallNotice wallNotice(const BoardState& state);
    static QRect wallNoticeRect(const WallNotice& notice);
    static QImage drawWallNotice(const WallNotice& notice);
    // The detail page of one machine station.
    QImage drawDetailPage(const BoardState& state, int station, const RenderContext& ctx,
                          QSize size = QSize(kDetailWidth, kDetailHeight)) const;

    // ---- shared elements ------------------------------------------------------------
    // The station's tower; style 0 on panels (80 x 141), 1 on the detail page
    // (140 x 249). A red lamp during work blinks with the blink phase.
    static void drawStationTower(QPainter& p, const StationLive& live, int x, int y, int style, bool blinkOn);
    // Seven segments downward from (x, y): housing, red, housing, yellow,
    // housing, green, housing.
    static void drawTower(QPainter& p, int x, int y, bool red, bool yellow, bool green, int lampWidth, int lampHeight,
                          int gap);
    // Where the 4-panel wall's OEE line stands on a machine station's panel:
    // in the gap between the counters and the hourly bars.
    static QRect oeeLineRect();
    // Where the detail page's third column (resettable set or OEE box) stands.
    static QRect thirdColumnRect();
    // The detail page shows the OEE box in the third column.
    static bool detailShowsOee(const StationConfig& config, const RenderContext& ctx);
    // A bottom-aligned percentage bar with its black base line.
    static void drawBar(QPainter& p, int x, int y, int height, int width, double percent, const QColor& fill,
                        const QColor& pen);
    // The 24 hourly work bars of a panel, tall (4 panels) or short (8 panels).
    static void drawHourBars(QPainter& p, const HourBar* bars, int x, int y, bool tall);
    // Six bars, one per time category, of one counter set's shares.
    static void drawStatusChart(QPainter& p, const StatusShares& shares, int x, int y, bool large);
    static QColor chartColour(int category);
    static QString chartLabel(int category);

    static QColor statusColour(StationStatus status);
    static QColor panelColour(const StationConfig& station, const StationLive& live, bool cycleOn);

private:
    void addHeaderParts(std::vector<PanelPart>& parts, const BoardState& state, int station, QSize size,
                        const RenderContext& ctx) const;
    void addCyclePart(std::vector<PanelPart>& parts, const StationConfig& cfg, const StationCounters& c, int x,
                      int y) const;
    void addCountersPart(std::vector<PanelPart>& parts, const StationConfig& cfg, const StationCounters& c, int x,
                         int y) const;
    static void addEventsPart(std::vector<PanelPart>& parts, const StationConfig& cfg, const StationCounters& c, int x,
                              int y, int last, int room);
    void addAndonPart(std::vector<PanelPart>& parts, const StationLive& live, const StationCounters& c, int x, int y,
                      const RenderContext& ctx) const;
    void drawLastCycle(QPainter& p, const StationCounters& c, int x, int y, double pt, int right, const QColor& colour,
                       double now) const;
    // Type this large is filled as outlines on every call, which costs more
    // than all the panel's other texts together: each text is drawn once
    // into a picture, which is then only copied.
    void drawLargeText(QPainter& p, int x, int y, const FittedText& text, const QColor& colour) const;
    void drawSetColumn(QPainter& p, const StationConfig& cfg, const StationCounters& c, const StationLive& live, int x,
                       int y, int set, const RenderContext& ctx) const;
    static void drawOeeBox(QPainter& p, const BoardState& state, int station, int x, int y, const RenderContext& ctx);
    static void drawTimeRow(QPainter& p, const StationCounters& c, const StatusShares& shares, int x, int y,
                            int category, const QString& caption, int set);
    static void drawDetailHourBars(QPainter& p, const StationCounters& c, int x, int y);

    const Artwork& artwork_;
    struct LargeText {
        QImage image;
        int margin = 0; // around the text's box
    };
    // A memo only: the pictures are what drawText would paint. One renderer
    // per thread.
    mutable std::unordered_map<QString, LargeText> largeTexts_;
};

// Texts of the panels and the detail page.
QString elapsedText(double since, double now); // "00:12:34", "1D 00:00:01"
QString countText(double value);               // "12 345"
QString rateText(int32_t perHour);             // " 120/h", "1 234/h"
QString cycleTimeText(double seconds);         // "12,35 sec" (locale separator)

} // namespace andon
