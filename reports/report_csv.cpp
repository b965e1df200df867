/*
 * Turns a shift report's summary into CSV text. summaryTable builds the heading row and one row
 * per station from each station's shift card, formatting numbers with decimalText and
 * decimalPercent and durations with formatDuration. summaryCsv passes every cell through csvField,
 * joins cells with ';', ends every row, the last included, with CRLF, and puts the byte order mark
 * once before the UTF-8 text.
 */
#include "reports/report_csv.h"

#include "support/date_time.h"

#include <cmath>

namespace andon {

QString csvField(const QString& text)
{
    // Text without ';', a quote or a line break is left as it is; otherwise quotes are doubled and
    // the field wrapped, so a"b becomes "a""b".
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString decimalText(double value, int decimals)
{
    // Values within 1e-9 of a whole number print with no decimals, so 12.0 gives "12"; otherwise
    // 7.25 with two decimals gives "7,25" and 7.5 gives "7,50".
    if (std::abs(value - std::round(value)) < 1e-9)
        return QString::number(static_cast<long long>(std::llround(value)));
    return QString::number(value, 'f', decimals).replace(u'.', u',');
}

QString decimalPercent(std::optional<double> fraction)
{
    // The fraction is scaled to a percentage with one decimal, so 0.853 gives "85,3" and 0.5 gives
    // "50,0"; a missing figure becomes an empty cell.
    return fraction ? QString::number(*fraction * 100.0, 'f', 1).replace(u'.', u',') : QString();
}

std::vector<QStringList> summaryTable(const ShiftReport& report)
{
    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("Stanowisko"), QStringLiteral("Nazwa"), QStringLiteral("OEE %"),
                    QStringLiteral("Dostępność %"), QStringLiteral("Wydajność %"), QStringLiteral("Jakość %"),
                    QStringLiteral("Wyroby"), QStringLiteral("Cel"), QStringLiteral("Braki"),
                    QStringLiteral("Czas awarii"), QStringLiteral("Wezwania"), QStringLiteral("Najdłuższy postój")});
    for (const auto& s : report.stations) {
        const HistoryShiftCard& c = s.card;
        const auto longest = s.longestStopSeconds();
        rows.push_back({QString::number(c.station), c.stationName, decimalPercent(c.oee), decimalPercent(c.availability),
                        decimalPercent(c.performance), decimalPercent(c.quality), decimalText(c.products, 2),
                        c.shiftTarget ? decimalText(*c.shiftTarget, 2) : QString(), decimalText(c.rejects, 2),
                        formatDuration(static_cast<int>(std::lround(c.secondsIn[static_cast<size_t>(index(TimeCategory::Failure))]))),
                        QString::number(c.callCount[0] + c.callCount[1]),
                        longest ? formatDuration(static_cast<int>(std::lround(*longest))) : QString()});
    }
    return rows;
}

QByteArray summaryCsv(const ShiftReport& report)
{
    QString text;
    for (const QStringList& row : summaryTable(report)) {
        QStringList fields;
        for (const QString& f : row)
            fields << csvField(f);
        text += fields.join(u';') + QStringLiteral("\r\n");
    }
    // The prefix bytes go before the whole text once, not before each row.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace andon
