// The board's date, time and number texts in the locales it meets: Polish,
// and the bare C locale of a fresh system, which the board replaces by Polish.
#include "support/date_time.h"
#include "support/number_format.h"
#include "support/text_locale.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
using namespace andon;

class LocaleTexts : public ::testing::Test {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(LocaleTexts, LiteralTextsPerLocale)
{
    const double t = encodeDateTime(2024, 3, 4, 9, 5, 7);
    const struct {
        QLocale locale;
        const char* dateTime;
        const char* time;
        const char* percent;
        const char* seconds;
    } rows[] = {
        {QLocale(QLocale::Polish, QLocale::Poland), "4.03.2024 09:05:07", "09:05:07", "25,0%", "12,35 sec"},
        {QLocale::c(), "4 Mar 2024 09:05:07", "09:05:07", "25.0%", "12.35 sec"},
    };
    for (const auto& r : rows) {
        QLocale::setDefault(r.locale);
        EXPECT_EQ(formatDateTime(t).toStdString(), r.dateTime);
        EXPECT_EQ(formatTime(t).toStdString(), r.time);
        EXPECT_EQ(formatPicture(QStringLiteral("0.0%"), 25.0).toStdString(), r.percent);
        EXPECT_EQ(formatPicture(QStringLiteral("0.00 sec."), 12.345).toStdString(), r.seconds);
    }
}

TEST_F(LocaleTexts, BareCLocaleGivesWayToPolish)
{
    // Whatever the system offers, the board never ends up in the C locale.
    useBoardLocale();
    if (QLocale::system().language() == QLocale::C)
        EXPECT_EQ(QLocale().language(), QLocale::Polish);
    else
        EXPECT_EQ(QLocale(), QLocale::system());
    EXPECT_NE(QLocale().language(), QLocale::C);
}

} // namespace
