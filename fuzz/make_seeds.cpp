// Writes the seed corpora of the harnesses, each made by the board's own
// code: frames as the concentrator builds them, configuration and counters
// files as the board saves them, the shift file as the calendar writes it,
// port settings through the INI writer, texts in and out of code page 1250,
// and the sample board's stations for the renderer.
//   andon-fuzz-seeds DIR   (DIR/<harness>/<seed>)
#include "support/app_folder.h"
#include "support/clock.h"
#include "tools/concentrator_frame.h"
#include "support/cp1250.h"
#include "support/date_time.h"
#include "support/ini_file.h"
#include "records/port_settings.h"
#include "records/record_files.h"
#include "tools/sample_board.h"
#include "engine/shift_calendar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
using namespace andon;

// Root of the seed tree; each seed goes to g_out/<harness>/<name>.
QString g_out;
QString g_work; // the program folder the board's own writers write into
// Cleared by any failed write or any missing written file; it decides main's exit code of 1.
bool g_ok = true;

// Creates the harness folder as needed, writes the seed whole and prints one line per seed; a
// partial write counts as a failure.
void put(const char* harness, const char* name, const QByteArray& bytes)
{
    const QString dir = g_out + QLatin1Char('/') + QLatin1String(harness);
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    std::printf("%s %s/%s (%lld bytes)\n", ok ? "wrote" : "FAILED", harness, name,
                static_cast<long long>(bytes.size()));
    g_ok = g_ok && ok;
}

// Reads back a file the board's own writer just put in the work folder; if it is missing, the seed
// becomes empty and the run is marked failed.
QByteArray written(const QString& name)
{
    QFile f(g_work + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) {
        g_ok = false;
        return {};
    }
    return f.readAll();
}

QByteArray bytesOf(const void* p, std::size_t n)
{
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n));
}

QByteArray frame(uint64_t inputs, uint16_t virt, uint8_t key)
{
    const ConcentratorFrame f = buildFrame(inputs, virt, key);
    return bytesOf(f.data(), f.size());
}

// Each seed starts with the frame harness's two header bytes, the module count and then the cut
// chooser, followed by the stream.
void frames()
{
    QByteArray a("\x04\x00", 2);
    a += frame(0, 0, 0) + frame(0x0123456789ABCDEFull, 0x0102, 0x5A) + frame(~0ull, 0xFFFF, 0xFF);
    put("frame_assembler", "four-modules", a);

    QByteArray b("\x02\x4D", 2);
    // Six frames, the input pattern shifted one bit further each time, with the virtual bits and
    // key varying with k.
    for (int k = 0; k < 6; ++k)
        b += frame(0x00000000FFFF0001ull << k, static_cast<uint16_t>(k), static_cast<uint8_t>(k * 37));
    put("frame_assembler", "two-modules", b);

    QByteArray c("\x04\x05", 2);
    QByteArray broken = frame(0x55, 0, 3);
    // Flips one bit of the checksum byte, so the first frame is reported bad and the intact copy
    // after it good.
    broken[15] = static_cast<char>(broken[15] ^ 0x40);
    c += broken + frame(0x55, 0, 3);
    put("frame_assembler", "bad-checksum", c);

    // Noise and false starts before a frame, and a frame cut off at the end.
    QByteArray d("\x01\xC8", 2);
    d += QByteArray("\xAA\xAA\xAC\xAA\xAC\x00\xEE\x13", 8) + frame(0xF0F0, 0x0003, 0x99);
    d += frame(0x0F0F, 0, 0x11).left(9);
    put("frame_assembler", "noise-and-cut", d);
}

void configFiles()
{
    // One record is saved three times, each save overwriting the config file in the work folder
    // before it is read back.
    auto config = std::make_unique<BoardConfig>();
    setConfigDefaults(*config);
    saveConfig(*config);
    put("config_file", "defaults", written(kConfigFile));

    fillSampleConfig(*config);
    saveConfig(*config);
    const QByteArray sample = written(kConfigFile);
    put("config_file", "sample", sample);
    // A file cut short: its bytes over the defaults.
    put("config_file", "sample-short", sample.left(5000));

    // Changes from the sample record, so this seed carries non-default scheme, navigation, timing
    // and per-station input settings.
    config->shiftScheme = 1;
    config->startWithButtonNavigation = true;
    config->largeEventLayout = true;
    config->returnSeconds = 30;
    config->stations[3].pageButtonInput = 63;
    config->stations[4].cycleInputInverted = true;
    config->stations[4].resetInputInverted = true;
    config->stations[5].onDelaySeconds = 2;
    config->stations[5].offDelaySeconds = 3;
    config->stations[5].blockSeconds = 1;
    saveConfig(*config);
    put("config_file", "sample-7-15-23-buttons", written(kConfigFile));
}

// Builds the counters harness header: the flags byte, then split as three little-endian bytes
// (bits above 23 are dropped), then the file bytes.
QByteArray countersInput(uint8_t flags, uint32_t split, const QByteArray& bytes)
{
    QByteArray h(4, '\0');
    h[0] = static_cast<char>(flags);
    h[1] = static_cast<char>(split);
    h[2] = static_cast<char>(split >> 8);
    h[3] = static_cast<char>(split >> 16);
    return h + bytes;
}

void countersFiles()
{
    auto state = std::make_unique<BoardState>();
    const double now = encodeDateTime(2026, 3, 4, 10, 41, 23);
    fillSampleBoard(*state, now, 12);
    saveCounters(state->counters);
    const QByteArray sample = written(kCountersFile);
    // Flags 1 with split 0: only the main file, which takes all the bytes.
    put("counters_file", "sample-main", countersInput(1, 0, sample));
    // The main file cut short by a crash, the backup whole.
    put("counters_file", "sample-main-cut-backup-whole", countersInput(7, 100000, sample));
    // Cut short with no backup: the whole station records stay.
    put("counters_file", "sample-main-cut-no-backup", countersInput(1, 0, sample.left(60000)));

    // With the main file removed, the sample record in state is replaced by what loading builds,
    // and that is saved as the next seed.
    QFile::remove(g_work + QLatin1Char('/') + kCountersFile);
    loadCounters(state->counters, now); // fresh
    saveCounters(state->counters);
    put("counters_file", "fresh-main", countersInput(1, 0, written(kCountersFile)));
}

void shiftFiles()
{
    // One calendar serves both shift seeds; each checkTime moves it to the given moment before the
    // stamps are set and the file is saved.
    ShiftCalendar cal;
    cal.setScheme(0);
    cal.checkTime(encodeDateTime(2024, 3, 4, 13, 59, 0));
    cal.shiftChangeStamp = encodeDateTime(2024, 3, 4, 6, 0, 0);
    cal.monthChangeStamp = encodeDateTime(2024, 3, 1, 0, 0, 0);
    cal.saveShiftFile();
    put("shift_file", "scheme-6-14-22", written(kShiftFile));

    cal.setScheme(1);
    cal.checkTime(encodeDateTime(2024, 12, 31, 23, 30, 0));
    cal.monthChangeStamp = encodeDateTime(2024, 12, 1, 0, 1, 0);
    cal.saveShiftFile();
    put("shift_file", "scheme-7-15-23", written(kShiftFile));

    // Other lines around the keys survive a write.
    QFile f(g_work + QLatin1Char('/') + kShiftFile);
    // A hand-written file with a comment, another section and mixed-case padded keys; one key is
    // then written through IniFile and saved over it.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("; shift state\r\n[other]\r\nx=1\r\n\r\n[Zr]\r\n  OLDMC = 13\r\nchm=999912312359\r\n");
    f.close();
    IniFile ini(f.fileName());
    ini.writeInteger(QStringLiteral("zr"), QStringLiteral("oldzm"), 3);
    ini.save();
    put("shift_file", "comments-and-other-sections", written(kShiftFile));
}

void iniFiles()
{
    const QString path = g_work + QLatin1Char('/') + kPortSettingsFile;
    // Removing the file first means each seed holds only the listed keys, all in section rs.
    auto make = [&](const char* name, std::initializer_list<std::pair<const char*, const char*>> keys) {
        QFile::remove(path);
        IniFile ini(path);
        for (const auto& k : keys)
            ini.writeString(QStringLiteral("rs"), QString::fromLatin1(k.first), QString::fromLatin1(k.second));
        ini.save();
        put("ini", name, written(kPortSettingsFile));
    };
    make("concentrator-64", {{"portmode", "4"}, {"com", "1"}});
    make("device-path", {{"portmode", "2"}, {"com", "3"}, {"device", "/dev/ttyUSB0"}});
    make("quoted-and-hex", {{"portmode", "0x3"}, {"com", "\"7\""}, {"device", "'/dev/pts/4'"}});
    make("simulator", {{"portmode", "0"}});
    // Written raw rather than through IniFile: comments, mixed-case and repeated sections, and
    // CRLF beside LF line ends.
    put("ini", "hand-written",
        QByteArray("; board port\n[RS]\nPortMode = 1\r\ncom=2\n#device=/dev/null\n[rs]\ncom=9\n[zr]\noldmc=3\n"));
}

void cp1250Texts()
{
    QByteArray all;
    // All 256 byte values, which the harness's bytes-to-text-to-bytes round trip covers in one
    // input.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    put("cp1250", "every-byte", all);
    put("cp1250", "polish-in-1250", toCp1250(QStringLiteral("Zażółć gęślą jaźń – ŻÓŁW")));
    // Typed texts: combining marks (composed first) and a character outside the basic plane.
    put("cp1250", "utf8-combining", QStringLiteral("a\u0328 e\u0328 z\u0307 \u00E9 \U0001F600 \u20AC").toUtf8());
    const QString wide = QStringLiteral("Łódź \U0001F600 \u2013");
    // The UTF-16 units in host byte order, as the harness copies them back into char16_t.
    put("cp1250", "utf16", bytesOf(wide.utf16(), static_cast<std::size_t>(wide.size()) * 2));
}

void rendererInputs()
{
    auto state = std::make_unique<BoardState>();
    const double now = encodeDateTime(2026, 3, 4, 10, 41, 23);
    fillSampleBoard(*state, now, 4);
    // Seconds from 2000-01-01 to the sample time, rounded; the harness turns them back into days
    // by dividing by 86400.
    const uint32_t secs = static_cast<uint32_t>(std::llround((now - encodeDate(2000, 1, 1)) * 86400.0));
    auto input = [&](int s, uint8_t what, uint8_t lamps) {
        const StationLive& live = state->liveOf(s);
        QByteArray h(9, '\0');
        // Stored as s - 1 so that the harness's 1 + byte % kStations gives s back.
        h[0] = static_cast<char>(s - 1);
        h[1] = static_cast<char>(what);
        h[2] = static_cast<char>(live.status);
        h[3] = static_cast<char>(live.andon);
        h[4] = static_cast<char>(lamps);
        for (int i = 0; i < 4; ++i)
            h[5 + i] = static_cast<char>(secs >> (8 * i));
        // The station's configuration and counters records follow raw, in the order the harness
        // lays them over its sample board.
        return h + bytesOf(&state->station(s), sizeof(StationConfig)) +
               bytesOf(&state->countersOf(s), sizeof(StationCounters));
    };
    // Wall bits 0 mean 4 panels; 0x20 detail page, 0x04 blink on, 0x08 tables, 0x10 wall, 0x40
    // others active; lamp byte 1 green, 4 red, 8 debounced, 16 cycle on.
    put("renderer", "machine-panel-4-detail", input(1, 0x20 | 0x04, 0x01 | 0x08 | 0x10));
    put("renderer", "andon-panel-8-tables", input(2, 0x01 | 0x08 | 0x20, 0x04));
    put("renderer", "events-only-wall-8", input(7, 0x01 | 0x10, 0x18));
    put("renderer", "panel-12-wall-all", input(11, 0x02 | 0x10 | 0x40, 0x02));
}
} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 on bad usage, 1 if any seed failed, otherwise 0.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: andon-fuzz-seeds DIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    // The work folder is removed when work is destroyed at the end of main; every board writer
    // below writes into it as the app folder.
    QTemporaryDir work;
    g_work = work.path();
    setAppFolder(g_work);
    ClockOverride clock(encodeDateTime(2026, 3, 4, 10, 41, 23));
    frames();
    configFiles();
    countersFiles();
    shiftFiles();
    iniFiles();
    cp1250Texts();
    rendererInputs();
    return g_ok ? 0 : 1;
}
