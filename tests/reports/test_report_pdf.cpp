// The PDF as a reader gets it: its text (pdftotext) holds the shift's
// figures, and it turns into one picture per page (pdftoppm).
#include "reports/report_files.h"
#include "reports/shift_history.h"
#include "support/clock.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace andon;

namespace {
// Runs a poppler tool; a missing tool fails the test (the test command installs poppler-utils).
QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // The tool may take up to 20 seconds. These are EXPECTs, so a failed run still returns
    // whatever standard output holds and the test goes on.
    EXPECT_TRUE(p.waitForFinished(20000)) << program.toStdString() << " did not run";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// SetUp writes the shift 1 report of the 13th for all stations into the temporary directory; files
// then holds the PDF and CSV paths.
struct ReportPdf : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(makeShiftReport(history, QDate(2026, 12, 13), 1, 0, dir.path(), &error, &files))
            << error.toStdString();
    }
    // The -f and -l options both take page n, so only that page's text comes back; "-" sends it to
    // standard output.
    QString pageText(int page) const
    {
        const QString n = QString::number(page);
        return QString::fromUtf8(
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), n, QStringLiteral("-l"),
                                              n, files.pdf, QStringLiteral("-")}));
    }
    // The time at(13, 14, 2) is the one page 1 prints as its creation time, 13.12.2026 14:02.
    ClockOverride clock{test::at(13, 14, 2)};
    test::ShiftHistory history;
    QTemporaryDir dir;
    ReportFiles files;
};
} // namespace

TEST_F(ReportPdf, FilesAreNamedByDayAndShift)
{
    EXPECT_EQ(files.pdf, QDir(dir.path()).filePath(QStringLiteral("2026-12-13-shift-1.pdf")));
    EXPECT_EQ(files.csv, QDir(dir.path()).filePath(QStringLiteral("2026-12-13-shift-1.csv")));
    EXPECT_TRUE(reportExists(dir.path(), QDate(2026, 12, 13), 1));
    // Only the whole-shift report was made, so a station 3 report does not exist. Exactly two
    // files mean no temporary file remains.
    EXPECT_FALSE(reportExists(dir.path(), QDate(2026, 12, 13), 1, 3));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind
}

TEST_F(ReportPdf, SummaryPageHoldsEveryStationsFigures)
{
    // Page 1 is the summary. "strona 1 z 3" means one summary page plus one page for each of the
    // two stations.
    const QString text = pageText(1);
    for (const char* expected : {"Raport zmiany 1 z dnia 13.12.2026", "Prasa krawędziowa 1", "Pakowanie", "72,4",
                                 "81,3", "90,0", "99,0", "380", "400", "01:05:00", "00:45:00", "strona 1 z 3",
                                 "sporządzony 13.12.2026 14:02", "od 13.12.2026 06:00 do 13.12.2026 14:00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_F(ReportPdf, StationPageHoldsStopsCallsAndHours)
{
    const QString text = pageText(2);
    for (const char* expected :
         {"Stanowisko 3: Prasa krawędziowa 1 (S3)", "Przebieg statusu", "Dziesięć najdłuższych postojów",
          // the longest stop, from and to
          "09:00:00", "09:45:00", "00:45:00",
          // the calls: the technical one carried over, the cancelled one, the open one
          "Wezwanie pomocy technicznej", "00:10:00", "00:05:00", "13:50:00", "odwołane", "niezakończone",
          // category times and the hourly bars
          "05:55:00", "Awaria", "55", "cel zmiany 400"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Page 3 belongs to station 5, which has no events, so it shows the no-stops and no-calls
    // texts in place of tables.
    const QString idle = pageText(3);
    EXPECT_TRUE(idle.contains(QStringLiteral("Brak postojów w tej zmianie."))) << idle.toStdString();
    EXPECT_TRUE(idle.contains(QStringLiteral("Brak wezwań w tej zmianie."))) << idle.toStdString();
}

TEST_F(ReportPdf, TurnsIntoOneA4LandscapePicturePerPage)
{
    // At 40 dpi, pdftoppm writes one PNG per page, named from the page prefix; three pages must
    // come out.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), files.pdf,
                                     dir.filePath(QStringLiteral("page"))});
    const QStringList pages = QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 3);
    QImage first(dir.filePath(pages.front()));
    ASSERT_FALSE(first.isNull());
    // The width-to-height ratio must match A4 lying on its side, 297 by 210 mm.
    EXPECT_NEAR(static_cast<double>(first.width()) / first.height(), 297.0 / 210.0, 0.01);
}
