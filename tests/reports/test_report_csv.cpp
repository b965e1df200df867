// The summary CSV as a Polish spreadsheet opens it: byte order mark, ';',
// decimal comma, CRLF, quotes only where a field needs them.
#include "reports/report_csv.h"
#include "reports/shift_history.h"

#include <gtest/gtest.h>

using namespace andon;

// A field is quoted only when it holds ';', a quote or a line break, and inner quotes are doubled;
// an empty field stays empty.
TEST(ReportCsv, QuotesOnlyFieldsThatNeedIt)
{
    // clang-format off
    const struct { const char* in; const char* out; } cases[] = {
        {"Prasa 1", "Prasa 1"},
        {"Linia; A", "\"Linia; A\""},
        {"Prasa \"duża\"", "\"Prasa \"\"duża\"\"\""},
        {"dwie\nlinie", "\"dwie\nlinie\""},
        {"", ""},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(csvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// decimalText shows a whole number with no decimals and otherwise the given count after a comma.
// decimalPercent takes a fraction with one decimal, so 0.72364 gives 72,4, and no value gives an
// empty text.
TEST(ReportCsv, NumbersTakeADecimalComma)
{
    EXPECT_EQ(decimalText(380, 2), QStringLiteral("380"));
    EXPECT_EQ(decimalText(2.5, 2), QStringLiteral("2,50"));
    EXPECT_EQ(decimalPercent(0.72364), QStringLiteral("72,4"));
    EXPECT_EQ(decimalPercent(1.0), QStringLiteral("100,0"));
    EXPECT_EQ(decimalPercent(std::nullopt), QString());
}

// Station 5 has no events, so its ratio, target and longest-stop fields stay empty while products,
// failure time and calls read zero. The field with 1.5 prints as 1,50, and the name with ';' and
// quotes is quoted with its quotes doubled.
TEST(ReportCsv, SummaryBytes)
{
    test::ShiftHistory history;
    history.cards[1].stationName = QStringLiteral("Pakowanie; \"B\"");
    history.cards[1].rejects = 1.5;
    const auto report = buildShiftReport(history, QDate(2026, 12, 13), 1, 0);
    ASSERT_TRUE(report);
    const QByteArray csv = summaryCsv(*report);
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Stanowisko;Nazwa;OEE %;Dostępność %;Wydajność %;Jakość %;Wyroby;Cel;Braki;Czas awarii;Wezwania;"
        "Najdłuższy postój\r\n"
        "3;Prasa krawędziowa 1;72,4;81,3;90,0;99,0;380;400;4;01:05:00;3;00:45:00\r\n"
        "5;\"Pakowanie; \"\"B\"\"\";;;;;0;;1,50;00:00:00;0;\r\n";
    EXPECT_EQ(csv, expected) << csv.toStdString();
}
