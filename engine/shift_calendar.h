#pragma once
// Maps a time of day to a working shift, detects shift and month changes, and
// keeps the last shift and month across restarts in "data_pkzr.dat".
#include <QString>

#include <array>
#include <cstdint>

namespace andon {

inline const QString kShiftFile = QStringLiteral("data_pkzr.dat");

// The wall-clock bounds of one shift, as stamps (days since 1899-12-30).
struct ShiftWindow {
    double start = 0.0;
    double end = 0.0;
};

struct ShiftScheme {
    bool twoShifts = false;
    uint8_t shiftCount = 0;
    std::array<uint8_t, 25> shiftOfHour{}; // hour 0..23 -> shift
};

class ShiftCalendar {
public:
    // 0: 6-14-22, 1: 7-15-23, 2: two shifts 6-18; other numbers change nothing.
    void setScheme(int number);
    const ShiftScheme& scheme() const { return scheme_; }

    uint8_t shiftAt(double time) const;
    // The shift `time` falls in, from its first hour to the end of its last.
    ShiftWindow windowAt(double time) const;
    uint8_t currentShift() const; // at the last checked time
    // Midnight of the day the shift in force at `time` began.
    double shiftStartDate(double time) const;
    uint8_t previousShift() const; // the one before the current shift

    // Moves to `time`; raises shiftChanged / monthChanged (the caller clears them)
    // and writes the shift file at each change.
    void checkTime(double time);
    void loadShiftFile();
    void saveShiftFile();

    bool shiftChanged = false;
    bool monthChanged = false;
    int32_t lastShift = 0;
    int32_t lastMonth = 0;
    double shiftChangeStamp = 0.0;
    double monthChangeStamp = 0.0;

private:
    double now_ = 0.0;
    ShiftScheme scheme_;
};

} // namespace andon
