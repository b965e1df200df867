/*
 * Checks how the shift calendar maps a time of day to current and previous shift under numbered
 * schemes, and to the start and end of the shift window around it. It also checks how the calendar
 * keeps its last shift and month in a shift file, so that after a restart it can tell whether the
 * shift changed. Tests call setScheme before checkTime or windowAt, and loadShiftFile before the
 * first checkTime. The shiftChanged and monthChanged flags stay set until a test clears them.
 */
#include "common/board_folder.h"
#include "support/date_time.h"
#include "support/ini_file.h"
#include "engine/shift_calendar.h"

#include <QFile>

namespace {

using namespace andon;

// All stamps fall on one day, so only the clock time varies between cases.
double at(int h, int m, int s) { return encodeDateTime(2024, 3, 4, h, m, s); }

// The calendar writes its shift file into the program folder: each test gets
// an empty one.
class ShiftCalendarTest : public BoardFolder {
protected:
    QString shiftFile() const { return dir.filePath(kShiftFile); }
    void writeShiftFile(const char* content) const { write(kShiftFile.toLatin1().constData(), content); }

    // A fresh calendar for each test, with no scheme or stored shift yet.
    ShiftCalendar sh;
};

TEST_F(ShiftCalendarTest, ShiftsOfSchemeZero)
{
    sh.setScheme(0);
    struct Case {
        int h, m, s;
        uint8_t shift, prev;
    };
    // At 5:59:59 the night shift 3 follows 2; one second later shift 1 opens, so a boundary second
    // belongs to the new shift. Midnight stays in shift 3.
    const Case cases[] = {{5, 59, 59, 3, 2},  {6, 0, 0, 1, 3},  {13, 59, 59, 1, 3}, {14, 0, 0, 2, 1},
                          {21, 59, 59, 2, 1}, {22, 0, 0, 3, 2}, {0, 0, 0, 3, 2}};
    for (const Case& c : cases) {
        sh.checkTime(at(c.h, c.m, c.s));
        EXPECT_EQ(sh.currentShift(), c.shift) << c.h << ":" << c.m;
        EXPECT_EQ(sh.previousShift(), c.prev) << c.h << ":" << c.m;
    }
}

// The window gives the shift's length and the time left in it; a night shift
// runs over midnight, and a time at the very hour belongs to the shift it opens.
TEST_F(ShiftCalendarTest, WindowRunsFromTheShiftsFirstHourToTheEndOfItsLast)
{
    struct Case {
        int scheme;
        double time;
        double start, end;
    };
    // Window ends are the day plus fractional hours: day + 30 × hour is 6:00 the next morning, and
    // day − 2 × hour is 22:00 the evening before, for the night shift that 3:00 falls in.
    const double day = encodeDate(2024, 3, 4);
    const double hour = 1.0 / 24.0;
    const Case cases[] = {
        // clang-format off
        {0, at(10, 0, 0), day + 6 * hour, day + 14 * hour},
        {0, at(6, 0, 0), day + 6 * hour, day + 14 * hour},
        {0, at(13, 59, 59), day + 6 * hour, day + 14 * hour},
        {0, at(23, 30, 0), day + 22 * hour, day + 30 * hour},
        {0, at(3, 0, 0), day - 2 * hour, day + 6 * hour},
        {1, at(6, 59, 59), day - 1 * hour, day + 7 * hour},
        {2, at(18, 0, 0), day + 18 * hour, day + 30 * hour},
        {2, at(17, 0, 0), day + 6 * hour, day + 18 * hour},
        // clang-format on
    };
    for (const Case& c : cases) {
        sh.setScheme(c.scheme);
        const ShiftWindow w = sh.windowAt(c.time);
        EXPECT_NEAR(w.start, c.start, 1e-9) << c.scheme << " " << formatDateTime(c.time).toStdString();
        EXPECT_NEAR(w.end, c.end, 1e-9) << c.scheme << " " << formatDateTime(c.time).toStdString();
    }
}

TEST_F(ShiftCalendarTest, OtherSchemesAndUnknownNumbers)
{
    sh.setScheme(2);
    sh.checkTime(at(7, 0, 0));
    EXPECT_EQ(sh.currentShift(), 1);
    EXPECT_EQ(sh.previousShift(), 2);
    sh.checkTime(at(19, 0, 0));
    EXPECT_EQ(sh.currentShift(), 2);
    sh.checkTime(at(3, 0, 0)); // the night shift runs past midnight
    EXPECT_EQ(sh.currentShift(), 2);
    EXPECT_EQ(sh.previousShift(), 1);
    sh.setScheme(1);
    sh.checkTime(at(6, 59, 0));
    EXPECT_EQ(sh.currentShift(), 3);
    sh.checkTime(at(23, 0, 0));
    EXPECT_EQ(sh.currentShift(), 3);
    sh.setScheme(7); // changes nothing: 6:30 is still in scheme 1's night shift
    EXPECT_EQ(sh.shiftAt(at(6, 30, 0)), 3);
}

// With no file the stored shift reads as 0. The first check at 15:00 then flags both changes and
// stores shift 2 and month 3.
TEST_F(ShiftCalendarTest, FirstCheckWithoutFileSignalsBothChangesAndWritesTheFile)
{
    sh.setScheme(0);
    sh.loadShiftFile();
    EXPECT_EQ(sh.lastShift, 0);
    sh.checkTime(encodeDateTime(2024, 3, 4, 15, 0, 0));
    EXPECT_TRUE(sh.shiftChanged);
    EXPECT_TRUE(sh.monthChanged);
    IniFile ini(shiftFile());
    EXPECT_EQ(ini.readInteger("ZR", "oldzm", 0), 2);
    EXPECT_EQ(ini.readInteger("ZR", "oldmc", 0), 3);
    EXPECT_EQ(ini.readString("ZR", "chm", ""), QStringLiteral("189912300000"));
    EXPECT_EQ(ini.readString("ZR", "chz", ""), QStringLiteral("189912300000"));

    // Later checks in the same shift and month neither flag nor write.
    sh.shiftChanged = sh.monthChanged = false;
    // With the file gone, a later check that wrote anything would make it reappear.
    QFile::remove(shiftFile());
    sh.checkTime(encodeDateTime(2024, 3, 4, 21, 59, 59));
    EXPECT_FALSE(sh.shiftChanged);
    EXPECT_FALSE(sh.monthChanged);
    EXPECT_FALSE(QFile::exists(shiftFile()));

    // 22:00 opens shift 3 in the same month, so only the shift flag is set.
    sh.checkTime(encodeDateTime(2024, 3, 4, 22, 0, 0));
    EXPECT_TRUE(sh.shiftChanged);
    EXPECT_FALSE(sh.monthChanged);
}

TEST_F(ShiftCalendarTest, RestartComparesWithTheStoredShift)
{
    // clang-format off
    struct Case { const char* file; int hour; bool change; };
    // clang-format on
    const Case cases[] = {
        {"[ZR]\r\noldzm=2\r\noldmc=3\r\n", 15, false}, // same shift, even days later
        {"[ZR]\r\noldzm=1\r\noldmc=3\r\n", 15, true},  // another shift
        {"[zr]\r\noldzm=2\r\noldmc=2\r\n", 15, false}, // month changed only
    };
    // A new calendar per case means only the file informs the comparison. The lower-case section
    // still yields shift 2, or the stored 0 would flag a change.
    for (const Case& c : cases) {
        writeShiftFile(c.file);
        ShiftCalendar s;
        s.setScheme(0);
        s.loadShiftFile();
        s.checkTime(encodeDateTime(2024, 3, 9, c.hour, 0, 0));
        EXPECT_EQ(s.shiftChanged, c.change) << c.file;
    }
}

TEST_F(ShiftCalendarTest, MalformedStampsReadAsZero)
{
    // A month of 13 and a too-short stamp both read as 0, as does a non-numeric shift, while the
    // month is kept.
    writeShiftFile("[ZR]\r\nchm=202413011200\r\nchz=20240301\r\noldzm=x\r\noldmc=3\r\n");
    sh.loadShiftFile();
    EXPECT_EQ(sh.monthChangeStamp, 0.0);
    EXPECT_EQ(sh.shiftChangeStamp, 0.0);
    EXPECT_EQ(sh.lastShift, 0);
    EXPECT_EQ(sh.lastMonth, 3);
    sh.setScheme(0);
    sh.checkTime(encodeDateTime(2024, 3, 4, 7, 0, 0));
    EXPECT_EQ(IniFile(shiftFile()).readString("ZR", "chm", ""), QStringLiteral("189912300000"));
}

} // namespace
