#pragma once
// A station's panel kept as a picture from one drawing to the next and drawn
// again only where a part's look changed: each second the clocks, each half
// second a blinking lamp, the rest only with its counters, status or
// configuration. What changed is handed on, so that only those rectangles
// go to the screen.
#include <QImage>
#include <QRegion>

#include <vector>

#include "display/renderer.h"

namespace andon {

class PanelCanvas {
public:
    // Brings the picture up to `state` and `ctx` for station `station` in
    // the layout of state.live.panelCount panels; returns where it changed
    // (empty: nowhere). A new layout draws it whole.
    QRegion update(const Renderer& renderer, const BoardState& state, int station, const RenderContext& ctx);
    // The panel as last drawn; null before the first update.
    const QImage& image() const { return image_; }

private:
    struct Shown {
        PanelPart::Id id;
        QRect bounds;
        QString look;
    };

    QImage image_;
    std::vector<Shown> shown_; // the parts the picture holds
};

} // namespace andon
