/*
 * Turns a station's current shift figures into display texts and colours. A missing or non-finite
 * fraction shows as a dash, percentages are rounded to whole numbers, and the rounded OEE picks a
 * grade and its colours.
 */
#include "display/oee_view.h"

#include "display/renderer.h"

#include <algorithm>
#include <cmath>

namespace andon {

namespace {
const QString kUnknown = QStringLiteral("—");

QString wholeText(std::optional<double> fraction)
{
    const std::optional<int> p = wholePercent(fraction);
    return p ? QString::number(*p) : kUnknown;
}

QString productsText(std::optional<double> count) { return count ? countText(std::round(*count)) : kUnknown; }
} // namespace

// A station with no current figures gets a default-constructed ShiftFigures.
ShiftFigures stationShiftFigures(const BoardState& state, int station, double now)
{
    return currentShiftFigures(state, station, now).value_or(ShiftFigures{});
}

// Rounds half up through floor(x * 100 + 0.5). For example, 0.875 gives 87.5 + 0.5 = 88.
std::optional<int> wholePercent(std::optional<double> fraction)
{
    if (!fraction || !std::isfinite(*fraction))
        return std::nullopt;
    return static_cast<int>(std::floor(*fraction * 100.0 + 0.5));
}

QString percentText(std::optional<double> fraction)
{
    const std::optional<int> p = wholePercent(fraction);
    return p ? QStringLiteral("%1 %").arg(*p) : kUnknown;
}

// Compares the rounded percentage, not the raw fraction. With good 85 and fair 60, 0.72 gives 72,
// which grades Fair.
OeeGrade oeeGrade(std::optional<double> oee, const OeeThresholds& thresholds)
{
    const std::optional<int> p = wholePercent(oee);
    if (!p)
        return OeeGrade::Unknown;
    return *p >= thresholds.good ? OeeGrade::Good : *p >= thresholds.fair ? OeeGrade::Fair : OeeGrade::Poor;
}

QColor gradeColour(OeeGrade grade)
{
    switch (grade) {
    case OeeGrade::Good: return QColor(0, 200, 0);
    case OeeGrade::Fair: return QColor(255, 215, 0);
    case OeeGrade::Poor: return QColor(230, 0, 0);
    case OeeGrade::Unknown: break;
    }
    return QColor(160, 160, 160);
}

// White text only on the red Poor background, and black on the others.
QColor gradeTextColour(OeeGrade grade) { return grade == OeeGrade::Poor ? QColor(255, 255, 255) : QColor(0, 0, 0); }

OeeLine oeeLine(const ShiftFigures& f)
{
    return {QStringLiteral("OEE "), percentText(f.oee),
            QStringLiteral("  A %1  P %2  Q %3")
                .arg(wholeText(f.availability), wholeText(f.performance), wholeText(f.quality))};
}

OeeBoxTexts oeeBoxTexts(const ShiftFigures& f)
{
    OeeBoxTexts t;
    t.oee = percentText(f.oee);
    t.factors = {percentText(f.availability), percentText(f.performance), percentText(f.quality)};
    t.madeAgainstTarget = QStringLiteral("%1 / %2").arg(countText(std::round(f.products)), productsText(f.targetSoFar));
    t.forecast = productsText(f.forecast);
    // The pace is clamped at 2e9 before the int32_t cast, so a huge value cannot overflow it.
    t.paceNeeded = f.paceNeededPerHour
                       ? rateText(static_cast<int32_t>(std::min(std::round(*f.paceNeededPerHour), 2e9))).trimmed()
                       : kUnknown;
    // The note appears only when performanceCapped is set.
    if (f.performanceCapped)
        t.cappedNote = QStringLiteral("idealny czas cyklu za długi?");
    return t;
}

const std::array<QString, 3>& oeeFactorCaptions()
{
    static const std::array<QString, 3> captions = {QStringLiteral("Dostępność"), QStringLiteral("Wydajność"),
                                                    QStringLiteral("Jakość")};
    return captions;
}

} // namespace andon
