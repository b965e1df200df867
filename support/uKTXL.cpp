/*
 * Program-wide helpers built around the stored time stamp: a double counting days from the day
 * kEpochOffset names, with the time of day as its fraction. Dates convert through integer day
 * counts and times through whole milliseconds, so encoding and decoding agree to the millisecond.
 * The file also finds the program's folder, which SetAppPath can override under a mutex. It
 * formats numbers through pictures, turns second counts into clock texts and builds locale texts
 * from decoded parts.
 */
#include "uKTXL.h"

#include <QCoreApplication>
#include <QDir>
#include <QDate>
#include <QLocale>
#include <QTime>

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {
constexpr long long kMsPerDay = 86400000LL;

// Guards only the override string; AppPath leaves the lock before it asks Qt for the folder.
std::mutex g_pathMutex;
QString g_appPathOverride;

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counting years from March puts February last, so leap days never shift month offsets:
    // January and February count as months 10 and 11 of the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from March: month 3 gives (153·0 + 2) / 5 = 0 and month 4 gives (153 + 2) /
    // 5 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d)
{
    // The inverse of daysFromCivil: the same shift, 400-year era and March-based day of year,
    // worked backwards.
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

// Day count of the serial epoch, worked out once at start-up; EncodeDate subtracts it and
// DecodeDateTime adds it back.
const long long kEpochOffset = daysFromCivil(1899, 12, 30);

long long toMs(double dt)
{
    // Rounding to the nearest millisecond absorbs binary error, so 1/86400 of a day, not exact as
    // a double, still decodes as one whole second.
    return std::llround(dt * static_cast<double>(kMsPerDay));
}

QString twoDigits(long long v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}
} // namespace

QString AppPath()
{
    {
        std::lock_guard lk(g_pathMutex);
        // An override set by SetAppPath wins; otherwise the folder is worked out anew on each
        // call.
        if (!g_appPathOverride.isEmpty())
            return g_appPathOverride;
    }
    // Without a QCoreApplication the working folder is used; either way the result is absolute, in
    // native separators and ends with one.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QDir::currentPath();
    return QDir::toNativeSeparators(QDir(dir).absolutePath() + QLatin1Char('/'));
}

QString AppSubFolder(const QString& name)
{
    return AppPath() + name + QDir::separator();
}

void SetAppPath(const QString& folder)
{
    std::lock_guard lk(g_pathMutex);
    // An empty folder removes the override, so AppPath goes back to the program's folder.
    if (folder.isEmpty()) {
        g_appPathOverride.clear();
        return;
    }
    QString f = QDir::toNativeSeparators(QDir(folder).absolutePath());
    if (!f.endsWith(QDir::separator()))
        f += QDir::separator();
    g_appPathOverride = f;
}

// ---- date-time -------------------------------------------------------------

bool IsValidDate(int year, int month, int day)
{
    // Years run 1 to 9999 only; day 0 and months outside 1..12 fail before the table is read.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = dim[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

bool IsValidTime(int hour, int minute, int second, int msec)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60
        && msec >= 0 && msec < 1000;
}

double EncodeDate(int year, int month, int day)
{
    // The parts are not checked here; decode_date_time checks them with IsValidDate before
    // calling.
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))
                               - kEpochOffset);
}

double EncodeTime(int hour, int minute, int second, int msec)
{
    // Worked in milliseconds as long long: 12:00:00.000 is 43200000 ms, which over kMsPerDay gives
    // 0.5.
    long long ms = ((hour * 60LL + minute) * 60LL + second) * 1000LL + msec;
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

double EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

TDateParts DecodeDateTime(double dt)
{
    TDateParts p;
    long long ms = toMs(dt);
    // Floor division, so a stamp just before the epoch falls on the day before it: -1 ms gives
    // days = -1 and rest = 86399999, read as 23:59:59.999.
    long long days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    long long rest = ms - days * kMsPerDay;
    civilFromDays(days + kEpochOffset, p.year, p.month, p.day);
    // rest lies in 0..kMsPerDay-1, so the hour is always 0 to 23.
    p.hour = static_cast<int>(rest / 3600000);
    p.minute = static_cast<int>(rest / 60000 % 60);
    p.second = static_cast<int>(rest / 1000 % 60);
    p.msec = static_cast<int>(rest % 1000);
    return p;
}

int SecondOf(double dt) { return DecodeDateTime(dt).second; }
int MinuteOf(double dt) { return DecodeDateTime(dt).minute; }
int HourOf(double dt) { return DecodeDateTime(dt).hour; }

double DateOf(double dt)
{
    // Decoding and re-encoding drops the time by floor, so -0.25 gives -1.0, the day before, where
    // truncation would give 0.
    TDateParts p = DecodeDateTime(dt);
    return EncodeDate(p.year, p.month, p.day);
}

// ---- texts -----------------------------------------------------------------

QString TmyStr::BezSpacjiZLewej(const QString& InputString)
{
    // Same as trimLeadingSpaces: only ' ' is removed.
    qsizetype i = 0;
    while (i < InputString.size() && InputString.at(i) == QLatin1Char(' '))
        ++i;
    return InputString.mid(i);
}

QChar TmyStr::SystemDecimalSeparator()
{
    // Unlike systemDecimalSeparator, this reads the system locale, not the default one that
    // useBoardLocale sets.
    QString s = QLocale::system().decimalPoint();
    return s.isEmpty() ? QLatin1Char('.') : s.at(0);
}

namespace {
// Decimal digits of |value| rounded half away from zero to `decimals` places,
// taken from the shortest text that reads back as the same double, so 12.345
// rounds to 12.35 as a person expects.
void decimalDigits(double value, int decimals, std::string& intPart, std::string& fracPart)
{
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
    std::string s(buf, res.ptr);
    auto dot = s.find('.');
    std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
    std::string fp = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    // 2.675 is "2.675" in shortest form, so at two decimals its '5' rounds it up to 2.68.
    bool roundUp = static_cast<int>(fp.size()) > decimals && fp[static_cast<size_t>(decimals)] >= '5';
    fp.resize(static_cast<size_t>(decimals), '0');
    if (roundUp) {
        std::string all = ip + fp;
        int i = static_cast<int>(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[static_cast<size_t>(i)] == '9') {
                all[static_cast<size_t>(i)] = '0';
            } else {
                ++all[static_cast<size_t>(i)];
                break;
            }
        }
        // A carry out of every digit needs a new leading '1': 99.96 at one decimal turns "999"
        // into "000", then "1000", split as "100" and "0".
        if (i < 0)
            all.insert(all.begin(), '1');
        ip = all.substr(0, all.size() - static_cast<size_t>(decimals));
        fp = all.substr(all.size() - static_cast<size_t>(decimals));
    }
    size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? std::string() : ip.substr(nz);
    intPart = ip;
    fracPart = fp;
}

bool isPlaceholder(QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('#'); }
} // namespace

// Same picture rules as formatPicture. "0.0%" with 12.345 has minInt 1 and one required decimal;
// the digits are "12" and "3", and the '%' is copied, giving "12.3%" with '.' as separator.
QString TmyStr::FormatFloat(const QString& aFormat, double aValue, QChar decimalSeparator)
{
    if (decimalSeparator.isNull())
        decimalSeparator = SystemDecimalSeparator();
    if (!std::isfinite(aValue))
        return QString::number(aValue);

    const qsizetype point = aFormat.indexOf(QLatin1Char('.'));
    const qsizetype intEnd = point < 0 ? aFormat.size() : point;

    int intPlaces = 0, minInt = 0;
    bool seenZero = false;
    for (qsizetype i = 0; i < intEnd; ++i) {
        QChar c = aFormat.at(i);
        if (!isPlaceholder(c))
            continue;
        ++intPlaces;
        if (c == QLatin1Char('0'))
            seenZero = true;
        if (seenZero)
            ++minInt;
    }
    int maxDec = 0, minDec = 0;
    if (point >= 0) {
        int pos = 0;
        for (qsizetype i = point + 1; i < aFormat.size(); ++i) {
            QChar c = aFormat.at(i);
            if (!isPlaceholder(c))
                continue;
            ++pos;
            ++maxDec;
            if (c == QLatin1Char('0'))
                minDec = pos;
        }
    }

    std::string ip, fp;
    decimalDigits(aValue, maxDec, ip, fp);
    // Optional decimals drop their trailing zeros.
    while (static_cast<int>(fp.size()) > minDec && !fp.empty() && fp.back() == '0')
        fp.pop_back();
    const bool negative = aValue < 0 && (!ip.empty() || fp.find_first_not_of('0') != std::string::npos);
    const int nDigits = static_cast<int>(ip.size());

    QString out;
    bool signDone = !negative;
    auto putDigit = [&](char d) {
        if (!signDone) {
            out += QLatin1Char('-');
            signDone = true;
        }
        out += QLatin1Char(d);
    };

    // Integer part: placeholder k (counted from the decimal point, 1-based)
    // shows digit k of the number; the leftmost one takes all extra digits.
    int placeFromRight = intPlaces;
    bool first = true;
    for (qsizetype i = 0; i < intEnd; ++i) {
        QChar c = aFormat.at(i);
        if (c == QLatin1Char(',')) {
            continue;
        }
        if (!isPlaceholder(c)) {
            out += c;
            continue;
        }
        // "# ##0/h" with 56: places 4 and 3 print nothing, the space is copied, places 2 and 1
        // give "56", then "/h" follows, giving " 56/h".
        int k = placeFromRight--;
        if (first) {
            first = false;
            for (int extra = nDigits; extra > k; --extra)
                putDigit(ip[static_cast<size_t>(nDigits - extra)]);
        }
        if (k <= nDigits)
            putDigit(ip[static_cast<size_t>(nDigits - k)]);
        else if (k <= minInt)
            putDigit('0');
    }
    if (intPlaces == 0 && nDigits > 0) {
        for (char d : ip)
            putDigit(d);
    }

    if (point >= 0) {
        if (!fp.empty())
            out += decimalSeparator;
        int pos = 0;
        for (qsizetype i = point + 1; i < aFormat.size(); ++i) {
            QChar c = aFormat.at(i);
            if (c == QLatin1Char('.') || c == QLatin1Char(','))
                continue;
            if (!isPlaceholder(c)) {
                out += c;
                continue;
            }
            if (pos < static_cast<int>(fp.size()))
                putDigit(fp[static_cast<size_t>(pos)]);
            ++pos;
        }
    }
    if (!signDone)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString TmyStr::MyFormatFloat(const QString& aFormat, double aValue, QChar decimalSeparator)
{
    // Drops the spaces a picture leaves before the number: " 56/h" becomes "56/h".
    return BezSpacjiZLewej(FormatFloat(aFormat, aValue, decimalSeparator));
}

// ---- times -----------------------------------------------------------------

QString Tmytime::date_time_code(double dt)
{
    // Twelve digits: the year padded to four, then month, day, hour and minute in two each.
    // Seconds are dropped, and decode_date_time reads the same layout back.
    TDateParts p = DecodeDateTime(dt);
    return QString::number(p.year).rightJustified(4, QLatin1Char('0')) + twoDigits(p.month)
        + twoDigits(p.day) + twoDigits(p.hour) + twoDigits(p.minute);
}

double Tmytime::decode_date_time(const QString& sx)
{
    // A wrong length or any non-digit gives 0.0 without throwing. Only twelve digits that form no
    // valid date or time throw, e.g. twelve zeros, whose year 0 fails IsValidDate.
    if (sx.size() != 12)
        return 0.0;
    for (QChar c : sx)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0.0;
    const int y = sx.mid(0, 4).toInt();
    const int mo = sx.mid(4, 2).toInt();
    const int d = sx.mid(6, 2).toInt();
    const int h = sx.mid(8, 2).toInt();
    const int mi = sx.mid(10, 2).toInt();
    if (!IsValidDate(y, mo, d) || !IsValidTime(h, mi, 0, 0))
        throw std::invalid_argument("not a valid date or time: " + sx.toStdString());
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, 0, 0);
}

int Tmytime::SekundOdDo(double t1, double t2)
{
    // Absolute difference, truncated to whole seconds: stamps 1.5 s apart give 1; a difference
    // beyond int range gives INT_MAX.
    long long diff = toMs(t1) - toMs(t2);
    if (diff < 0)
        diff = -diff;
    long long s = diff / 1000;
    return s > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(s);
}

QString Tmytime::SecToGMS(int s)
{
    // 3725 gives 1 hour with 125 s left, so 2 minutes and 5 seconds: "01:02:05". twoDigits pads
    // but never cuts, so 100 hours show as "100", and hours stop at 999.
    long long hours = s / 3600;
    long long rest = s - 3600LL * hours;
    long long minutes = rest / 60;
    long long seconds = rest - 60 * minutes;
    if (hours > 999)
        hours = 999;
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

QString Tmytime::SecTcDGM(int s)
{
    if (s <= 0)
        return QStringLiteral("00:00:00");
    // A day prefix appears only above 86400: exactly 86400 gives "24:00:00", while 90061 gives 1
    // day and 3661 s, "1D 01:01:01".
    if (s > 86400) {
        int days = s / 86400;
        return QString::number(days) + QStringLiteral("D ") + SecToGMS(s - days * 86400);
    }
    return SecToGMS(s);
}

uint16_t Tmytime::Mies(double t) { return static_cast<uint16_t>(DecodeDateTime(t).month); }

float TMyMath::procent(int64_t calosc, int64_t czesc)
{
    // Either count at 0 gives 0 before any division; calosc 40 and czesc 10 give 1000 / 40 = 25.
    if (calosc == 0 || czesc == 0)
        return 0.0f;
    // The product cannot overflow for the 32-bit counters that reach here;
    // guard anyway so a damaged record gives 0, not undefined behaviour.
    if (czesc > std::numeric_limits<int64_t>::max() / 100 || czesc < std::numeric_limits<int64_t>::min() / 100)
        return 0.0f;
    return static_cast<float>(static_cast<double>(czesc * 100) / static_cast<double>(calosc));
}

namespace {
QDate toQDate(const TDateParts& p) { return QDate(p.year, p.month, p.day); }
QTime toQTime(const TDateParts& p) { return QTime(p.hour, p.minute, p.second, p.msec); }

// The locale's long time format without a time-zone name, which the wall
// display has no use for.
QString longTimeFormat()
{
    // Qt's time format marks the zone with 't'; after removing it, trimming clears any space left
    // at either end.
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}
} // namespace

QString DateTimeToStr(double dt)
{
    TDateParts p = DecodeDateTime(dt);
    const QLocale loc = QLocale::system();
    // Short date and the zone-free long time, both in the system locale, joined by one space.
    return loc.toString(toQDate(p), QLocale::ShortFormat) + QLatin1Char(' ')
        + loc.toString(toQTime(p), longTimeFormat());
}

QString TimeToStr(double dt)
{
    return QLocale::system().toString(toQTime(DecodeDateTime(dt)), longTimeFormat());
}
