#pragma once
// Maps a time of day to a working shift, detects shift and month changes, and
// keeps the last shift and month across restarts in "data_pkzr.dat".
#include <array>
#include <cstdint>

struct TShiftDef {
    std::array<int32_t, 4> hstart{}; // hstart[1..3]
    bool only2z = false;
    uint8_t ile_zmian = 0;
    uint8_t ile_godzin = 0;
    std::array<uint8_t, 25> ztable{}; // hour 0..23 -> shift
};

class TMes_shift {
public:
    double dtbase = 0.0;
    TShiftDef def;
    bool flag_shift_change = false;
    bool flag_mc_change = false;
    int32_t old_shift = 0;
    int32_t old_mc = 0;
    double change_shift = 0.0;
    double change_mc = 0.0;

    void SetDef(uint8_t nr);
    uint8_t shift_at_dt(double dt) const;
    uint8_t is_shift() const;
    uint8_t is_mc() const;
    uint8_t prev_shift() const;
    double shift_start_dt(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const;
    double shift_stop_dt(uint16_t year, uint16_t month, uint16_t day, uint16_t shift, bool margin) const;
    double day_start_dt(uint16_t year, uint16_t month, uint16_t day) const;
    double day_stop_dt(uint16_t year, uint16_t month, uint16_t day) const;
    int32_t SecFromShiftStart() const;
    double ShiftStartTime() const;
    double prev_dt_start() const { return 0.0; }
    double prev_dt_stop() const { return 0.0; }
    void TimeTest(double dt);
    void zdysku();
    void nadysk();
};

TMes_shift& Mes_shift();
