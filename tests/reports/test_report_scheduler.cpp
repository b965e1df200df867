// The scheduler makes a shift's report once, off the caller's thread, skips
// one that exists, and at start makes the reports recent shifts lack.
#include "reports/report_files.h"
#include "reports/report_scheduler.h"
#include "reports/shift_history.h"
#include "support/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace andon;

namespace {
struct Scheduler : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QStringList made() const { return QDir(dir.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name); }
    // Waits until `count` answers of any kind have come.
    void waitFor(int count)
    {
        for (int i = 0; i < 200 && answers() < count; ++i)
            written.wait(100);
        ASSERT_EQ(answers(), count);
    }
    int answers() const { return static_cast<int>(written.size() + skipped.size() + failed.size()); }
    ClockOverride clock{test::at(13, 14, 1)};
    test::ShiftHistory history;
    QTemporaryDir dir;
    ReportScheduler scheduler{history, dir.path()};
    QSignalSpy written{&scheduler, &ReportScheduler::reportWritten};
    QSignalSpy skipped{&scheduler, &ReportScheduler::reportSkipped};
    QSignalSpy failed{&scheduler, &ReportScheduler::reportFailed};
};
} // namespace

TEST_F(Scheduler, MakesAShiftsReportOnceAndSkipsItAfterwards)
{
    scheduler.start(0); // today only: shifts 1 and 2 of the 13th
    waitFor(2);
    EXPECT_EQ(made(), QStringList({"2026-12-13-shift-1.pdf", "2026-12-13-shift-2.pdf"}));
    const QDateTime firstWrite = QFileInfo(dir.filePath(QStringLiteral("2026-12-13-shift-1.pdf"))).lastModified();

    // The store announces shift 1 again (twice): nothing is written again.
    scheduler.makeReport(QDate(2026, 12, 13), 1);
    scheduler.makeReport(QDate(2026, 12, 13), 1);
    waitFor(4);
    EXPECT_EQ(written.size(), 2);
    ASSERT_EQ(skipped.size(), 2);
    EXPECT_EQ(skipped[0][0].toDate(), QDate(2026, 12, 13));
    EXPECT_EQ(skipped[0][1].toInt(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("2026-12-13-shift-1.pdf"))).lastModified(), firstWrite);
}

TEST_F(Scheduler, CatchUpMakesOnlyTheMissingReportsOfRecentDays)
{
    ASSERT_TRUE(makeShiftReport(history, QDate(2026, 12, 13), 1, 0, dir.path()));
    scheduler.start(7);
    waitFor(2); // the 12th's shift 1 and the 13th's shift 2
    EXPECT_EQ(made(), QStringList({"2026-12-12-shift-1.pdf", "2026-12-13-shift-1.pdf", "2026-12-13-shift-2.pdf"}));
    EXPECT_EQ(written.size(), 2);
    EXPECT_TRUE(skipped.isEmpty());
}

TEST_F(Scheduler, AnnouncedShiftIsWrittenAndAFailureSaysWhy)
{
    scheduler.start(-1); // nothing to catch up
    scheduler.makeReport(QDate(2026, 12, 13), 2);
    scheduler.makeReport(QDate(2026, 12, 10), 1); // not in the history
    waitFor(2);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0][2].toString(), dir.filePath(QStringLiteral("2026-12-13-shift-2.pdf")));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0][2].toString().contains(QStringLiteral("nie zawiera zmiany 1")));
}
