#include "engine/shift_calendar.h"

#include "support/app_folder.h"
#include "support/date_time.h"
#include "support/ini_file.h"

#include <stdexcept>

namespace andon {

namespace {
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
        scheme.twoShifts = false;
        scheme.shiftCount = 3;
        fillTable(scheme, {{{0, 5}, 3}, {{6, 13}, 1}, {{14, 21}, 2}, {{22, 23}, 3}});
        break;
    case 1:
        scheme.twoShifts = false;
        scheme.shiftCount = 3;
        fillTable(scheme, {{{0, 6}, 3}, {{7, 14}, 1}, {{15, 22}, 2}, {{23, 24}, 3}});
        break;
    case 2:
        scheme.twoShifts = true;
        scheme.shiftCount = 2;
        fillTable(scheme, {{{0, 5}, 2}, {{6, 17}, 1}, {{18, 24}, 2}});
        break;
    default: return;
    }
    scheme_ = scheme;
}

uint8_t ShiftCalendar::shiftAt(double time) const
{
    int hour = hourOf(time);
    return scheme_.shiftOfHour[static_cast<size_t>(hour >= 0 && hour <= 24 ? hour : 0)];
}

ShiftWindow ShiftCalendar::windowAt(double time) const
{
    // Whole hours from the start of time's hour, each tested at its middle so
    // that no rounding of a stamp at the hour puts it in its neighbour.
    constexpr double kHour = 1.0 / 24.0;
    const double hourStart = dateOf(time) + hourOf(time) * kHour;
    const uint8_t shift = shiftAt(hourStart + kHour / 2);
    ShiftWindow w{hourStart, hourStart + kHour};
    // Never more than a day, also without a scheme (every hour in shift 0).
    int hours = 1;
    for (; hours < 24 && shiftAt(w.start - kHour / 2) == shift; ++hours)
        w.start -= kHour;
    for (; hours < 24 && shiftAt(w.end + kHour / 2) == shift; ++hours)
        w.end += kHour;
    return w;
}

uint8_t ShiftCalendar::currentShift() const { return shiftAt(now_); }

double ShiftCalendar::shiftStartDate(double time) const
{
    // Back hour by hour to the shift's first; over midnight it began the day before.
    const int hour = hourOf(time);
    const int h = hour >= 0 && hour <= 23 ? hour : 0;
    const uint8_t shift = scheme_.shiftOfHour[static_cast<size_t>(h)];
    if (scheme_.shiftCount == 0)
        return dateOf(time);
    int first = h;
    for (int step = 1; step < 24; ++step) {
        const int before = (h - step + 24) % 24;
        if (scheme_.shiftOfHour[static_cast<size_t>(before)] != shift)
            break;
        first = h - step;
    }
    return dateOf(time) + (first < 0 ? -1.0 : 0.0);
}

uint8_t ShiftCalendar::previousShift() const
{
    int previous = static_cast<int>(currentShift()) - 1;
    if (previous == 0)
        return scheme_.twoShifts ? 2 : 3;
    return static_cast<uint8_t>(previous);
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
