#pragma once
// Makes the shift report when the history has a shift's cards, on a thread of
// its own so that neither the engine nor the window waits for the PDF. A
// report already on disk is never made again; at start it makes the reports
// of recent shifts that have none (the PC was off when the shift ended).
#include <QDate>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

#include "history/history_records.h"

namespace andon {

class ReportScheduler : public QObject {
    Q_OBJECT
public:
    // `history` must outlive the scheduler and may be read from its thread.
    ReportScheduler(const HistoryReader& history, QString folder, QObject* parent = nullptr);
    ~ReportScheduler() override;

    // Starts the thread and the catch-up of the last `catchUpDays` days
    // (today by the program's clock included; none when negative).
    void start(int catchUpDays = 7);
    const QString& folder() const { return folder_; }

public slots:
    // A shift's cards are in the history: its report, unless it exists.
    void makeReport(QDate shiftDate, int shiftNumber);

signals:
    void reportWritten(QDate shiftDate, int shiftNumber, const QString& pdfPath);
    void reportSkipped(QDate shiftDate, int shiftNumber); // already on disk
    void reportFailed(QDate shiftDate, int shiftNumber, const QString& reason);

private:
    // Runs on the worker thread.
    void make(QDate shiftDate, int shiftNumber);
    void catchUp(QDate from, QDate to);

    const HistoryReader& history_;
    const QString folder_;
    QThread thread_;
    std::unique_ptr<QObject> worker_; // lives in thread_: the queued jobs' receiver
};

} // namespace andon
