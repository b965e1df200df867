#pragma once
// The board's pictures: the fixed symbols (our own SVG artwork, rendered once
// at start to the sizes the pages use) and the optional station pictures
// img/1.bmp … img/12.bmp beside the program (N.png or N.jpg when no .bmp).
#include <QImage>

#include <array>

#include "records/records.h"

namespace andon {

enum class Symbol {
    // clang-format off
    SinceCycle,            // 21 x 21: a rising edge
    CycleTime,             // 21 x 21: a square pulse
    OutputRate,            // 21 x 21: a clock with a quarter filled
    ShiftCounter,          // 26 x 26
    ResettableCounter,     // 26 x 26
    TotalCounterLarge,     // 71 x 71
    ShiftCounterLarge,     // 71 x 71
    ResettableCounterLarge,// 71 x 71
    EffectiveWork,         // 45 x 47: a stopwatch, white on dark grey
    PlannedStop,           // 46 x 46
    Failure,               // 46 x 46
    Setup,                 // 46 x 46
    Work,                  // 46 x 46
    PlannedStopLarge,      // 164 x 164
    FailureLarge,          // 164 x 164
    SetupLarge,            // 164 x 164
    WorkLarge,             // 164 x 164
    AndonHelp,             // 110 x 110
    AndonTechnical,        // 110 x 110
    // clang-format on
};
constexpr int kSymbolCount = 19;

class Artwork {
public:
    // Renders every symbol and reads the station pictures from the program's
    // folder (appSubFolder("img")). A missing or unreadable picture is none.
    static Artwork load();
    // Symbols only, no station pictures (tests, tools).
    static Artwork symbolsOnly();

    const QImage& symbol(Symbol s) const { return symbols_[static_cast<size_t>(s)]; }
    // The station's picture, or a null image.
    const QImage& stationPicture(int station) const;
    static QSize symbolSize(Symbol s);

private:
    std::array<QImage, kSymbolCount> symbols_;
    PerStation<QImage> pictures_;
};

} // namespace andon
