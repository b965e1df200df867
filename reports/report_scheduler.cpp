/*
 * Makes shift reports on one background thread. start launches the worker and queues a catch-up
 * over recent days, and makeReport queues a single shift. The worker takes jobs one at a time from
 * jobs_, which is guarded by mailMutex_ and signalled through jobReady_. Results travel back
 * through results_ under the same mutex: each one emits resultWaiting, and its queued connection
 * runs announceResults on the scheduler's own thread, which turns them into reportWritten,
 * reportSkipped or reportFailed. Reports already on disk are skipped. Destruction drops pending
 * jobs and joins the worker.
 */
#include "reports/report_scheduler.h"

#include "reports/report_data.h"
#include "reports/report_files.h"
#include "support/clock.h"
#include "support/date_time.h"
#include "support/thread_timing.h"

#include <set>
#include <utility>

namespace andon {

ReportScheduler::ReportScheduler(const HistoryReader& history, QString folder, QObject* parent)
    : QObject(parent), history_(history), folder_(std::move(folder))
{
    // Queued, so announceResults runs on the scheduler's thread even though resultWaiting is
    // emitted from the worker; a single call may drain several results at once.
    connect(this, &ReportScheduler::resultWaiting, this, &ReportScheduler::announceResults, Qt::QueuedConnection);
}

ReportScheduler::~ReportScheduler()
{
    // A report being written is finished; queued ones wait for the next
    // start's catch-up.
    {
        std::lock_guard<std::mutex> lk(mailMutex_);
        // The queue is cleared and stopping_ set under one lock, so the worker either finishes the
        // report in hand or wakes from its wait, and then exits without taking another job.
        jobs_.clear();
        stopping_ = true;
    }
    jobReady_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void ReportScheduler::start(int catchUpDays)
{
    // Calling start again does not create a second worker, but it still queues another catch-up; a
    // negative catchUpDays only starts the worker.
    if (!worker_.joinable())
        worker_ = std::thread([this] { runJobs(); });
    if (catchUpDays < 0)
        return;
    const DateParts now = decodeDateTime(currentTime());
    const QDate today(now.year, now.month, now.day);
    // E.g. with 2 on the 13th, the catch-up asks the history for cards dated from the 11th to the
    // 13th.
    post(Job{true, today.addDays(-catchUpDays), today, 0});
}

void ReportScheduler::makeReport(QDate shiftDate, int shiftNumber) { post(Job{false, shiftDate, QDate(), shiftNumber}); }

void ReportScheduler::post(const Job& job)
{
    {
        std::lock_guard<std::mutex> lk(mailMutex_);
        jobs_.push_back(job);
    }
    // Notifying after the lock is released keeps the woken worker from blocking on it straight
    // away.
    jobReady_.notify_one();
}

void ReportScheduler::announceResults()
{
    std::deque<Result> results;
    {
        std::lock_guard<std::mutex> lk(mailMutex_);
        // The swap takes every waiting result at once and leaves results_ empty; the signals are
        // emitted after the lock is released, so a slot may call makeReport, which takes the same
        // mutex, without deadlocking.
        results.swap(results_);
    }
    for (const Result& r : results) {
        switch (r.outcome) {
        case Outcome::Written: emit reportWritten(r.date, r.shiftNumber, r.text); break;
        case Outcome::Skipped: emit reportSkipped(r.date, r.shiftNumber); break;
        case Outcome::Failed: emit reportFailed(r.date, r.shiftNumber, r.text); break;
        }
    }
}

// ---- the worker thread ------------------------------------------------------------------

void ReportScheduler::runJobs()
{
    // The wall and the engine come first: a report can wait.
    nameThisThread("andon-reports");
    lowerThreadPriority();
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lk(mailMutex_);
            // stopping_ is checked first, so a stop wins over any jobs still queued.
            jobReady_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        if (job.catchUp)
            catchUp(job.date, job.to);
        else
            make(job.date, job.shiftNumber);
    }
}

void ReportScheduler::report(Result result)
{
    {
        std::lock_guard<std::mutex> lk(mailMutex_);
        results_.push_back(std::move(result));
    }
    // One emit per result; QPrivateSignal keeps resultWaiting emittable only from this class.
    emit resultWaiting(QPrivateSignal());
}

void ReportScheduler::make(QDate shiftDate, int shiftNumber)
{
    // One worker thread: a second request for the same shift runs after the
    // first and finds its files.
    if (reportExists(folder_, shiftDate, shiftNumber)) {
        report({Outcome::Skipped, shiftDate, shiftNumber, QString()});
        return;
    }
    QString error;
    ReportFiles files;
    // Station 0 makes the report for every station of the shift; a written result carries the
    // PDF's path and a failed one carries the Polish error.
    if (makeShiftReport(history_, shiftDate, shiftNumber, 0, folder_, &error, &files))
        report({Outcome::Written, shiftDate, shiftNumber, files.pdf});
    else
        report({Outcome::Failed, shiftDate, shiftNumber, error});
}

void ReportScheduler::catchUp(QDate from, QDate to)
{
    // Cards of all stations are fetched, and the set collapses them to one entry per date and
    // shift, visited in date and then shift order.
    const auto cards = history_.shifts(0, from, to);
    if (!cards)
        return; // the history's own health says why; the next start tries again
    std::set<std::pair<QDate, int>> shifts;
    for (const auto& c : *cards)
        shifts.insert({c.shiftDate, c.shiftNumber});
    for (const auto& [date, number] : shifts)
        if (!reportExists(folder_, date, number))
            make(date, number);
}

} // namespace andon
