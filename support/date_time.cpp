/*
 * Converts between the stored day-count doubles and calendar fields, stamp codes and display
 * texts. Every conversion goes through whole milliseconds. toMs rounds the double, and
 * decodeDateTime uses floor division to split it into a day count and a time of day. daysFromCivil
 * and civilFromDays translate day counts from 1970-01-01, and kEpochOffset shifts those counts to
 * the stored origin.
 */
#include "support/date_time.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace andon {

namespace {
constexpr long long kMsPerDay = 86400000LL;

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March so that the leap day falls last; January and February count as
    // part of the previous year here.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Constant-initialised: other files compute stamps during their own static
// start-up, before any dynamic initialiser of this file has run.
constexpr long long kEpochOffset = daysFromCivil(1899, 12, 30);
static_assert(kEpochOffset == -25569);

// Rounding to the nearest millisecond absorbs the binary error of the fraction, so a third of a
// day gives 28800000 ms and not 28799999.
long long toMs(double dt) { return std::llround(dt * static_cast<double>(kMsPerDay)); }

QString twoDigits(long long v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }
} // namespace

// ---- date-time -------------------------------------------------------------

bool isValidDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = dim[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

bool isValidTime(int hour, int minute, int second, int msec)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && msec >= 0 &&
           msec < 1000;
}

double encodeDate(int year, int month, int day)
{
    // Example: 1970-01-01 gives 0 - (-25569) = 25569, and 1899-12-30 gives 0.
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                               kEpochOffset);
}

double encodeTime(int hour, int minute, int second, int msec)
{
    long long ms = ((hour * 60LL + minute) * 60LL + second) * 1000LL + msec;
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

double encodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return encodeDate(y, mo, d) + encodeTime(h, mi, s, ms);
}

DateParts decodeDateTime(double dt)
{
    DateParts p;
    long long ms = toMs(dt);
    // Floor division keeps the time of day non-negative for stamps before the origin. Example:
    // -0.25 gives ms = -21600000, days = -1 and rest = 64800000, which is 18:00 on 1899-12-29.
    long long days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    long long rest = ms - days * kMsPerDay;
    civilFromDays(days + kEpochOffset, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3600000);
    p.minute = static_cast<int>(rest / 60000 % 60);
    p.second = static_cast<int>(rest / 1000 % 60);
    p.msec = static_cast<int>(rest % 1000);
    return p;
}

int secondOf(double dt) { return decodeDateTime(dt).second; }
int minuteOf(double dt) { return decodeDateTime(dt).minute; }
int hourOf(double dt) { return decodeDateTime(dt).hour; }

double dateOf(double dt)
{
    DateParts p = decodeDateTime(dt);
    return encodeDate(p.year, p.month, p.day);
}

// ---- times -----------------------------------------------------------------

QString stampCode(double dt)
{
    DateParts p = decodeDateTime(dt);
    // Padding the year to four digits keeps the code twelve characters long for years below 1000.
    return QString::number(p.year).rightJustified(4, QLatin1Char('0')) + twoDigits(p.month) + twoDigits(p.day) +
           twoDigits(p.hour) + twoDigits(p.minute);
}

double decodeStampCode(const QString& code)
{
    // A wrong length or any non-digit yields 0; only twelve digits with an impossible field throw.
    // Example: "202503021200" gives 2025-03-02 12:00.
    if (code.size() != 12)
        return 0.0;
    for (QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0.0;
    const int y = code.mid(0, 4).toInt();
    const int mo = code.mid(4, 2).toInt();
    const int d = code.mid(6, 2).toInt();
    const int h = code.mid(8, 2).toInt();
    const int mi = code.mid(10, 2).toInt();
    if (!isValidDate(y, mo, d) || !isValidTime(h, mi, 0, 0))
        throw std::invalid_argument("not a valid date or time: " + code.toStdString());
    return encodeDate(y, mo, d) + encodeTime(h, mi, 0, 0);
}

int secondsBetween(double t1, double t2)
{
    // Both stamps are rounded to milliseconds before they are subtracted, and the difference is
    // truncated to whole seconds, so stamps 1.9 s apart count as 1.
    long long diff = toMs(t1) - toMs(t2);
    if (diff < 0)
        diff = -diff;
    long long s = diff / 1000;
    return s > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(s);
}

QString formatHms(int s)
{
    long long hours = s / 3600;
    long long rest = s - 3600LL * hours;
    long long minutes = rest / 60;
    long long seconds = rest - 60 * minutes;
    // Only the hours are capped; minutes and seconds still come from the full value, so 3600000
    // seconds (1000 hours) prints as 999:00:00.
    if (hours > 999)
        hours = 999;
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

QString formatDuration(int s)
{
    if (s <= 0)
        return QStringLiteral("00:00:00");
    // Exactly one day stays "24:00:00". Above that the whole days are split off: 90061 gives 1 day
    // and 3661 seconds, which prints as "1D 01:01:01".
    if (s > 86400) {
        int days = s / 86400;
        return QString::number(days) + QStringLiteral("D ") + formatHms(s - days * 86400);
    }
    return formatHms(s);
}

uint16_t monthOf(double t) { return static_cast<uint16_t>(decodeDateTime(t).month); }

namespace {
QDate toQDate(const DateParts& p) { return QDate(p.year, p.month, p.day); }
QTime toQTime(const DateParts& p) { return QTime(p.hour, p.minute, p.second, p.msec); }

// The locale's long time format without a time-zone name, which the wall
// display has no use for.
QString longTimeFormat()
{
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    // In a Qt time format 't' stands for the time-zone name; trimmed removes the space it leaves
    // behind at either end.
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}
} // namespace

QString formatDateTime(double dt)
{
    DateParts p = decodeDateTime(dt);
    const QLocale loc = QLocale();
    return loc.toString(toQDate(p), QLocale::ShortFormat) + QLatin1Char(' ') +
           loc.toString(toQTime(p), longTimeFormat());
}

QString formatTime(double dt) { return QLocale().toString(toQTime(decodeDateTime(dt)), longTimeFormat()); }

} // namespace andon
