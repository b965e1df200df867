/*
 * Puts the main window borderless on a screen, centres the fixed-size base area in it and places
 * the station panel views. fitToScreen stores the window and base area that centreBaseArea reads
 * later, so centreBaseArea does nothing until fitToScreen has run. arrangePanels is static and
 * takes each view's rectangle from Renderer::panelRect.
 */
#include "ui/wall_layout.h"

#include "display/renderer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace andon {

void WallLayout::fitToScreen(QWidget* f, QWidget* p, int screenNumber)
{
    window_ = f;
    baseArea_ = p;
    QApplication::processEvents();
    const auto screens = QGuiApplication::screens();
    f->setWindowFlag(Qt::FramelessWindowHint, true);
    // A screen number above the screen count falls back to the window's own screen, as 0 does.
    if (screenNumber != 0 && screenNumber <= screens.size()) {
        f->setGeometry(screens.at(screenNumber - 1)->geometry());
        f->show();
    } else {
        // Full screen on the window's screen; the explicit geometry also holds
        // where no window manager honours the full-screen request.
        QScreen* scr = f->screen() ? f->screen() : QGuiApplication::primaryScreen();
        if (scr)
            f->setGeometry(scr->geometry());
        f->showFullScreen();
    }
    // Handles pending events again so the window can take its new size before the centring reads
    // it.
    QApplication::processEvents();
    p->setFixedSize(kBaseWidth, kBaseHeight);
    f->raise();
    f->activateWindow();
    centreBaseArea();
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, QColor(34, 34, 34));
    p->setPalette(pal);
    QPalette fpal = f->palette();
    fpal.setColor(QPalette::Window, QColor(34, 34, 34));
    f->setPalette(fpal);
}

void WallLayout::centreBaseArea() const
{
    if (!window_ || !baseArea_)
        return;
    // Integer division toward zero; negative on a screen smaller than the area.
    const int left = (window_->width() - kBaseWidth) / 2;
    // On a 1920 x 1080 screen this gives left 10 and top 36.
    const int top = (window_->height() - kBaseHeight) / 2;
    baseArea_->move(left, top);
}

void WallLayout::arrangePanels(const std::array<QWidget*, kStations + 1>& panels, int panelCount)
{
    // Slot 0 of the array is skipped; stations run from 1 to kStations.
    for (int s = 1; s <= kStations; ++s) {
        QWidget* view = panels[static_cast<size_t>(s)];
        if (!view)
            continue;
        const QRect r = Renderer::panelRect(s, panelCount);
        // A null rectangle means the station has no place at this panel count, so its view is
        // hidden.
        if (r.isNull()) {
            view->hide();
            continue;
        }
        view->setGeometry(r);
        view->show();
    }
}

} // namespace andon
