#include "engine/shift_calendar.h"

#include "support/app_folder.h"
#include "support/date_time.h"
#include "support/ini_file.h"

#include <stdexcept>

namespace andon {

namespace {
constexpr double kMarginDays = 0.00138888948; // 120 s, as the stored constant

void fillTable(ShiftScheme& scheme, std::initializer_list<std::pair<std::pair<int, int>, uint8_t>> ranges)
{
    for (const auto& range : ranges)
        for (int hour = range.first.first; hour <= range.first.second; ++hour)
            scheme.shiftOfHour[static_cast<size_t>(hour)] = range.second;
}

double readStamp(const IniFile& ini, const QString& key)
{
    // A stamp that names no real date (month 13) reads as 0 like any other
    // malformed value, so start-up always goes on.
    try {
        return decodeStampCode(ini.readString(QStringLiteral("zr"), key, QString()));
    } catch (const std::exception&) {
        return 0.0;
    }
}
} // namespace

void ShiftCalendar::setScheme(int number)
{
    ShiftScheme scheme;
    switch (number) {
    case 0:
        scheme.startHour = {0, 6, 14, 22};
        scheme.twoShifts = false;
        scheme.shiftCount = 3;
        scheme.shiftHours = 8;
        fillTable(scheme, {{{0, 5}, 3}, {{6, 13}, 1}, {{14, 21}, 2}, {{22, 23}, 3}});
        break;
    case 1:
        scheme.startHour = {0, 7, 15, 23};
        scheme.twoShifts = false;
        scheme.shiftCount = 3;
        scheme.shiftHours = 8;
        fillTable(scheme, {{{0, 6}, 3}, {{7, 14}, 1}, {{15, 22}, 2}, {{23, 24}, 3}});
        break;
    case 2:
        scheme.startHour = {0, 6, 18, 0};
        scheme.twoShifts = true;
        scheme.shiftCount = 2;
        scheme.shiftHours = 12;
        fillTable(scheme, {{{0, 5}, 2}, {{6, 17}, 1}, {{18, 24}, 2}});
        break;
    default:
        return;
    }
    scheme_ = scheme;
}

uint8_t ShiftCalendar::shiftAt(double time) const
{
    int hour = hourOf(time);
    return scheme_.shiftOfHour[static_cast<size_t>(hour >= 0 && hour <= 24 ? hour : 0)];
}

uint8_t ShiftCalendar::currentShift() const { return shiftAt(now_); }

uint8_t ShiftCalendar::currentMonth() const { return static_cast<uint8_t>(monthOf(now_)); }

uint8_t ShiftCalendar::previousShift() const
{
    int previous = static_cast<int>(currentShift()) - 1;
    if (previous == 0)
        return scheme_.twoShifts ? 2 : 3;
    return static_cast<uint8_t>(previous);
}

double ShiftCalendar::shiftStart(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const
{
    const uint16_t last = scheme_.twoShifts ? 2 : 3;
    if (shift < 1 || shift > last || !isValidDate(year, month, day))
        return 0.0;
    double start = encodeDate(year, month, day) + scheme_.startHour[shift] / 24.0;
    if (margin)
        start -= kMarginDays;
    return start;
}

double ShiftCalendar::shiftStop(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const
{
    double start = shiftStart(year, month, day, shift, false);
    if (start == 0.0)
        return 0.0;
    double stop = start + scheme_.shiftHours / 24.0;
    if (margin)
        stop += kMarginDays;
    return stop;
}

double ShiftCalendar::dayStart(uint16_t year, uint16_t month, uint16_t day) const
{
    return isValidDate(year, month, day) ? encodeDate(year, month, day) : 0.0;
}

double ShiftCalendar::dayStop(uint16_t year, uint16_t month, uint16_t day) const
{
    return isValidDate(year, month, day) ? encodeDate(year, month, day) + 1.0000004256 : 0.0;
}

double ShiftCalendar::currentShiftStart() const
{
    const uint8_t shift = currentShift();
    double start = dateOf(now_) + encodeTime(scheme_.startHour[shift <= 3 ? shift : 0], 0, 0, 0);
    // The day's last shift runs past midnight: before the first shift starts
    // it began the day before (shift 3, or 2 in the two-shift scheme).
    const uint8_t last = scheme_.twoShifts ? 2 : 3;
    if (hourOf(now_) < scheme_.startHour[1] && shift == last)
        start -= 1.0;
    return start;
}

int32_t ShiftCalendar::secondsSinceShiftStart() const
{
    return secondsBetween(currentShiftStart(), now_);
}

void ShiftCalendar::checkTime(double time)
{
    now_ = time;
    if (currentShift() != lastShift) {
        shiftChanged = true;
        lastShift = currentShift();
        saveShiftFile();
    }
    const int month = monthOf(now_);
    if (month != lastMonth) {
        monthChanged = true;
        lastMonth = month;
        saveShiftFile();
    }
}

void ShiftCalendar::loadShiftFile()
{
    IniFile ini(appFolder() + kShiftFile);
    monthChangeStamp = readStamp(ini, QStringLiteral("chm"));
    shiftChangeStamp = readStamp(ini, QStringLiteral("chz"));
    lastMonth = ini.readInteger(QStringLiteral("zr"), QStringLiteral("oldmc"), 0);
    lastShift = ini.readInteger(QStringLiteral("zr"), QStringLiteral("oldzm"), 0);
}

void ShiftCalendar::saveShiftFile()
{
    IniFile ini(appFolder() + kShiftFile);
    const QString section = QStringLiteral("ZR");
    ini.writeString(section, QStringLiteral("chm"), stampCode(monthChangeStamp));
    ini.writeString(section, QStringLiteral("chz"), stampCode(shiftChangeStamp));
    if (lastShift == 0)
        lastShift = currentShift();
    ini.writeInteger(section, QStringLiteral("oldmc"), lastMonth);
    ini.writeInteger(section, QStringLiteral("oldzm"), lastShift);
    ini.save(); // write errors are not reported
}

} // namespace andon
