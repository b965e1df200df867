/*
 * Checks IniFile, which reads and rewrites ini files. Section and key names match in any case,
 * spaces around '=' are dropped, and a value that is not a number yields the caller's default. A
 * value wrapped in a matching pair of quotes means what is inside, and a missing file reads as
 * empty. Writes are kept in memory until save(), which keeps comments, blank lines and the order
 * of untouched lines.
 */
#include "support/ini_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace andon;

// Writes content to a file named name inside dir and returns its path for the IniFile under test.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& content)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// "PortMode = 4" reads as 4 under rs/portmode, and "12x" is not a whole number, so the default 9
// comes back.
TEST(IniFile, SectionsAndKeysIgnoreCase)
{
    QTemporaryDir dir;
    const QString p =
        writeFile(dir, "a.ini", "; comment\r\n[RS]\r\nPortMode = 4\r\ncom=3\r\nbad=12x\r\n[other]\r\nportmode=1\r\n");
    IniFile ini(p);
    EXPECT_EQ(ini.readInteger("rs", "portmode", 0), 4);
    EXPECT_EQ(ini.readInteger("Rs", "COM", 1), 3);
    EXPECT_EQ(ini.readInteger("rs", "bad", 9), 9); // not a number: default
    EXPECT_EQ(ini.readInteger("rs", "missing", 7), 7);
    EXPECT_EQ(ini.readInteger("nosuch", "portmode", 5), 5);
    EXPECT_EQ(ini.readString("OTHER", "PORTMODE", QString()), QStringLiteral("1"));
}

// Only a matching pair of quotes is removed. An opening quote with no partner, as in "5, and a
// double quote closed by a single one, as in "6', stay part of the value. "" reads as an empty
// string, not as the default.
TEST(IniFile, ValuesInMatchingQuotesMeanWhatIsInside)
{
    QTemporaryDir dir;
    const QString p = writeFile(dir, "q.ini",
                                "[rs]\r\ncom=\"3\"\r\nportmode='4'\r\ndevice=\"/dev/ttyUSB0\"\r\n"
                                "half=\"5\r\nmixed=\"6'\r\nempty=\"\"\r\n");
    IniFile ini(p);
    EXPECT_EQ(ini.readInteger("rs", "com", 1), 3);
    EXPECT_EQ(ini.readInteger("rs", "portmode", 0), 4);
    EXPECT_EQ(ini.readString("rs", "device", QString()), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(ini.readString("rs", "half", QString()), QStringLiteral("\"5"));
    EXPECT_EQ(ini.readString("rs", "mixed", QString()), QStringLiteral("\"6'"));
    EXPECT_EQ(ini.readString("rs", "empty", QStringLiteral("x")), QString());
}

TEST(IniFile, MissingFileReadsEmptyAndWritingKeepsOtherLines)
{
    QTemporaryDir dir;
    IniFile none(dir.filePath("none.ini"));
    EXPECT_EQ(none.readInteger("zr", "oldzm", 0), 0);

    // This content tests placement: the new key chz must land after extra=x, ahead of the blank
    // line that ends the zr section.
    const QString p = writeFile(dir, "b.ini", "; keep me\r\n[zr]\r\noldzm=2\r\nextra=x\r\n\r\n[tail]\r\nk=v\r\n");
    IniFile ini(p);
    ini.writeInteger("ZR", "OldZm", 3);           // replaced where it stands
    ini.writeString("ZR", "chz", "202001010600"); // added to the section
    ini.writeString("new", "a", "b");
    // Nothing reaches the disk until save(). Reading the file again through a new IniFile confirms
    // that the replaced value 3 was stored.
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readFile(p), QByteArray("; keep me\r\n[zr]\r\noldzm=3\r\nextra=x\r\nchz=202001010600\r\n\r\n"
                                      "[tail]\r\nk=v\r\n[new]\r\na=b\r\n"));
    IniFile again(p);
    EXPECT_EQ(again.readInteger("zr", "oldzm", 0), 3);
}

} // namespace
