// andon-demo-setup: prepares the demo board's folder. See --help.
#include "tools/demo_folder.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
// clang-format off
const char* kUsage =
    "usage: andon-demo-setup FOLDER [--device PATH] [--modbus HOST:PORT]\n"
    "Prepares FOLDER for the demo board (bash tools/board.sh demo does this):\n"
    "  vacfg.dat      twelve sample stations; written only when FOLDER has none,\n"
    "                 so that changes made on the demo board stay\n"
    "  demo.script    the signals for andon-concentrator-emu --script, made afresh\n"
    "                 from FOLDER's vacfg.dat: five minutes of a shift, repeated\n"
    "  rs_config.ini  portmode=4 and device=PATH with --device (the emulator's\n"
    "                 pseudo-terminal or its --link); without it portmode=0, the\n"
    "                 board's simulator\n"
    "  andon.ini      with --modbus, [modbus] reading the 64 inputs of the Modbus\n"
    "                 emulator at HOST:PORT instead; without it, a Modbus host\n"
    "                 left there is emptied\n";
// clang-format on
} // namespace

// Arguments are read in one pass from index 1, since index 0 is the program; the first word not
// starting with '-' becomes the folder, and a second such word, an unknown option or an option
// without its value ends in the usage text on standard error with exit code 2.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString folder, device, modbus;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A "--device" given as the last word has no path after it, so it is not taken as an
        // option here and falls through to the usage error.
        if (a == QLatin1String("--device") && i + 1 < args.size()) {
            device = args[++i];
        } else if (a == QLatin1String("--modbus") && i + 1 < args.size() && args[i + 1].contains(QLatin1Char(':'))) {
            modbus = args[++i];
        } else if (!a.startsWith(QLatin1Char('-')) && folder.isEmpty()) {
            folder = a;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // Options alone, or no arguments at all, give the usage error too, since the folder is
    // required.
    if (folder.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QString error;
    // Empty device and modbus strings are passed on as they are; exit code 1 keeps a failed
    // preparation apart from the usage error's 2.
    if (!andon::prepareDemoFolder(folder, device, &error, modbus)) {
        std::fprintf(stderr, "andon-demo-setup: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
