#include "reports/report_scheduler.h"

#include "reports/report_data.h"
#include "reports/report_files.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <set>
#include <utility>

namespace andon {

ReportScheduler::ReportScheduler(const HistoryReader& history, QString folder, QObject* parent)
    : QObject(parent), history_(history), folder_(std::move(folder)), worker_(std::make_unique<QObject>())
{
    thread_.setObjectName(QStringLiteral("shift reports"));
    worker_->moveToThread(&thread_);
}

ReportScheduler::~ReportScheduler()
{
    // A report being written is finished; queued ones wait for the next
    // start's catch-up.
    thread_.quit();
    thread_.wait();
}

void ReportScheduler::start(int catchUpDays)
{
    if (!thread_.isRunning())
        thread_.start(QThread::LowPriority);
    if (catchUpDays < 0)
        return;
    const DateParts now = decodeDateTime(currentTime());
    const QDate today(now.year, now.month, now.day);
    const QDate from = today.addDays(-catchUpDays);
    QMetaObject::invokeMethod(worker_.get(), [this, from, today] { catchUp(from, today); }, Qt::QueuedConnection);
}

void ReportScheduler::makeReport(QDate shiftDate, int shiftNumber)
{
    QMetaObject::invokeMethod(
        worker_.get(), [this, shiftDate, shiftNumber] { make(shiftDate, shiftNumber); }, Qt::QueuedConnection);
}

void ReportScheduler::make(QDate shiftDate, int shiftNumber)
{
    // One worker thread: a second request for the same shift runs after the
    // first and finds its files.
    if (reportExists(folder_, shiftDate, shiftNumber)) {
        QMetaObject::invokeMethod(
            this, [this, shiftDate, shiftNumber] { emit reportSkipped(shiftDate, shiftNumber); },
            Qt::QueuedConnection);
        return;
    }
    QString error;
    ReportFiles files;
    if (makeShiftReport(history_, shiftDate, shiftNumber, 0, folder_, &error, &files))
        QMetaObject::invokeMethod(
            this, [this, shiftDate, shiftNumber, pdf = files.pdf] { emit reportWritten(shiftDate, shiftNumber, pdf); },
            Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(
            this, [this, shiftDate, shiftNumber, error] { emit reportFailed(shiftDate, shiftNumber, error); },
            Qt::QueuedConnection);
}

void ReportScheduler::catchUp(QDate from, QDate to)
{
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
