#pragma once
// Layout of the main window: the borderless full-screen wall with its fixed
// 1900 x 1008 drawing area and the 4, 8 or 12 station panels.
#include <cstdint>

class QWidget;
class QStackedWidget;

class TVA_Main_pp {
public:
    static constexpr int kBaseWidth = 1900;
    static constexpr int kBaseHeight = 1008;

    QWidget* main_form = nullptr;
    QWidget* main_panel = nullptr;
    QStackedWidget* PGC = nullptr;
    uint8_t monitor_nr = 0;

    void set_base_panel(QWidget* f, QWidget* p, QStackedWidget* pc);
    // Centres the base panel in the window's client area.
    void CenterBasePanel();
    void SetMatrix(uint8_t mode);
};

TVA_Main_pp& VA_Main_pp();
