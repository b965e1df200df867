/*
 * Works out where a shift report's two files go and writes them. reportsFolder reads the folder
 * from the INI and resolves it against the INI's own directory; reportBaseName and reportFiles
 * turn date, shift and station into the two paths. writeShiftReport renders both files in memory,
 * then writes the CSV and the PDF in that order. makeShiftReport chains buildShiftReport into
 * writeShiftReport, so a history error stops before any file is touched. reportExists checks both
 * paths, and the scheduler relies on it to skip finished reports.
 */
#include "reports/report_files.h"

#include "reports/report_csv.h"
#include "reports/report_pdf.h"
#include "support/app_folder.h"
#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/ini_file.h"

#include <QDir>
#include <QFileInfo>

namespace andon {

QString reportsFolder(const QString& iniPath)
{
    const IniFile ini(iniPath);
    QString folder = ini.readString(QStringLiteral("history"), QStringLiteral("reports_folder"), QString()).trimmed();
    if (folder.isEmpty())
        folder = QStringLiteral("reports");
    // A relative name such as the default "reports" is joined to the INI's folder, while an
    // absolute one is kept as it is; cleanPath folds "..", so an INI at C:/board/andon.ini with
    // "../out" gives C:/out.
    return QDir::cleanPath(QFileInfo(iniPath).absoluteDir().absoluteFilePath(folder));
}

QString reportsFolder() { return reportsFolder(appFolder() + QStringLiteral("andon.ini")); }

QString reportBaseName(QDate shiftDate, int shiftNumber, int station)
{
    // The date uses a fixed pattern rather than the PC's locale, so a report gets the same file
    // name on every machine.
    QString name = QStringLiteral("%1-shift-%2").arg(shiftDate.toString(QStringLiteral("yyyy-MM-dd"))).arg(shiftNumber);
    if (station != 0)
        name += QStringLiteral("-station-%1").arg(station);
    return name;
}

ReportFiles reportFiles(const QString& folder, QDate shiftDate, int shiftNumber, int station)
{
    const QString base = QDir(folder).filePath(reportBaseName(shiftDate, shiftNumber, station));
    return {base + QStringLiteral(".pdf"), base + QStringLiteral(".csv")};
}

bool reportExists(const QString& folder, QDate shiftDate, int shiftNumber, int station)
{
    const ReportFiles files = reportFiles(folder, shiftDate, shiftNumber, station);
    // A report with only its CSV on disk counts as missing and is made again, for example when a
    // run stopped before its PDF was written.
    return QFileInfo::exists(files.pdf) && QFileInfo::exists(files.csv);
}

bool writeShiftReport(const ShiftReport& report, const QString& folder, QString* error, ReportFiles* written)
{
    // Sets `error` only when the caller asked for it and always returns false, so each failure
    // below is a single return.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Nie można utworzyć folderu raportów %1").arg(QDir::toNativeSeparators(folder)));
    const ReportFiles files = reportFiles(folder, report.shiftDate, report.shiftNumber, report.onlyStation);
    // Both files are rendered before either is written, so a PDF that fails to render leaves no
    // new CSV on disk.
    const QByteArray csv = summaryCsv(report);
    const QByteArray pdf = shiftReportPdf(report, currentTime());
    if (pdf.isEmpty())
        return fail(QStringLiteral("Nie udało się utworzyć pliku PDF raportu"));
    QString why;
    if (!writeFileAtomically(files.csv, csv.constData(), static_cast<size_t>(csv.size()), {}, &why))
        return fail(QStringLiteral("Nie można zapisać %1: %2").arg(QDir::toNativeSeparators(files.csv), why));
    if (!writeFileAtomically(files.pdf, pdf.constData(), static_cast<size_t>(pdf.size()), {}, &why))
        return fail(QStringLiteral("Nie można zapisać %1: %2").arg(QDir::toNativeSeparators(files.pdf), why));
    if (written)
        *written = files;
    return true;
}

bool makeShiftReport(const HistoryReader& history, QDate shiftDate, int shiftNumber, int station,
                     const QString& folder, QString* error, ReportFiles* written)
{
    const auto report = buildShiftReport(history, shiftDate, shiftNumber, station, error);
    // buildShiftReport fills `error` itself when it finds no report, so the short-circuit passes
    // its reason on unchanged.
    return report && writeShiftReport(*report, folder, error, written);
}

} // namespace andon
