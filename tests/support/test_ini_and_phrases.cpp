/*
 * Checks TIniFile and the phrase table TKTX_LANG. TIniFile is put through the same cases as the
 * IniFile tests: case-insensitive sections and keys, defaults for missing or non-numeric values,
 * and writes that keep every other line. TKTX_LANG looks phrases up by number, falling back to
 * "?N?" or an empty text. It substitutes the parameter markers &&1 to &&3 one after another, and
 * FormCaptions rewrites the captions of a widget's children that carry a ^L marker.
 */
#include "uIniFile.h"
#include "uKTX_Lang.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Writes content to a file named name inside dir and returns its path.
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

TEST(IniFile, SectionsAndKeysIgnoreCase)
{
    QTemporaryDir dir;
    const QString p = writeFile(dir, "a.ini", "; comment\r\n[RS]\r\nPortMode = 4\r\ncom=3\r\nbad=12x\r\n[other]\r\nportmode=1\r\n");
    TIniFile ini(p);
    EXPECT_EQ(ini.ReadInteger("rs", "portmode", 0), 4);
    EXPECT_EQ(ini.ReadInteger("Rs", "COM", 1), 3);
    EXPECT_EQ(ini.ReadInteger("rs", "bad", 9), 9);       // not a number: default
    EXPECT_EQ(ini.ReadInteger("rs", "missing", 7), 7);
    EXPECT_EQ(ini.ReadInteger("nosuch", "portmode", 5), 5);
    EXPECT_EQ(ini.ReadString("OTHER", "PORTMODE", QString()), QStringLiteral("1"));
}

// A missing file reads as empty. Writes replace a key where it stands, append a new key after the
// section's last entry and before its blank line, and add a new section at the end.
TEST(IniFile, MissingFileReadsEmptyAndWritingKeepsOtherLines)
{
    QTemporaryDir dir;
    TIniFile none(dir.filePath("none.ini"));
    EXPECT_EQ(none.ReadInteger("zr", "oldzm", 0), 0);

    const QString p = writeFile(dir, "b.ini", "; keep me\r\n[zr]\r\noldzm=2\r\nextra=x\r\n\r\n[tail]\r\nk=v\r\n");
    TIniFile ini(p);
    ini.WriteInteger("ZR", "OldZm", 3);   // replaced where it stands
    ini.WriteString("ZR", "chz", "202001010600"); // added to the section
    ini.WriteString("new", "a", "b");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readFile(p), QByteArray("; keep me\r\n[zr]\r\noldzm=3\r\nextra=x\r\nchz=202001010600\r\n\r\n"
                                      "[tail]\r\nk=v\r\n[new]\r\na=b\r\n"));
    TIniFile again(p);
    EXPECT_EQ(again.ReadInteger("zr", "oldzm", 0), 3);
}

// Numbers the table does not fill come back as "?19?" or "?1000?", while 67, 75 and 136 give an
// empty text. frazaParam returns a phrase without markers unchanged, and a negative number gives
// an empty text.
TEST(Phrases, BuiltInTableAndParameters)
{
    TKTX_LANG t;
    EXPECT_EQ(t.fraza(3), QStringLiteral("OK"));
    EXPECT_EQ(t.fraza(9), QStringLiteral("Zamknij"));
    EXPECT_EQ(t.fraza(16), QStringLiteral("Maksymailzuj"));
    EXPECT_EQ(t.fraza(19), QStringLiteral("?19?"));
    EXPECT_EQ(t.fraza(41), QStringLiteral("Grudzień"));
    EXPECT_EQ(t.fraza(56), QStringLiteral("Niedziela"));
    EXPECT_EQ(t.fraza(67), QString());
    EXPECT_EQ(t.fraza(75), QString());
    EXPECT_EQ(t.fraza(136), QString());
    EXPECT_EQ(t.fraza(133), QStringLiteral("zmienił"));
    EXPECT_EQ(t.fraza(1000), QStringLiteral("?1000?"));
    EXPECT_TRUE(t.lang_path.endsWith(QStringLiteral("lang/")));

    EXPECT_EQ(t.frazaParam(3, QStringLiteral("x")), QStringLiteral("OK"));
    EXPECT_EQ(t.frazaParam(-1, QStringLiteral("x")), QString()); // outside the table, no crash
}

// Each marker is replaced in turn across the whole phrase. With "&&2" as the first parameter, the
// text becomes "od &&2 do &&2 (&&3, &&2)", and the second pass then turns all three into B.
TEST(Phrases, ParameterMarkersAreReplacedInTurn)
{
    TKTX_LANG t;
    t.setFraza(200, QStringLiteral("od &&1 do &&2 (&&3, &&1)"));
    EXPECT_EQ(t.frazaParam(200, QStringLiteral("A")), QStringLiteral("od A do &&2 (&&3, A)"));
    EXPECT_EQ(t.fraza2Param(200, QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("od A do B (&&3, A)"));
    EXPECT_EQ(t.fraza3Param(200, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")),
              QStringLiteral("od A do B (C, A)"));
    // A first parameter made of the second marker ends up as the second parameter.
    EXPECT_EQ(t.fraza2Param(200, QStringLiteral("&&2"), QStringLiteral("B")), QStringLiteral("od B do B (&&3, B)"));
}

// Children of the form, whether labels or buttons, that carry ^L followed by a number get that
// phrase as their caption, so ^L9 gives fraza(9). A caption without the marker is left alone.
TEST(Phrases, FormCaptionsTranslatesMarkedCaptions)
{
    TKTX_LANG t;
    QWidget w;
    auto* a = new QLabel(QStringLiteral("^L9"), &w);
    auto* b = new QPushButton(QStringLiteral("^L3"), &w);
    auto* c = new QLabel(QStringLiteral("plain"), &w);
    auto* d = new QLabel(QStringLiteral("Lx ^L9"), &w); // a capital L before the marker
    t.FormCaptions(&w);
    EXPECT_EQ(a->text(), QStringLiteral("Zamknij"));
    EXPECT_EQ(b->text(), QStringLiteral("OK"));
    EXPECT_EQ(c->text(), QStringLiteral("plain"));
    EXPECT_EQ(d->text(), QStringLiteral("?0?"));
}

} // namespace
