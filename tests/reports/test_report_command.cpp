// The report command's logic: its options, the files it writes, and the
// refusals a person at the console reads.
#include "reports/report_command.h"
#include "reports/report_files.h"
#include "reports/shift_history.h"
#include "support/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace andon;

namespace {
// Each test gets a fresh temporary directory. folder() names a reports subfolder that nothing
// creates beforehand, so made() lists the files a run wrote there, sorted by name, and is empty
// when the folder was never made.
struct ReportCommand : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString folder() const { return dir.filePath(QStringLiteral("reports")); }
    QStringList made() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    // Declared before history and dir, so C++ constructs it first and destroys it last among the
    // fixture's members.
    ClockOverride clock{test::at(13, 23, 0)};
    test::ShiftHistory history;
    QTemporaryDir dir;
};
} // namespace

// Exit code 2 is for options that cannot be parsed: a bad date, shift 4 or a non-number, or
// station 13. Exit code 1 is for well-formed options the history cannot satisfy: a day with no
// shift, station 9, or shift 3. Every refusal must carry a message and write nothing.
TEST_F(ReportCommand, RefusesBadOptionsAndEmptyDays)
{
    // clang-format off
    const struct { ReportCommandOptions options; int exitCode; const char* says; } cases[] = {
        {{"2026-13-01", "", "", ""}, 2, "Błędna data „2026-13-01”"},
        {{"1.12.2026", "", "", ""}, 2, "RRRR-MM-DD"},
        {{"", "", "", ""}, 2, "Błędna data"},
        {{"2026-12-13", "4", "", ""}, 2, "Błędny numer zmiany „4”"},
        {{"2026-12-13", "x", "", ""}, 2, "Błędny numer zmiany"},
        {{"2026-12-13", "", "13", ""}, 2, "Błędny numer stanowiska „13”"},
        {{"2026-12-01", "", "", ""}, 1, "nie zawiera żadnej zmiany z dnia 2026-12-01"},
        {{"2026-12-13", "", "9", ""}, 1, "dla stanowiska 9"},
        {{"2026-12-13", "3", "", ""}, 1, "nie zawiera zmiany 3"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const ReportCommandResult r = runReportCommand(history, c.options, folder());
        EXPECT_EQ(r.exitCode, c.exitCode);
        ASSERT_FALSE(r.messages.isEmpty());
        // The messages are joined so the expected phrase may sit in any one of them; on failure
        // the whole text is printed.
        EXPECT_TRUE(r.messages.join(u'\n').contains(QString::fromUtf8(c.says))) << r.messages.join(u'\n').toStdString();
        EXPECT_TRUE(r.written.isEmpty());
    }
    // This is checked after all nine cases, so no refusal created the folder or left a file in it.
    EXPECT_TRUE(made().isEmpty());
}

TEST_F(ReportCommand, RefusesAnUnreadableHistory)
{
    // A history that reports itself unhealthy must be refused with exit code 1, and its reason
    // must reach the messages unchanged.
    history.healthNow = {false, QStringLiteral("baza danych uszkodzona")};
    const ReportCommandResult r = runReportCommand(history, {"2026-12-13", "", "", ""}, folder());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.messages.join(u'\n').contains(QStringLiteral("baza danych uszkodzona")));
}

TEST_F(ReportCommand, WithoutShiftMakesEveryShiftOfTheDay)
{
    // With no shift given, each shift of the day gets a CSV and a PDF: two shifts times two files
    // gives four written paths.
    const ReportCommandResult r = runReportCommand(history, {"2026-12-13", "", "", ""}, folder());
    EXPECT_EQ(r.exitCode, 0) << r.messages.join(u'\n').toStdString();
    EXPECT_EQ(made(), QStringList({"2026-12-13-shift-1.csv", "2026-12-13-shift-1.pdf", "2026-12-13-shift-2.csv",
                                   "2026-12-13-shift-2.pdf"}));
    EXPECT_EQ(r.written.size(), 4);
}

TEST_F(ReportCommand, ShiftStationAndOutNarrowAndMoveTheReport)
{
    const QString out = dir.filePath(QStringLiteral("elsewhere"));
    // The options run in the order date, shift, station, out. Station 3 narrows the report and
    // adds -station-3 to the names, and out replaces the reports folder, which stays empty.
    const ReportCommandResult r = runReportCommand(history, {"2026-12-13", "1", "3", out}, folder());
    EXPECT_EQ(r.exitCode, 0) << r.messages.join(u'\n').toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              QStringList({"2026-12-13-shift-1-station-3.csv", "2026-12-13-shift-1-station-3.pdf"}));
    EXPECT_TRUE(made().isEmpty());
    QFile csv(QDir(out).filePath(QStringLiteral("2026-12-13-shift-1-station-3.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Each CSV line ends in CRLF, so two line ends mean the heading plus exactly one station row.
    EXPECT_EQ(csv.readAll().count("\r\n"), 2); // the heading and station 3 only
}

TEST_F(ReportCommand, RemakesAReportThatExists)
{
    ASSERT_EQ(runReportCommand(history, {"2026-12-13", "1", "", ""}, folder()).exitCode, 0);
    // Changing a card between two runs shows the second run rewrote the file rather than refusing:
    // the CSV then carries 391 as a ';'-delimited field.
    history.cards[0].products = 391;
    ASSERT_EQ(runReportCommand(history, {"2026-12-13", "1", "", ""}, folder()).exitCode, 0);
    QFile csv(QDir(folder()).filePath(QStringLiteral("2026-12-13-shift-1.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().contains(";391;"));
}

// The section name matches in any case. With no content or no reports_folder key, the result is
// reports beside the ini; a relative value is taken against the ini's directory, and an absolute
// one is kept.
TEST(ReportsFolder, FromTheIniOrBesideIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("andon.ini"));
    // clang-format off
    const struct { const char* content; QString expected; } cases[] = {
        {"", dir.filePath(QStringLiteral("reports"))},
        {"[history]\nkeep_days=30\n", dir.filePath(QStringLiteral("reports"))},
        {"[history]\nreports_folder=raporty/zmiany\n", dir.filePath(QStringLiteral("raporty/zmiany"))},
        {"[HISTORY]\nreports_folder=/srv/raporty\n", QStringLiteral("/srv/raporty")},
    };
    // clang-format on
    for (const auto& c : cases) {
        QFile f(ini);
        // Truncate clears the previous case's content, since every case reuses one file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        EXPECT_EQ(reportsFolder(ini), c.expected) << c.content;
    }
}
