#pragma once
// Shared small routines: file locations, date-time arithmetic on the stored
// double, time texts, number pictures and percentages.
#include <QString>
#include <cstdint>

// Folder of the running program, with a trailing separator. Every file the
// board keeps lies there. Tests redirect it with SetAppPath.
QString AppPath();
QString AppSubFolder(const QString& name);
void SetAppPath(const QString& folder); // empty restores the program's folder

// Date-time values: days since 1899-12-30 00:00 local time.
struct TDateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};
double EncodeDate(int year, int month, int day);                 // no range check
double EncodeTime(int hour, int minute, int second, int msec);
double EncodeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);
TDateParts DecodeDateTime(double dt);
int SecondOf(double dt);
int MinuteOf(double dt);
int HourOf(double dt);
double DateOf(double dt); // midnight of the day of dt

class TmyStr {
public:
    // Picture formatting ("# ### ##0", "0.00 sec.", "0.0%", "# ##0/h").
    // decimalSeparator 0 takes the system locale's separator.
    static QString FormatFloat(const QString& aFormat, double aValue, QChar decimalSeparator = QChar());
    static QString MyFormatFloat(const QString& aFormat, double aValue, QChar decimalSeparator = QChar());
    static QString BezSpacjiZLewej(const QString& InputString);
    static QChar SystemDecimalSeparator();
};

class Tmytime {
public:
    static QString date_time_code(double dt);
    // 0 for a text that is not 12 digits; throws std::invalid_argument for
    // twelve digits that are no valid date or time (month 13, hour 24).
    static double decode_date_time(const QString& sx);
    static int SekundOdDo(double t1, double t2);
    static QString SecToGMS(int s);
    static QString SecTcDGM(int s);
    static uint16_t Mies(double t);
};

class TMyMath {
public:
    static float procent(int64_t calosc, int64_t czesc);
};

// Texts in the system locale: DateTimeToStr is the short date and the long
// time ("2025-03-02 12:00:00" style), TimeToStr the long time alone.
QString DateTimeToStr(double dt);
QString TimeToStr(double dt);
