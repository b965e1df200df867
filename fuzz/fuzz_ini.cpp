// rs_config.ini with any bytes. The port settings load and name a device;
// the INI reader answers every question; a key written into the file reads
// back as written, in memory and after saving and reading the file again,
// and writing it changes no other key's value.
#include "fuzz/fuzz_support.h"

#include "support/ini_file.h"
#include "records/port_settings.h"

#include <array>

namespace {
using namespace andon;

struct Key {
    const char* section;
    const char* key;
};
// What the board reads (the port settings, the shift file) and what the
// harness writes.
// clang-format off
constexpr std::array<Key, 9> kKeys{{{"rs", "portmode"}, {"rs", "com"}, {"rs", "device"}, {"zr", "oldmc"},
                                    {"zr", "chm"}, {"RS", "PortMode"}, {"rs", "fuzzkey"}, {"fuzz", "n"},
                                    // clang-format on
                                    {"", ""}}};

struct Answers {
    std::array<QString, kKeys.size()> text;
    std::array<int, kKeys.size()> number{};
    std::array<bool, kKeys.size()> present{};
};

Answers ask(const IniFile& ini)
{
    Answers a;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const QString section = QString::fromLatin1(kKeys[i].section);
        const QString key = QString::fromLatin1(kKeys[i].key);
        a.text[i] = ini.readString(section, key, QStringLiteral("<none>"));
        a.number[i] = ini.readInteger(section, key, -12345);
        a.present[i] = ini.hasKey(section, key);
    }
    return a;
}

// Same answers, except for the keys written.
void checkSame(const Answers& a, const Answers& b)
{
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const QString key = QString::fromLatin1(kKeys[i].key);
        if (key == QLatin1String("fuzzkey") || key == QLatin1String("n"))
            continue;
        FUZZ_CHECK(a.text[i] == b.text[i]);
        FUZZ_CHECK(a.number[i] == b.number[i]);
        FUZZ_CHECK(a.present[i] == b.present[i]);
    }
}

// Section and key names match without regard to case.
void checkCase(const Answers& a)
{
    FUZZ_CHECK(a.text[0] == a.text[5] && a.number[0] == a.number[5] && a.present[0] == a.present[5]);
}

void checkWritten(const IniFile& ini)
{
    FUZZ_CHECK(ini.readString(QStringLiteral("RS"), QStringLiteral("FuzzKey"), QString()) == QLatin1String("v 1"));
    FUZZ_CHECK(ini.readInteger(QStringLiteral("fuzz"), QStringLiteral("n"), 0) == -7);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile(kPortSettingsFile, data, size);
    const PortSettings settings = loadPortSettings();
    FUZZ_CHECK(!portDevicePath(settings).isEmpty());
    volatile qsizetype sink = portModeName(settings.modules).size();
    (void)sink;

    const QString path = fuzz::scratchFolder() + QLatin1Char('/') + kPortSettingsFile;
    IniFile ini(path);
    const Answers before = ask(ini);
    checkCase(before);
    ini.writeString(QStringLiteral("rs"), QStringLiteral("fuzzkey"), QStringLiteral("v 1"));
    ini.writeInteger(QStringLiteral("fuzz"), QStringLiteral("n"), -7);
    checkWritten(ini);
    checkSame(before, ask(ini));

    FUZZ_CHECK(ini.save());
    const IniFile reread(path);
    checkWritten(reread);
    checkSame(before, ask(reread));
    return 0;
}
