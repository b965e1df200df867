/*
 * Unit tests for the support helpers: picture-mask number formatting, duration and stamp-code
 * texts, serial date-time encoding, percentages, leading-blank trimming, the CP1250 code page, the
 * overridable clock, atomic file writes and the redirectable application folder. Each test calls
 * the helpers directly, with no shared fixture. The clock tests depend on ClockOverride replacing
 * the wall clock only while it is in scope. The file tests work inside a QTemporaryDir that is
 * removed with its contents afterwards. The application folder is the one global setting a test
 * changes, and that test sets it back with an empty path before it ends.
 */
#include "support/app_folder.h"
#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/cp1250.h"
#include "support/date_time.h"
#include "support/number_format.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using namespace andon;

// One row of the Picture suite. The mask, value and separator go to both formatters, and the
// separator stands in for the mask's decimal point. raw is the expected output of formatPicture;
// trimmed is the same text without its leading blanks.
struct PictureCase {
    const char* mask;
    double value;
    char sep;
    const char* raw;     // formatPicture
    const char* trimmed; // formatPictureTrimmed
};

class Picture : public ::testing::TestWithParam<PictureCase> {};

// Both formatters get the same inputs, so a change to the padding shows up only as a difference
// between the raw and trimmed columns.
TEST_P(Picture, FollowsThePictureRules)
{
    const PictureCase& c = GetParam();
    const QChar sep = QLatin1Char(c.sep);
    EXPECT_EQ(formatPicture(QString::fromUtf8(c.mask), c.value, sep), QString::fromUtf8(c.raw));
    EXPECT_EQ(formatPictureTrimmed(QString::fromUtf8(c.mask), c.value, sep), QString::fromUtf8(c.trimmed));
}

// The rows show that raw keeps some leading blanks: 5 gives "  5", 1234 gives " 1 234" and -1234
// gives " -1 234". 1234.5 rounds to 1 235. Under "0.00", 0.005 rounds up to 0.01. Under "0.0%",
// 99.96 carries over to "100.0%", although the mask has one digit before the point. The mask's
// final "." after "sec" does not appear in the output.
INSTANTIATE_TEST_SUITE_P(
    Masks, Picture,
    ::testing::Values(
        PictureCase{"# ### ##0", 1234567, '.', "1 234 567", "1 234 567"}, PictureCase{"# ### ##0", 5, '.', "  5", "5"},
        PictureCase{"# ### ##0", 0, '.', "  0", "0"}, PictureCase{"# ### ##0", 1234, '.', " 1 234", "1 234"},
        PictureCase{"# ### ##0", 123456789, '.', "123 456 789", "123 456 789"},
        PictureCase{"# ### ##0", 1234.5, '.', " 1 235", "1 235"},
        PictureCase{"# ### ##0", -1234, '.', " -1 234", "-1 234"}, PictureCase{"# ##0/h", 120, '.', " 120/h", "120/h"},
        PictureCase{"# ##0/h", 2400, '.', "2 400/h", "2 400/h"},
        PictureCase{"0.00 sec.", 12.345, ',', "12,35 sec", "12,35 sec"},
        PictureCase{"0.00 sec.", 12.345, '.', "12.35 sec", "12.35 sec"},
        PictureCase{"0.00 sec.", 0.005, '.', "0.01 sec", "0.01 sec"},
        PictureCase{"0.00 sec.", 0, '.', "0.00 sec", "0.00 sec"},
        PictureCase{"0.00 sec.", 15.333333, ',', "15,33 sec", "15,33 sec"},
        // clang-format off
        PictureCase{"0.0%", 25, '.', "25.0%", "25.0%"},
        PictureCase{"0.0%", 25, ',', "25,0%", "25,0%"},
        PictureCase{"0.0%", 0, ',', "0,0%", "0,0%"},
        PictureCase{"0.0%", 33.333332f, '.', "33.3%", "33.3%"},
        PictureCase{"0.0%", 99.96, '.', "100.0%", "100.0%"},
        PictureCase{"0.0%", 100, '.', "100.0%", "100.0%"}));
// clang-format on

struct DurationCase {
    // hms gives the total as hours, minutes and seconds. duration splits whole days off as "nD "
    // once the total goes past one day.
    int seconds;
    const char* hms;      // formatHms, only for s >= 0
    const char* duration; // formatDuration
};

TEST(TimeTexts, DurationsTable)
{
    // Worked example: 90061 s is 86400 + 3661, which gives "1D 01:01:01", while hms gives
    // "25:01:01". Exactly 86400 s still reads "24:00:00"; days appear only from 86401 s. 360000 s
    // is 4 days plus 14400 s, so "4D 04:00:00". For 3600000 s, which is 1000 h, the expected hms
    // is "999:00:00".
    const DurationCase cases[] = {
        {0, "00:00:00", "00:00:00"},
        {5, "00:00:05", "00:00:05"},
        {3725, "01:02:05", "01:02:05"},
        {86400, "24:00:00", "24:00:00"},
        {86401, "24:00:01", "1D 00:00:01"},
        {90061, "25:01:01", "1D 01:01:01"},
        {172800, "48:00:00", "2D 00:00:00"},
        {360000, "100:00:00", "4D 04:00:00"},
        {3600000 - 1, "999:59:59", "41D 15:59:59"},
        {3600000, "999:00:00", "41D 16:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatHms(c.seconds), QString::fromLatin1(c.hms)) << c.seconds;
        EXPECT_EQ(formatDuration(c.seconds), QString::fromLatin1(c.duration)) << c.seconds;
    }
    // A negative duration reads as zero.
    EXPECT_EQ(formatDuration(-7), QStringLiteral("00:00:00"));
}

TEST(TimeTexts, DateTimeCodeAndBack)
{
    // The code is year, month, day, hour and minute as digits. Serial 0.0 is midnight of
    // 1899-12-30.
    EXPECT_EQ(stampCode(encodeDateTime(2025, 3, 2, 12, 0, 0)), QStringLiteral("202503021200"));
    EXPECT_EQ(stampCode(0.0), QStringLiteral("189912300000"));
    // Inverse to the minute: seconds are dropped.
    const double t = encodeDateTime(2021, 12, 31, 23, 59, 42);
    EXPECT_DOUBLE_EQ(decodeStampCode(stampCode(t)), encodeDateTime(2021, 12, 31, 23, 59, 0));

    // Codes that are malformed decode to 0.0: empty, eleven or thirteen characters, a letter, a
    // leading sign.
    for (const char* bad : {"", "20250302120", "2025030212a0", "2025030212000", "+02503021200"})
        EXPECT_EQ(decodeStampCode(QString::fromLatin1(bad)), 0.0) << bad;
    // Codes that are well formed but name an impossible date or time throw instead: month 13,
    // February 31, hour 24 or minute 60.
    for (const char* impossible : {"202513021200", "202502311200", "202503022400", "202503021260"})
        EXPECT_THROW(decodeStampCode(QString::fromLatin1(impossible)), std::invalid_argument) << impossible;
}

TEST(TimeTexts, WholeSecondsBetweenMoments)
{
    const double a = encodeDateTime(2024, 6, 1, 8, 0, 0);
    // The difference is taken without regard to order and cut to whole seconds, so 1.999 s counts
    // as 1 in both directions. A whole day (1.0) counts as 86400.
    EXPECT_EQ(secondsBetween(a, a + 1.999 / 86400.0), 1);
    EXPECT_EQ(secondsBetween(a + 1.999 / 86400.0, a), 1);
    EXPECT_EQ(secondsBetween(a, a + 2.0 / 86400.0), 2);
    EXPECT_EQ(secondsBetween(a, a + 1.0), 86400);
    EXPECT_EQ(monthOf(encodeDateTime(2024, 11, 30, 23, 59, 59)), 11);
}

TEST(DateTime, EncodeAndDecodeAgree)
{
    // Serial dates count days from 1899-12-30, so 1900-01-01 is day 2 and 1970-01-01 is day 25569.
    EXPECT_EQ(encodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(encodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(encodeDate(1970, 1, 1), 25569.0);
    const double t = encodeDateTime(2020, 2, 29, 13, 14, 15, 999);
    DateParts p = decodeDateTime(t);
    EXPECT_EQ(p.year, 2020);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 13);
    EXPECT_EQ(p.minute, 14);
    EXPECT_EQ(p.second, 15);
    EXPECT_EQ(p.msec, 999);
    // Leap-year rules: 2021 is not a leap year, 2000 is because it divides by 400, and 1900 is not
    // because it divides by 100 and not by 400.
    EXPECT_FALSE(isValidDate(2021, 2, 29));
    EXPECT_TRUE(isValidDate(2000, 2, 29));
    EXPECT_FALSE(isValidDate(1900, 2, 29));
}

TEST(Percent, SharesInSinglePrecision)
{
    // percentOf(a, b) gives b as a share of a: 1 of 3 is 33.333332f, the float nearest to 100/3,
    // and 90 of 120 is 75. A zero in either argument gives 0 and never divides by zero.
    EXPECT_EQ(percentOf(0, 5), 0.0f);
    EXPECT_EQ(percentOf(5, 0), 0.0f);
    EXPECT_EQ(percentOf(3, 1), 33.333332f);
    EXPECT_EQ(percentOf(120, 90), 75.0f);
    // The product is formed in 64 bits: no overflow for large counters.
    EXPECT_EQ(percentOf(4000000000LL, 2000000000LL), 50.0f);
}

TEST(Texts, LeadingBlanksOnly)
{
    // Only space characters are removed. A leading tab stops the trimming, and text made only of
    // blanks becomes a null QString.
    EXPECT_EQ(trimLeadingSpaces(QStringLiteral("  a b ")), QStringLiteral("a b "));
    EXPECT_EQ(trimLeadingSpaces(QStringLiteral("\t a")), QStringLiteral("\t a"));
    EXPECT_EQ(trimLeadingSpaces(QStringLiteral("   ")), QString());
    EXPECT_EQ(trimLeadingSpaces(QString()), QString());
}

TEST(Cp1250, PolishTextRoundTrip)
{
    const QString text = QStringLiteral("Łódź żółć ĄĘŚŹŻ ąęśźż – €");
    const QByteArray bytes = toCp1250(text);
    // Every character of this text encodes to a single byte, so the byte count equals the
    // character count.
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0xA3); // Ł
    EXPECT_EQ(fromCp1250(bytes), text);
    // A character outside the code page becomes '?'.
    EXPECT_EQ(toCp1250(QStringLiteral("日本")), QByteArray("??"));
    // Every byte value survives a round trip.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // If the decoder sent two bytes to the same character, that character would re-encode as one
    // byte for both, so this equality also shows that no two bytes decode alike.
    EXPECT_EQ(toCp1250(fromCp1250(all)), all);
}

// Every Polish letter to its byte: a swapped pair would still round-trip.
TEST(Cp1250, PolishLettersHaveTheirBytes)
{
    // Each letter is paired with the byte it must encode to. Checking letters one at a time
    // catches a pair of swapped bytes that a round trip would hide.
    const struct {
        const char* letter;
        unsigned char byte;
    } letters[] = {
        {"ą", 0xB9}, {"ć", 0xE6}, {"ę", 0xEA}, {"ł", 0xB3}, {"ń", 0xF1}, {"ó", 0xF3},
        {"ś", 0x9C}, {"ź", 0x9F}, {"ż", 0xBF}, {"Ą", 0xA5}, {"Ć", 0xC6}, {"Ę", 0xCA},
        {"Ł", 0xA3}, {"Ń", 0xD1}, {"Ó", 0xD3}, {"Ś", 0x8C}, {"Ź", 0x8F}, {"Ż", 0xAF},
    };
    for (const auto& l : letters) {
        const QByteArray b = toCp1250(QString::fromUtf8(l.letter));
        // ASSERT ends the whole test at the first letter that does not give exactly one byte,
        // before b.at(0) is read.
        ASSERT_EQ(b.size(), 1) << l.letter;
        EXPECT_EQ(static_cast<unsigned char>(b.at(0)), l.byte) << l.letter;
        EXPECT_EQ(fromCp1250(b), QString::fromUtf8(l.letter));
    }
}

TEST(Cp1250, DecomposedLettersAndCharactersOutsideTheCodePage)
{
    // "a" + combining ogonek is the letter ą; "Z" + combining dot above is Ż.
    EXPECT_EQ(toCp1250(QString::fromUtf8("a\u0328")), QByteArray("\xB9"));
    // Letters in decomposed form are joined into the one code-page letter before encoding, and the
    // text that follows is kept unchanged.
    EXPECT_EQ(toCp1250(QString::fromUtf8("Z\u0307ona")), QByteArray("\xAFona"));
    // One '?' per missing character, also for one that takes two UTF-16 units.
    EXPECT_EQ(toCp1250(QString::fromUtf8("x\U0001F600y")), QByteArray("x?y"));
    EXPECT_EQ(toCp1250(QString::fromUtf8("\u65E5\u672C")), QByteArray("??"));
}

TEST(ClockTest, ManualClockStepsAndSystemClockIsLocalTime)
{
    {
        ClockOverride c(encodeDateTime(2024, 1, 1, 10, 0, 0));
        EXPECT_EQ(currentTime(), encodeDateTime(2024, 1, 1, 10, 0, 0));
        // A thousand 1 ms steps must land exactly on second 1 with msec 0, so stepping must not
        // build up floating-point drift.
        for (int i = 0; i < 1000; ++i)
            c.advanceMs(1);
        EXPECT_EQ(secondOf(currentTime()), 1);
        EXPECT_EQ(decodeDateTime(currentTime()).msec, 0);
    }
    {
        // Setting the wall clock moves no duration; time passing moves both.
        ClockOverride c(encodeDateTime(2024, 3, 31, 1, 59, 0));
        // monotonicMs follows only the advance calls. set leaves it unchanged, so 30 s plus 500 ms
        // gives 30500 across the one-hour jump.
        const int64_t m0 = monotonicMs();
        c.advanceSeconds(30);
        c.set(encodeDateTime(2024, 3, 31, 3, 0, 0)); // the clock jumps an hour ahead
        c.advanceMs(500);
        EXPECT_EQ(monotonicMs() - m0, 30500);
    }
    // With no override the clock reads local wall time.
    const QDateTime q = QDateTime::currentDateTime();
    // Outside an override, the clock must match local wall time to within 2 s (2/86400 of a day),
    // which allows for time passing between the two reads.
    const double expected = encodeDateTime(q.date().year(), q.date().month(), q.date().day(), q.time().hour(),
                                           q.time().minute(), q.time().second(), q.time().msec());
    EXPECT_NEAR(currentTime(), expected, 2.0 / 86400.0);
}

// A dropped sync is invisible until the power fails: check the steps and
// their order, not only the result.
TEST(AtomicFile, StepsInTheOrderThatSurvivesAPowerCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.dat"));
    std::vector<std::pair<AtomicWriteStep, QString>> steps;
    // The observer records each step together with the file or folder it acts on.
    const AtomicWriteObserver record = [&steps](AtomicWriteStep s, const QString& f) { steps.emplace_back(s, f); };

    ASSERT_TRUE(writeFileAtomically(path, "abc", 3, record));
    // The expected sequence is: write path + ".tmp", sync it, rename it onto path, then sync the
    // folder that holds path.
    const std::vector<std::pair<AtomicWriteStep, QString>> expected{
        {AtomicWriteStep::WriteTemporary, path + QStringLiteral(".tmp")},
        {AtomicWriteStep::SyncTemporary, path + QStringLiteral(".tmp")},
        {AtomicWriteStep::Rename, path},
        {AtomicWriteStep::SyncFolder, QDir(dir.path()).absolutePath()},
    };
    EXPECT_EQ(steps, expected);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abc"));
    // A successful write leaves no temporary file behind.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));

    // A temporary file that cannot be written stops before anything is renamed.
    steps.clear();
    // A folder with the temporary file's name makes the temporary file impossible to write. The
    // observer then reports no step, and the target file never appears.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocked.dat.tmp")));
    EXPECT_FALSE(writeFileAtomically(dir.filePath(QStringLiteral("blocked.dat")), "x", 1, record));
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("blocked.dat"))));
}

#if !defined(_WIN32)
// The step report alone cannot show a flush that was left out: stand in for
// the system's flush and look at what it is handed, and when.
TEST(AtomicFile, FlushesTheDataBeforeTheRenameAndTheFolderAfterIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.dat"));
    const QString tmp = path + QStringLiteral(".tmp");
    const auto contentOf = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Files are matched by device and inode rather than by name, so a descriptor can be told to be
    // the temporary file or the folder whatever name it is reached by.
    const auto isSame = [](const struct stat& st, const QString& p) {
        struct stat other {};
        return ::stat(QFile::encodeName(p).constData(), &other) == 0 && other.st_dev == st.st_dev &&
               other.st_ino == st.st_ino;
    };
    ASSERT_TRUE(writeFileAtomically(path, "old", 3));

    struct Flush {
        bool temporary = false; // the descriptor is path.tmp
        bool folder = false;    // the descriptor is the folder
        // Stays -1 when the descriptor is not a regular file, such as the folder.
        qint64 size = -1;       // what the descriptor holds
        QByteArray atPath;      // what path reads meanwhile
    };
    std::vector<Flush> flushes;
    bool fail = false;
    const FileSync sync = [&](int fd) {
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        flushes.push_back({isSame(st, tmp), isSame(st, QDir(dir.path()).absolutePath()),
                           S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size) : -1, contentOf(path)});
        if (fail) {
            errno = EIO;
            return false;
        }
        return syncFile(fd);
    };

    // The arguments are: no step observer, no error output and the recording flush.
    ASSERT_TRUE(writeFileAtomically(path, "new data", 8, {}, nullptr, sync));
    // Exactly two flushes: one for the data and one for the folder.
    ASSERT_EQ(flushes.size(), 2u);
    // The whole temporary file, while path still holds the old content.
    EXPECT_TRUE(flushes[0].temporary);
    EXPECT_EQ(flushes[0].size, 8);
    EXPECT_EQ(flushes[0].atPath, QByteArray("old"));
    // Then the folder, once the rename has put the new content in place.
    EXPECT_TRUE(flushes[1].folder);
    EXPECT_EQ(flushes[1].atPath, QByteArray("new data"));

    // A flush that fails stops the write before the rename: the old content
    // stays, no temporary file is left and the reason names the step.
    flushes.clear();
    fail = true;
    QString error;
    // With fail set, the first flush (the temporary file) fails. No second flush follows and path
    // keeps its previous content.
    EXPECT_FALSE(writeFileAtomically(path, "newer", 5, {}, &error, sync));
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_TRUE(flushes[0].temporary);
    EXPECT_EQ(contentOf(path), QByteArray("new data"));
    EXPECT_FALSE(QFile::exists(tmp));
    // The error message names the temporary file by its file name, not by its full path.
    EXPECT_TRUE(error.startsWith(QStringLiteral("błąd zapisu pliku data.dat.tmp na dysk: "))) << error.toStdString();
}
#endif

TEST(Paths, AppFolderCanBeRedirected)
{
    setAppFolder(QStringLiteral("/tmp/andon-path-test"));
    // The folder path always ends in '/', whether it was given explicitly or taken from the
    // default, so a subfolder is appended directly and gets its own trailing '/'.
    EXPECT_TRUE(appFolder().endsWith(QLatin1Char('/')));
    EXPECT_EQ(appSubFolder(QStringLiteral("img")), appFolder() + QStringLiteral("img/"));
    // An empty path brings back the default folder, so later tests do not see the test path.
    setAppFolder(QString());
    EXPECT_TRUE(appFolder().endsWith(QLatin1Char('/')));
}

} // namespace
