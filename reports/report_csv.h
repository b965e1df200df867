#pragma once
// The summary table of a shift report as CSV for a Polish spreadsheet: UTF-8
// with a byte order mark, ';' between fields, a decimal comma, CRLF line
// ends, fields quoted when they hold a separator, a quote or a line break.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "reports/report_data.h"

namespace andon {

// The summary table: a heading and one row per station. Missing figures
// (no ideal cycle, no target) are empty cells.
std::vector<QStringList> summaryTable(const ShiftReport& report);
QByteArray summaryCsv(const ShiftReport& report);

// One CSV field, quoted when needed.
QString csvField(const QString& text);
// "85,3": one decimal, comma; whole numbers without decimals.
QString decimalText(double value, int decimals);
QString decimalPercent(std::optional<double> fraction);

} // namespace andon
