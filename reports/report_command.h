#pragma once
// `andon-board --report DATE [--shift N] [--station N] [--out DIR]`: remakes
// shift reports from the history, without a window.
#include <QString>
#include <QStringList>

#include "history/history_records.h"

namespace andon {

// The options as given on the command line (empty: not given).
struct ReportCommandOptions {
    QString date;    // yyyy-MM-dd
    QString shift;   // 1..3; empty: every shift of the day in the history
    QString station; // 1..12; empty: every station
    QString outDir;  // empty: the reports folder
};

struct ReportCommandResult {
    int exitCode = 0;     // 0 done, 1 nothing to report or a write failed, 2 bad options
    QStringList written;  // the files made
    QStringList messages; // Polish, one line each: what went wrong
};

// The options alone, before any history is opened: exit code 2 and why
// when one is bad, 0 otherwise.
ReportCommandResult checkReportOptions(const ReportCommandOptions& options);
ReportCommandResult runReportCommand(const HistoryReader& history, const ReportCommandOptions& options,
                                     const QString& defaultFolder);

} // namespace andon
