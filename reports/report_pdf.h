#pragma once
// The shift report as a PDF (A4 landscape): a summary page with one table,
// then a page per station with its status timeline, output per hour against
// the target, time per category, the longest stops and the calls.
#include <QByteArray>

#include "reports/report_data.h"

namespace andon {

// The PDF's bytes; `madeAt` (a local stamp) is printed in the page footers.
// Needs a QGuiApplication (fonts); works on any thread.
QByteArray shiftReportPdf(const ShiftReport& report, double madeAt);

// "06:12:05" and "06:12" of a local stamp.
QString clockText(double stamp, bool seconds = true);

} // namespace andon
