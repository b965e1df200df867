#pragma once
// Time stamps are the stored double: days since 1899-12-30 00:00 local time,
// the fraction being the time of day. Arithmetic, codes and texts on them.
#include <QString>

#include <cstdint>

namespace andon {

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

double encodeDate(int year, int month, int day); // no range check
double encodeTime(int hour, int minute, int second, int msec);
double encodeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0);
bool isValidDate(int year, int month, int day);
bool isValidTime(int hour, int minute, int second, int msec);
DateParts decodeDateTime(double dt);
int secondOf(double dt);
int minuteOf(double dt);
int hourOf(double dt);
uint16_t monthOf(double dt);
double dateOf(double dt); // midnight of the day of dt

// "yyyymmddhhnn", the stamp code of the shift file.
QString stampCode(double dt);
// 0 for a text that is not 12 digits; throws std::invalid_argument for
// twelve digits that are no valid date or time (month 13, hour 24).
double decodeStampCode(const QString& code);

// Whole seconds between two stamps, either order, capped at INT_MAX.
int secondsBetween(double t1, double t2);
// "hh:mm:ss" with hours up to 999.
QString formatHms(int seconds);
// "hh:mm:ss", or "ND hh:mm:ss" above one day; "00:00:00" for 0 and below.
QString formatDuration(int seconds);

// Texts in the locale: the short date and the long time
// ("2025-03-02 12:00:00" style), and the long time alone.
QString formatDateTime(double dt);
QString formatTime(double dt);

} // namespace andon
