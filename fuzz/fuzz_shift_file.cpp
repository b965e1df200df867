// data_pkzr.dat with any bytes, under each of the calendar's shift schemes.
// Loading never throws; the stamps it gives are 0 or real dates; moving the
// calendar over a shift change, a month change and the loaded stamps keeps
// the shift and the previous shift in range; and what the calendar writes
// into the file reads back the same, whatever else the file holds.
#include "fuzz/fuzz_support.h"

#include "support/date_time.h"
#include "engine/shift_calendar.h"

namespace {
using namespace andon;

void checkAt(const ShiftCalendar& cal, double t)
{
    const ShiftScheme& d = cal.scheme();
    const uint8_t shift = cal.currentShift();
    FUZZ_CHECK(shift >= 1 && shift <= d.shiftCount);
    const uint8_t previous = cal.previousShift();
    FUZZ_CHECK(previous >= 1 && previous <= d.shiftCount && previous != shift);
    FUZZ_CHECK(cal.lastShift == shift);
    FUZZ_CHECK(cal.lastMonth == monthOf(t));
}

bool stampSafe(double t) { return t == 0.0 || (t >= encodeDate(1, 1, 1) && t < encodeDate(9999, 12, 31) + 1.0); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const double times[] = {
        encodeDateTime(2024, 3, 4, 13, 59, 59),  encodeDateTime(2024, 3, 4, 14, 0, 1),
        encodeDateTime(2024, 3, 31, 23, 59, 59), encodeDateTime(2024, 4, 1, 0, 0, 1),
        encodeDateTime(2024, 4, 1, 6, 30, 0),
    };
    for (int scheme = 0; scheme <= 2; ++scheme) {
        fuzz::writeFile(kShiftFile, data, size);
        ShiftCalendar cal;
        cal.setScheme(scheme);
        cal.loadShiftFile();
        const double monthStamp = cal.monthChangeStamp;
        const double shiftStamp = cal.shiftChangeStamp;
        FUZZ_CHECK(stampSafe(monthStamp));
        FUZZ_CHECK(stampSafe(shiftStamp));
        for (double t : times) {
            cal.checkTime(t);
            checkAt(cal, t);
        }
        for (double t : {monthStamp, shiftStamp}) {
            if (t != 0.0) {
                cal.checkTime(t);
                checkAt(cal, t);
            }
        }
        // Written at each change, amid whatever lines the file had.
        ShiftCalendar again;
        again.setScheme(scheme);
        again.loadShiftFile();
        FUZZ_CHECK(again.lastShift == cal.lastShift);
        FUZZ_CHECK(again.lastMonth == cal.lastMonth);
        FUZZ_CHECK(stampCode(again.monthChangeStamp) == stampCode(cal.monthChangeStamp));
        FUZZ_CHECK(stampCode(again.shiftChangeStamp) == stampCode(cal.shiftChangeStamp));
    }
    return 0;
}
