/*
 * SetDef loads one of three shift plans into def, and its hour table answers every shift query
 * about dtbase. TimeTest sets dtbase and, when the shift or the month differs from the last one
 * seen, raises a flag and saves to data_pkzr.dat; zdysku reads those values back. Start and stop
 * times come from the plan's start hours and shift length, optionally widened by the margin.
 * Mes_shift() gives the one shared instance.
 */
#include "uMES_Shift.h"

#include "uIniFile.h"
#include "uKTXL.h"

#include <stdexcept>

namespace {
constexpr double kMarginDays = 0.00138888948; // 120 s, as the stored constant
const QString kFile = QStringLiteral("data_pkzr.dat");

// Each range is inclusive at both ends; hours no range covers keep 0.
void fillTable(TShiftDef& d, std::initializer_list<std::pair<std::pair<int, int>, uint8_t>> ranges)
{
    for (const auto& r : ranges)
        for (int h = r.first.first; h <= r.first.second; ++h)
            d.ztable[static_cast<size_t>(h)] = r.second;
}

double readStamp(const TIniFile& ini, const QString& key)
{
    // A stamp that names no real date (month 13) reads as 0 like any other
    // malformed value, so start-up always goes on.
    try {
        return Tmytime::decode_date_time(ini.ReadString(QStringLiteral("zr"), key, QString()));
    } catch (const std::exception&) {
        return 0.0;
    }
}
} // namespace

// An unknown plan number returns before the assignment and keeps the current def. In plan 0, hour
// 5 maps to shift 3, the night shift begun at 22.
void TMes_shift::SetDef(uint8_t nr)
{
    TShiftDef d;
    switch (nr) {
    case 0:
        d.hstart = {0, 6, 14, 22};
        d.only2z = false;
        d.ile_zmian = 3;
        d.ile_godzin = 8;
        fillTable(d, {{{0, 5}, 3}, {{6, 13}, 1}, {{14, 21}, 2}, {{22, 23}, 3}});
        break;
    case 1:
        d.hstart = {0, 7, 15, 23};
        d.only2z = false;
        d.ile_zmian = 3;
        d.ile_godzin = 8;
        fillTable(d, {{{0, 6}, 3}, {{7, 14}, 1}, {{15, 22}, 2}, {{23, 24}, 3}});
        break;
    case 2:
        d.hstart = {0, 6, 18, 0};
        d.only2z = true;
        d.ile_zmian = 2;
        d.ile_godzin = 12;
        fillTable(d, {{{0, 5}, 2}, {{6, 17}, 1}, {{18, 24}, 2}});
        break;
    default:
        return;
    }
    def = d;
}

uint8_t TMes_shift::shift_at_dt(double dt) const
{
    int h = HourOf(dt);
    // Plan 2 at 19:30 reads ztable[19], shift 2; an hour outside 0..24 reads the entry for hour 0.
    return def.ztable[static_cast<size_t>(h >= 0 && h <= 24 ? h : 0)];
}

uint8_t TMes_shift::is_shift() const { return shift_at_dt(dtbase); }

uint8_t TMes_shift::is_mc() const { return static_cast<uint8_t>(Tmytime::Mies(dtbase)); }

uint8_t TMes_shift::prev_shift() const
{
    int r = static_cast<int>(is_shift()) - 1;
    if (r == 0)
        return def.only2z ? 2 : 3;
    return static_cast<uint8_t>(r);
}

double TMes_shift::shift_start_dt(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const
{
    const uint16_t last = def.only2z ? 2 : 3;
    if (shift < 1 || shift > last || !IsValidDate(year, month, day))
        return 0.0;
    // Plan 0, shift 2 gives the date plus 14/24 of a day (14:00), or 13:58 with the margin.
    double r = EncodeDate(year, month, day) + def.hstart[shift] / 24.0;
    if (margin)
        r -= kMarginDays;
    return r;
}

double TMes_shift::shift_stop_dt(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const
{
    double start = shift_start_dt(year, month, day, shift, false);
    if (start == 0.0)
        return 0.0;
    // Plan 0, shift 3 starts at 22:00 and ends 8 hours later, at 06:00 of the next day.
    double r = start + def.ile_godzin / 24.0;
    if (margin)
        r += kMarginDays;
    return r;
}

double TMes_shift::day_start_dt(uint16_t year, uint16_t month, uint16_t day) const
{
    return IsValidDate(year, month, day) ? EncodeDate(year, month, day) : 0.0;
}

double TMes_shift::day_stop_dt(uint16_t year, uint16_t month, uint16_t day) const
{
    return IsValidDate(year, month, day) ? EncodeDate(year, month, day) + 1.0000004256 : 0.0;
}

// Shift 3 seen before the first shift's start hour began the day before: plan 0 at 03:00 gives
// 22:00 of the previous day.
double TMes_shift::ShiftStartTime() const
{
    const uint8_t sh = is_shift();
    double r = DateOf(dtbase) + EncodeTime(def.hstart[sh <= 3 ? sh : 0], 0, 0, 0);
    if (HourOf(dtbase) < def.hstart[1] && sh == 3)
        r -= 1.0;
    return r;
}

int32_t TMes_shift::SecFromShiftStart() const
{
    return Tmytime::SekundOdDo(ShiftStartTime(), dtbase);
}

void TMes_shift::TimeTest(double dt)
{
    dtbase = dt;
    // Both checks can save, so a shift and a month change in one call write the file twice; this
    // method sets the flags and never clears them.
    if (is_shift() != old_shift) {
        flag_shift_change = true;
        old_shift = is_shift();
        nadysk();
    }
    const int mc = Tmytime::Mies(dtbase);
    if (mc != old_mc) {
        flag_mc_change = true;
        old_mc = mc;
        nadysk();
    }
}

void TMes_shift::zdysku()
{
    TIniFile ini(AppPath() + kFile);
    change_mc = readStamp(ini, QStringLiteral("chm"));
    change_shift = readStamp(ini, QStringLiteral("chz"));
    // Missing keys read as 0, which no defined plan or month matches, so the first TimeTest after
    // a fresh start reports both changes and saves.
    old_mc = ini.ReadInteger(QStringLiteral("zr"), QStringLiteral("oldmc"), 0);
    old_shift = ini.ReadInteger(QStringLiteral("zr"), QStringLiteral("oldzm"), 0);
}

void TMes_shift::nadysk()
{
    TIniFile ini(AppPath() + kFile);
    const QString sec = QStringLiteral("ZR");
    ini.WriteString(sec, QStringLiteral("chm"), Tmytime::date_time_code(change_mc));
    ini.WriteString(sec, QStringLiteral("chz"), Tmytime::date_time_code(change_shift));
    // A 0 shift is replaced by the current shift in the member as well as in the file.
    if (old_shift == 0)
        old_shift = is_shift();
    ini.WriteInteger(sec, QStringLiteral("oldmc"), old_mc);
    ini.WriteInteger(sec, QStringLiteral("oldzm"), old_shift);
    ini.UpdateFile(); // write errors are not reported
}

TMes_shift& Mes_shift()
{
    // Built on the first call.
    static TMes_shift s;
    return s;
}
