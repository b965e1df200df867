#pragma once
// What the screens show of a station's shift figures: the figures taken from
// a snapshot, their texts and the OEE's colour. The figures themselves come
// from engine/shift_figures.h, the one implementation every screen shares.
#include <QColor>
#include <QString>

#include <array>
#include <optional>

#include "engine/live_state.h"
#include "engine/shift_figures.h"
#include "records/record_files.h"

namespace andon {

// Station `station`'s figures for the shift in force at `now`, from a
// snapshot: on the display side, never in the engine's pass.
ShiftFigures stationShiftFigures(const BoardState& state, int station, double now);

// A fraction as whole percent, halves up; none when unknown.
std::optional<int> wholePercent(std::optional<double> fraction);
// "72 %", or "—" when unknown.
QString percentText(std::optional<double> fraction);

// The OEE's grade, on the whole percent shown, so that the colour and the
// number always agree.
enum class OeeGrade { Unknown, Good, Fair, Poor };
OeeGrade oeeGrade(std::optional<double> oee, const OeeThresholds& thresholds);
QColor gradeColour(OeeGrade grade);
// The text colour that reads on the grade's colour.
QColor gradeTextColour(OeeGrade grade);

// The 4-panel wall's line: "OEE 72 %  A 90  P 85  Q 94", "—" for an unknown figure.
struct OeeLine {
    QString head; // "OEE "
    QString oee;  // "72 %", in the grade's colour
    QString tail; // "  A 90  P 85  Q 94"
    QString text() const { return head + oee + tail; }
};
OeeLine oeeLine(const ShiftFigures& figures);

// The detail page's OEE box.
struct OeeBoxTexts {
    QString oee;                    // "72 %"
    std::array<QString, 3> factors; // availability, performance, quality: "90 %"
    QString madeAgainstTarget;      // "1 784 / 2 100"
    QString forecast;               // "3 900"
    QString paceNeeded;             // "420/h"
    QString cappedNote;             // empty unless performance was capped
};
OeeBoxTexts oeeBoxTexts(const ShiftFigures& figures);
// The factors' captions, in the order of OeeBoxTexts::factors.
const std::array<QString, 3>& oeeFactorCaptions();

} // namespace andon
