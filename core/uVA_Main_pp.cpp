/*
 * Places the main window and its fixed-size base panel on screen, and lays the station panels out
 * in a grid. set_base_panel stores the window, panel and page stack in the process-wide VA_Main_pp
 * object, which CenterBasePanel and the window's resizeEvent rely on. SetMatrix positions the
 * widgets in the shared PanelImages array.
 */
#include "uVA_Main_pp.h"

#include "uVABase.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QWidget>

extern QWidget* PanelImages[kStations + 1];

void TVA_Main_pp::set_base_panel(QWidget* f, QWidget* p, QStackedWidget* pc)
{
    main_form = f;
    main_panel = p;
    PGC = pc;
    // Lets pending events settle before the window is moved. The second call does the same before
    // the panel is centred against the window's size.
    QApplication::processEvents();
    const auto screens = QGuiApplication::screens();
    f->setWindowFlag(Qt::FramelessWindowHint, true);
    // monitor_nr counts screens from 1. A value of 0, or one above the screen count, falls back to
    // full screen on the window's own screen.
    if (monitor_nr != 0 && monitor_nr <= screens.size()) {
        f->setGeometry(screens.at(monitor_nr - 1)->geometry());
        f->show();
    } else {
        // Full screen on the window's screen; the explicit geometry also holds
        // where no window manager honours the full-screen request.
        QScreen* scr = f->screen() ? f->screen() : QGuiApplication::primaryScreen();
        if (scr)
            f->setGeometry(scr->geometry());
        f->showFullScreen();
    }
    QApplication::processEvents();
    p->setFixedSize(kBaseWidth, kBaseHeight);
    f->raise();
    f->activateWindow();
    CenterBasePanel();
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, QColor(34, 34, 34));
    p->setPalette(pal);
    QPalette fpal = f->palette();
    fpal.setColor(QPalette::Window, QColor(34, 34, 34));
    f->setPalette(fpal);
    if (pc)
        pc->setCurrentIndex(0);
}

void TVA_Main_pp::CenterBasePanel()
{
    if (!main_form || !main_panel)
        return;
    // Integer division toward zero; negative on a screen smaller than the panel.
    const int left = (main_form->width() - kBaseWidth) / 2;
    const int top = (main_form->height() - kBaseHeight) / 2;
    main_panel->move(left, top);
}

// Mode 4 gives one row of 960 px panels, 8 gives two rows of 470, and 12 gives three rows of 300,
// all 450 wide. Station 6 in mode 8 lands at column 5 % 4 = 1 (x 490) and row 5 / 4 = 1 (y 510).
// Any other mode leaves the panels untouched.
void TVA_Main_pp::SetMatrix(uint8_t mode)
{
    static const int cols[4] = {20, 490, 960, 1430};
    int height = 0;
    int rows[3] = {0, 0, 0};
    int used = 0;
    switch (mode) {
    case 4: height = 960; rows[0] = 10; used = 4; break;
    case 8: height = 470; rows[0] = 10; rows[1] = 510; used = 8; break;
    case 12: height = 300; rows[0] = 10; rows[1] = 340; rows[2] = 670; used = 12; break;
    default: return;
    }
    for (int s = 1; s <= kStations; ++s) {
        QWidget* img = PanelImages[s];
        if (!img)
            continue;
        if (s > used) {
            img->hide();
            continue;
        }
        img->setGeometry(cols[(s - 1) % 4], rows[(s - 1) / 4], 450, height);
        img->show();
    }
}

// A function-local static, built on first use and shared by every caller.
TVA_Main_pp& VA_Main_pp()
{
    static TVA_Main_pp pp;
    return pp;
}
