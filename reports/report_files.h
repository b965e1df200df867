#pragma once
// Where shift reports go and how they are named: "2026-12-13-shift-1.pdf"
// and ".csv" (with "-station-3" for one station's report) in the reports
// folder, `[history] reports_folder=` in andon.ini, "reports" beside the
// program by default. Both files are written atomically.
#include <QDate>
#include <QString>

#include "history/history_records.h"
#include "reports/report_data.h"

namespace andon {

// The reports folder the INI names; a relative one lies in the INI's folder.
QString reportsFolder(const QString& iniPath);
// The board's: appFolder() + andon.ini.
QString reportsFolder();

// "2026-12-13-shift-1" or "2026-12-13-shift-1-station-3".
QString reportBaseName(QDate shiftDate, int shiftNumber, int station = 0);

struct ReportFiles {
    QString pdf;
    QString csv;
};
ReportFiles reportFiles(const QString& folder, QDate shiftDate, int shiftNumber, int station = 0);
// Both files of the report are there.
bool reportExists(const QString& folder, QDate shiftDate, int shiftNumber, int station = 0);

// Writes the report's CSV, then its PDF (the PDF's presence marks a whole
// report), making the folder when missing. False with `error` (Polish) on
// failure; a file either has its whole new content or is not there.
bool writeShiftReport(const ShiftReport& report, const QString& folder, QString* error = nullptr,
                      ReportFiles* written = nullptr);

// Builds and writes the report of one shift (and station) from the history.
bool makeShiftReport(const HistoryReader& history, QDate shiftDate, int shiftNumber, int station,
                     const QString& folder, QString* error = nullptr, ReportFiles* written = nullptr);

} // namespace andon
