#include "records/records.h"

namespace andon {

int panelCount(const BoardConfig& config)
{
    auto anyActive = [&config](int from, int to) {
        for (int s = from; s <= to; ++s)
            if (config.stations[static_cast<size_t>(s)].active)
                return true;
        return false;
    };
    return anyActive(9, 12) ? 12 : anyActive(5, 8) ? 8 : 4;
}

QString inputSummary(const StationConfig& c)
{
    QString r = QStringLiteral("G:") + QString::number(c.cycleInput);
    auto part = [&r](const char* label, unsigned v) { r += QLatin1String(label) + QString::number(v); };
    if (c.pageButtonInput != 0) part("  D:", c.pageButtonInput);
    if (c.resetInput != 0) part("  R:", c.resetInput);
    if (c.rejectInput != 0) part("  B:", c.rejectInput);
    if (c.statusMode == StatusMode::WorkInput || c.statusMode == StatusMode::FailureInput)
        part("  SA:", c.statusInputA);
    if (c.statusMode == StatusMode::TwoInputs) {
        part("  SA:", c.statusInputA);
        part("  SB:", c.statusInputB);
    }
    if (c.andonMode == AndonMode::OneInput)
        part("  AA:", c.andonInputA);
    if (c.andonMode == AndonMode::TwoInputs) {
        part("  AA:", c.andonInputA);
        part("  AB:", c.andonInputB);
    }
    return r;
}

} // namespace andon
