/*
 * Renders a double through a number picture and computes percentages. formatPicture scans the
 * picture for its integer placeholders, counting how many from the first '0' on must always print.
 * It also scans the decimal placeholders, noting up to which one they are required. It then takes
 * rounded digit strings from decimalDigits and lays them into the picture, copying every other
 * character as it stands.
 */
#include "support/number_format.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace andon {

// ---- texts -----------------------------------------------------------------

QString trimLeadingSpaces(const QString& text)
{
    qsizetype i = 0;
    // Only the space character counts; a tab or other blank stays.
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    return text.mid(i);
}

QChar systemDecimalSeparator()
{
    // Reads the default locale, which useBoardLocale may have set, rather than the system's; an
    // empty decimal point falls back to '.'.
    QString s = QLocale().decimalPoint();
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
    // Half up on the magnitude: for 12.345 and two decimals, fp is "345" and its third digit '5'
    // sets roundUp.
    bool roundUp = static_cast<int>(fp.size()) > decimals && fp[static_cast<size_t>(decimals)] >= '5';
    fp.resize(static_cast<size_t>(decimals), '0');
    if (roundUp) {
        // The carry runs across both parts as one digit string: "1234" becomes "1235", giving
        // 12.35. For 9.995, "999" turns to "000" and i ends below 0, so a leading '1' makes
        // "1000", split as "10" and "00".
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
        if (i < 0)
            all.insert(all.begin(), '1');
        ip = all.substr(0, all.size() - static_cast<size_t>(decimals));
        fp = all.substr(all.size() - static_cast<size_t>(decimals));
    }
    // Leading zeros go, so a value below 1 has an empty integer part and the picture alone decides
    // whether a '0' shows.
    size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? std::string() : ip.substr(nz);
    intPart = ip;
    fracPart = fp;
}

bool isPlaceholder(QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('#'); }
} // namespace

QString formatPicture(const QString& picture, double value, QChar decimalSeparator)
{
    if (decimalSeparator.isNull())
        decimalSeparator = systemDecimalSeparator();
    if (!std::isfinite(value))
        return QString::number(value);

    const qsizetype point = picture.indexOf(QLatin1Char('.'));
    const qsizetype intEnd = point < 0 ? picture.size() : point;

    // minInt counts placeholders from the first '0' to the point: "# ### ##0" has seven places
    // with one required, so zero prints as a lone '0' after the copied spaces.
    int intPlaces = 0, minInt = 0;
    bool seenZero = false;
    for (qsizetype i = 0; i < intEnd; ++i) {
        QChar c = picture.at(i);
        if (!isPlaceholder(c))
            continue;
        ++intPlaces;
        if (c == QLatin1Char('0'))
            seenZero = true;
        if (seenZero)
            ++minInt;
    }
    int maxDec = 0, minDec = 0;
    // minDec is the position of the last '0' after the point, so "0.0#" keeps one decimal always
    // and a second only when it is not zero: 1.5 gives "1.5", 1.25 gives "1.25".
    if (point >= 0) {
        int pos = 0;
        for (qsizetype i = point + 1; i < picture.size(); ++i) {
            QChar c = picture.at(i);
            if (!isPlaceholder(c))
                continue;
            ++pos;
            ++maxDec;
            if (c == QLatin1Char('0'))
                minDec = pos;
        }
    }

    std::string ip, fp;
    decimalDigits(value, maxDec, ip, fp);
    // Optional decimals drop their trailing zeros.
    while (static_cast<int>(fp.size()) > minDec && !fp.empty() && fp.back() == '0')
        fp.pop_back();
    // A value that rounds to all zeros loses its sign, so -0.001 with "0.00" prints "0.00", not
    // "-0.00".
    const bool negative = value < 0 && (!ip.empty() || fp.find_first_not_of('0') != std::string::npos);
    const int nDigits = static_cast<int>(ip.size());

    QString out;
    bool signDone = !negative;
    // The minus sign goes just before the first digit written, so literal text and spaces on its
    // left stay outside it.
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
        QChar c = picture.at(i);
        if (c == QLatin1Char(',')) {
            continue;
        }
        if (!isPlaceholder(c)) {
            out += c;
            continue;
        }
        // Worked through "# ### ##0" with 1234: places 7 to 5 print nothing, place 4 shows '1',
        // places 3 to 1 show "234", and with the copied spaces the result is " 1 234".
        int k = placeFromRight--;
        if (first) {
            first = false;
            // Digits beyond the picture's places all go before the leftmost placeholder: "0" with
            // 1234 writes "123" here, then '4'.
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
        // The separator appears only when decimals remain, so "0.##" with 3 gives "3".
        if (!fp.empty())
            out += decimalSeparator;
        int pos = 0;
        for (qsizetype i = point + 1; i < picture.size(); ++i) {
            QChar c = picture.at(i);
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

QString formatPictureTrimmed(const QString& picture, double value, QChar decimalSeparator)
{
    return trimLeadingSpaces(formatPicture(picture, value, decimalSeparator));
}

float percentOf(int64_t whole, int64_t part)
{
    // Either count at zero gives 0 before any division, which also keeps a zero whole from being a
    // divisor.
    if (whole == 0 || part == 0)
        return 0.0f;
    // The product cannot overflow for the 32-bit counters that reach here;
    // guard anyway so a damaged record gives 0, not undefined behaviour.
    if (part > std::numeric_limits<int64_t>::max() / 100 || part < std::numeric_limits<int64_t>::min() / 100)
        return 0.0f;
    // Worked in double and narrowed at the end: whole 200 and part 50 give 5000 / 200 = 25.
    return static_cast<float>(static_cast<double>(part * 100) / static_cast<double>(whole));
}

} // namespace andon
