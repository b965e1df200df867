#include "shift_calendar.h"

#include "app_folder.h"
#include "date_time.h"
#include "ini_file.h"

#include <stdexcept>

namespace andon {

namespace {
constexpr double kMarginDays = 0.00138888948; // 120 s, as the stored constant

void fillTable(ShiftScheme& d, std::initializer_list<std::pair<std::pair<int, int>, uint8_t>> ranges)
{
    for (const auto& r : ranges)
        for (int h = r.first.first; h <= r.first.second; ++h)
            d.shiftOfHour[static_cast<size_t>(h)] = r.second;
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
    ShiftScheme d;
    switch (number) {
    case 0:
        d.startHour = {0, 6, 14, 22};
        d.twoShifts = false;
        d.shiftCount = 3;
        d.shiftHours = 8;
        fillTable(d, {{{0, 5}, 3}, {{6, 13}, 1}, {{14, 21}, 2}, {{22, 23}, 3}});
        break;
    case 1:
        d.startHour = {0, 7, 15, 23};
        d.twoShifts = false;
        d.shiftCount = 3;
        d.shiftHours = 8;
        fillTable(d, {{{0, 6}, 3}, {{7, 14}, 1}, {{15, 22}, 2}, {{23, 24}, 3}});
        break;
    case 2:
        d.startHour = {0, 6, 18, 0};
        d.twoShifts = true;
        d.shiftCount = 2;
        d.shiftHours = 12;
        fillTable(d, {{{0, 5}, 2}, {{6, 17}, 1}, {{18, 24}, 2}});
        break;
    default:
        return;
    }
    scheme_ = d;
}

uint8_t ShiftCalendar::shiftAt(double dt) const
{
    int h = hourOf(dt);
    return scheme_.shiftOfHour[static_cast<size_t>(h >= 0 && h <= 24 ? h : 0)];
}

uint8_t ShiftCalendar::currentShift() const { return shiftAt(now_); }

uint8_t ShiftCalendar::currentMonth() const { return static_cast<uint8_t>(monthOf(now_)); }

uint8_t ShiftCalendar::previousShift() const
{
    int r = static_cast<int>(currentShift()) - 1;
    if (r == 0)
        return scheme_.twoShifts ? 2 : 3;
    return static_cast<uint8_t>(r);
}

double ShiftCalendar::shiftStart(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const
{
    const uint16_t last = scheme_.twoShifts ? 2 : 3;
    if (shift < 1 || shift > last || !isValidDate(year, month, day))
        return 0.0;
    double r = encodeDate(year, month, day) + scheme_.startHour[shift] / 24.0;
    if (margin)
        r -= kMarginDays;
    return r;
}

double ShiftCalendar::shiftStop(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const
{
    double start = shiftStart(year, month, day, shift, false);
    if (start == 0.0)
        return 0.0;
    double r = start + scheme_.shiftHours / 24.0;
    if (margin)
        r += kMarginDays;
    return r;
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
    const uint8_t sh = currentShift();
    double r = dateOf(now_) + encodeTime(scheme_.startHour[sh <= 3 ? sh : 0], 0, 0, 0);
    // The day's last shift runs past midnight: before the first shift starts
    // it began the day before (shift 3, or 2 in the two-shift scheme).
    const uint8_t last = scheme_.twoShifts ? 2 : 3;
    if (hourOf(now_) < scheme_.startHour[1] && sh == last)
        r -= 1.0;
    return r;
}

int32_t ShiftCalendar::secondsSinceShiftStart() const
{
    return secondsBetween(currentShiftStart(), now_);
}

void ShiftCalendar::checkTime(double dt)
{
    now_ = dt;
    if (currentShift() != lastShift) {
        shiftChanged = true;
        lastShift = currentShift();
        saveShiftFile();
    }
    const int mc = monthOf(now_);
    if (mc != lastMonth) {
        monthChanged = true;
        lastMonth = mc;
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
    const QString sec = QStringLiteral("ZR");
    ini.writeString(sec, QStringLiteral("chm"), stampCode(monthChangeStamp));
    ini.writeString(sec, QStringLiteral("chz"), stampCode(shiftChangeStamp));
    if (lastShift == 0)
        lastShift = currentShift();
    ini.writeInteger(sec, QStringLiteral("oldmc"), lastMonth);
    ini.writeInteger(sec, QStringLiteral("oldzm"), lastShift);
    ini.save(); // write errors are not reported
}

} // namespace andon
