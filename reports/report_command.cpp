/*
 * Checks the command-line options for remaking shift reports, then writes those reports from the
 * history. checkReportOptions looks only at the option text and gives exit code 2 with a Polish
 * message for the first bad one. runReportCommand repeats that check, then uses the given shift or
 * every shift the history holds for that day, and calls makeShiftReport once per shift. Written
 * file paths and error lines are collected, and one failed shift sets exit code 1 while the
 * remaining shifts are still tried.
 */
#include "reports/report_command.h"

#include "records/records.h"
#include "reports/report_files.h"

#include <QDate>

namespace andon {

namespace {
// A whole number in [low, high] or none.
std::optional<int> numberIn(const QString& text, int low, int high)
{
    // Surrounding spaces are allowed, but text that is not a whole number makes `ok` false, so
    // "abc" gives none, as does "4" checked against 1..3.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= low && n <= high ? std::optional<int>(n) : std::nullopt;
}
} // namespace

ReportCommandResult checkReportOptions(const ReportCommandOptions& options)
{
    ReportCommandResult result;
    // The lambda returns a copy of the result after recording the failure, so each check can end
    // the function in one statement.
    auto fail = [&result](const QString& message) {
        result.exitCode = 2;
        result.messages << message;
        return result;
    };
    // The date must match yyyy-MM-dd exactly and be a real calendar day, so 2026-02-30 is rejected
    // like a badly formatted string.
    if (!QDate::fromString(options.date.trimmed(), QStringLiteral("yyyy-MM-dd")).isValid())
        return fail(QStringLiteral("Błędna data „%1”: podaj datę jako RRRR-MM-DD, np. 2026-12-01.").arg(options.date));
    if (!options.shift.isEmpty() && !numberIn(options.shift, 1, 3))
        return fail(QStringLiteral("Błędny numer zmiany „%1”: podaj 1, 2 albo 3.").arg(options.shift));
    if (!options.station.isEmpty() && !numberIn(options.station, 1, kStations))
        return fail(QStringLiteral("Błędny numer stanowiska „%1”: podaj liczbę od 1 do %2.")
                        .arg(options.station)
                        .arg(kStations));
    return result;
}

ReportCommandResult runReportCommand(const HistoryReader& history, const ReportCommandOptions& options,
                                     const QString& defaultFolder)
{
    // The same checks run again here, so every later numberIn call below is known to succeed on
    // text that is not empty.
    ReportCommandResult result = checkReportOptions(options);
    if (result.exitCode != 0)
        return result;
    auto fail = [&result](int code, const QString& message) {
        result.exitCode = code;
        result.messages << message;
        return result;
    };
    const QDate day = QDate::fromString(options.date.trimmed(), QStringLiteral("yyyy-MM-dd"));
    const std::optional<int> shift = options.shift.isEmpty() ? std::nullopt : numberIn(options.shift, 1, 3);
    const std::optional<int> station = options.station.isEmpty() ? std::nullopt : numberIn(options.station, 1, kStations);
    const QString folder = options.outDir.isEmpty() ? defaultFolder : options.outDir;
    // Zero stands for every station; it is what shiftsOfDay and makeShiftReport receive when no
    // station was given.
    const int stationNumber = station.value_or(0);

    std::vector<int> shifts;
    if (shift) {
        shifts.push_back(*shift);
    } else {
        // An empty optional means the history could not be read, which is reported apart from a
        // readable history with no shift that day.
        const auto found = shiftsOfDay(history, day, stationNumber);
        if (!found) {
            const QString problem = history.health().problem;
            return fail(1, problem.isEmpty() ? QStringLiteral("Nie można odczytać historii.")
                                             : QStringLiteral("Nie można odczytać historii: %1").arg(problem));
        }
        if (found->empty())
            return fail(1, stationNumber == 0 ? QStringLiteral("Historia nie zawiera żadnej zmiany z dnia %1.")
                                                    .arg(day.toString(QStringLiteral("yyyy-MM-dd")))
                                              : QStringLiteral("Historia nie zawiera żadnej zmiany z dnia %1 dla "
                                                               "stanowiska %2.")
                                                    .arg(day.toString(QStringLiteral("yyyy-MM-dd")))
                                                    .arg(stationNumber));
        shifts = *found;
    }
    for (int n : shifts) {
        QString error;
        ReportFiles files;
        if (makeShiftReport(history, day, n, stationNumber, folder, &error, &files)) {
            result.written << files.pdf << files.csv;
        } else {
            // A failed shift does not stop the loop: its message is kept, exit code 1 is set, and
            // files from the other shifts are still listed.
            result.exitCode = 1;
            result.messages << error;
        }
    }
    return result;
}

} // namespace andon
