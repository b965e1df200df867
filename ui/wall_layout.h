#pragma once
// Layout of the main window: the borderless full-screen wall with its fixed
// 1900 x 1008 base area and the 4, 8 or 12 station panels.
#include <array>

#include "records/records.h"

class QWidget;

namespace andon {

class WallLayout {
public:
    static constexpr int kBaseWidth = 1900;
    static constexpr int kBaseHeight = 1008;

    // Makes the window borderless and full screen on screen `screenNumber`
    // (1-based; 0 = the window's own screen), then centres the base area.
    void fitToScreen(QWidget* window, QWidget* baseArea, int screenNumber = 0);
    // Centres the base area in the window's client area.
    void centreBaseArea() const;
    // Places the panel views for 4, 8 or 12 panels and hides the others.
    static void arrangePanels(const std::array<QWidget*, kStations + 1>& panels, int panelCount);

private:
    QWidget* window_ = nullptr;
    QWidget* baseArea_ = nullptr;
};

} // namespace andon
