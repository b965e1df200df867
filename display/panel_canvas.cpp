/*
 * Redraws a station's panel picture only where its parts changed. It asks the renderer for the
 * current parts and compares each part's id, bounds and look with the record of what the picture
 * last held. It paints the union of affected rectangles through paintParts, then replaces that
 * record with the current parts.
 */
#include "display/panel_canvas.h"

#include <QPainter>

#include <algorithm>

namespace andon {

QRegion PanelCanvas::update(const Renderer& renderer, const BoardState& state, int station, const RenderContext& ctx)
{
    const int panels = state.live.panelCount;
    const std::vector<PanelPart> parts = renderer.panelParts(state, station, panels, ctx);
    const QSize size = Renderer::panelSize(panels);
    QRegion changed;
    // A new size (the first call or another panel count) replaces the image and marks it wholly
    // changed, since nothing in the fresh image has been painted yet.
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_RGB32);
        changed = QRect(QPoint(0, 0), size);
    } else {
        // A part that came, went, moved or looks different; its old place too.
        for (const PanelPart& part : parts) {
            const auto old =
                std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.id == part.id; });
            if (old == shown_.end()) {
                changed += part.bounds;
            } else if (old->bounds != part.bounds || old->look != part.look) {
                changed += part.bounds;
                changed += old->bounds;
            }
        }
        for (const Shown& old : shown_) {
            if (std::none_of(parts.begin(), parts.end(), [&](const PanelPart& p) { return p.id == old.id; }))
                changed += old.bounds;
        }
        // Bounds reaching past the panel's edge add nothing outside the picture.
        changed &= QRect(QPoint(0, 0), size);
    }
    if (!changed.isEmpty()) {
        QPainter p(&image_);
        paintParts(p, parts, changed);
    }
    shown_.clear();
    for (const PanelPart& part : parts)
        shown_.push_back({part.id, part.bounds, part.look});
    return changed;
}

} // namespace andon
