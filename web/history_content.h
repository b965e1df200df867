#pragma once
// The history in the browser: the shift cards and events as JSON, the
// history page with its charts drawn here as SVG, and the shift reports
// from their folder. Read-only; lives on the server's thread and reads the
// history through HistoryReader, which any thread may call.
#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <optional>

#include "history/history_records.h"
#include "web/web_answer.h"

namespace andon {

class HistoryContent {
public:
    // Longest range of days one question may span (both ends counted).
    static constexpr int kMaxDays = 92;
    static constexpr int kDefaultPage = 100;
    static constexpr int kMaxPage = 1000;
    // A cursor is the history's own text, passed back as it came.
    static constexpr int kMaxCursorLength = 200;
    // The history page: each station's last shifts, looked for this far back.
    static constexpr int kChartShifts = 30;
    static constexpr int kChartDays = 62;
    // A report bigger than this is not the board's (its reports take a few
    // hundred KiB): not served, as it would take much of the server's
    // budget of unsent answers.
    static constexpr qint64 kMaxReportBytes = 16 * 1024 * 1024;

    // `history`: none when the board keeps no history. `reportsFolder`: the
    // folder the shift reports are written to. `pageTemplate`: the pages'
    // HTML (web/page/history.html), %1 the title, %2 the content.
    HistoryContent(const HistoryReader* history, QString reportsFolder, const QByteArray& pageTemplate);

    // A report's file name: 2026-12-13-shift-1.pdf or .csv, nothing else.
    static bool isReportName(const QString& name);

    WebResponse shifts(const QUrlQuery& query) const;
    WebResponse events(const QUrlQuery& query) const;
    WebResponse historyPage() const;
    WebResponse reportList() const;
    WebResponse reportFile(const QString& name) const;
    // For /healthz: none when no history is kept.
    std::optional<HistoryHealth> health() const;

private:
    // 503 when the history cannot be read now (or is not kept).
    WebResponse unusable() const;
    WebResponse page(const QString& title, const QString& body) const;
    // The file of a report's name, when it is one and lies in the folder.
    std::optional<QString> reportPath(const QString& name) const;

    const HistoryReader* history_;
    const QString reportsFolder_;
    QString pageTemplate_;
};

} // namespace andon
