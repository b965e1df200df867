#pragma once
// Makes the shift report when the history has a shift's cards, on a thread of
// its own so that neither the engine nor the window waits for the PDF. A
// report already on disk is never made again; at start it makes the reports
// of recent shifts that have none (the PC was off when the shift ended).
#include <QDate>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

    // Emitted on the worker thread, queued to this object: results wait in
    // the mailbox below. They cross under our own lock, a hand-over the race
    // checker can see (Qt's queue it cannot).
    void resultWaiting(QPrivateSignal);

private:
    struct Job {
        bool catchUp = false;
        QDate date; // the shift's day, or the catch-up's first day
        QDate to;   // the catch-up's last day
        int shiftNumber = 0;
    };
    enum class Outcome { Written, Skipped, Failed };
    struct Result {
        Outcome outcome;
        QDate date;
        int shiftNumber;
        QString text; // the PDF's path or why it failed
    };
    void post(const Job& job);
    void announceResults();
    // The worker thread's side.
    void runJobs();
    void make(QDate shiftDate, int shiftNumber);
    void catchUp(QDate from, QDate to);
    void report(Result result);

    const HistoryReader& history_;
    const QString folder_;
    std::mutex mailMutex_;
    std::condition_variable jobReady_;
    std::deque<Job> jobs_;
    std::deque<Result> results_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace andon
