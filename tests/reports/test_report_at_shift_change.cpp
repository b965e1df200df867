// The whole way from the board to the paper: a real Board on a set clock
// crosses a shift change, the history writes the shift's cards, and the
// report of the shift that ended is on disk with that shift's figures,
// as the board program wires them.
#include "common/board_folder.h"

#include "board/board.h"
#include "history/history_store.h"
#include "reports/report_files.h"
#include "reports/report_scheduler.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>

namespace {

using namespace andon;

class ReportAtShiftChange : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        write("data_pkzr.dat", "[ZR]\r\noldzm=1\r\noldmc=3\r\n");
        clock.set(encodeDateTime(2024, 3, 4, 13, 59, 0, 200));
    }
    void tick(Board& b, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.advanceMs(500);
            b.runTick();
        }
    }
    QString pdfText(const QString& pdf) const
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(20000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_F(ReportAtShiftChange, TheEndedShiftsReportAppearsOnceWithItsFigures)
{
    BoardOptions o;
    o.tickTimer = false;
    o.periodicSave = false;
    Board board(o);
    HistoryStore store(dir.path());
    store.follow(board);
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("reports"));
    ReportScheduler reports(store, folder);
    QObject::connect(&store, &HistoryStore::shiftWritten, &reports, &ReportScheduler::makeReport);
    QSignalSpy written(&reports, &ReportScheduler::reportWritten);
    QSignalSpy skipped(&reports, &ReportScheduler::reportSkipped);
    QSignalSpy failed(&reports, &ReportScheduler::reportFailed);
    reports.start(-1);

    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.applyConfiguration([](BoardConfig& c) {
        c.stations[3].active = true;
        c.stations[3].name.set(QStringLiteral("Prasa krawędziowa 3"));
        c.stations[3].shortName.set(QStringLiteral("PK3"));
        c.stations[3].shiftSummary = true;
    }));
    {
        RecordsLock lk = board.lock();
        CounterSetRecord& shift = board.state(lk).countersOf(3).set(CounterSet::Shift);
        shift.cycles = 4321;
        shift.parts = 4321.0f;
        shift.exactParts = 4321.0;
        shift.rejects = 17;
        shift.secondsIn[index(TimeCategory::Work)] = 25000;
        shift.secondsIn[index(TimeCategory::Failure)] = 1800;
    }
    tick(board, 2 * 70); // 14:00:10: the first shift ended
    while (written.count() + failed.count() < 1)
        ASSERT_TRUE(written.wait(20000)) << "no report after the shift change";
    ASSERT_EQ(failed.count(), 0) << failed.at(0).at(2).toString().toStdString();
    EXPECT_EQ(written.at(0).at(0).toDate(), QDate(2024, 3, 4));
    EXPECT_EQ(written.at(0).at(1).toInt(), 1);

    const QString base = QDir(folder).filePath(reportBaseName(QDate(2024, 3, 4), 1));
    ASSERT_TRUE(QFile::exists(base + QStringLiteral(".pdf")));
    ASSERT_TRUE(QFile::exists(base + QStringLiteral(".csv")));
    const QString text = pdfText(base + QStringLiteral(".pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("Prasa krawędziowa 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4321"))) << "the shift's products";
    QFile csv(base + QStringLiteral(".csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(table.contains(QStringLiteral("Prasa krawędziowa 3")));
    EXPECT_TRUE(table.contains(QStringLiteral("4321")));

    // The same shift announced again (a start after a kill writes its cards
    // once more): the report on disk stays as it is.
    const QDateTime made = QFileInfo(base + QStringLiteral(".pdf")).lastModified();
    reports.makeReport(QDate(2024, 3, 4), 1);
    while (skipped.count() < 1)
        ASSERT_TRUE(skipped.wait(20000));
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(QFileInfo(base + QStringLiteral(".pdf")).lastModified(), made);
    board.stop();
}

} // namespace
