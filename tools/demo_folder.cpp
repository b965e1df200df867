/*
 * Writes the demo folder's files: the configuration (the sample one only when missing), the
 * emulator's script made from it, the port settings, and the Modbus settings when asked for or
 * when an earlier demo left some. The record functions find their files through appFolder(), so
 * FolderScope points it at the demo folder for the whole call and puts it back on every return.
 * The configuration is loaded back before the script is made, so the script follows the file
 * actually in the folder.
 */
#include "tools/demo_folder.h"

#include "support/app_folder.h"
#include "tools/demo_script.h"
#include "support/ini_file.h"
#include "records/modbus_settings.h"
#include "records/port_settings.h"
#include "records/record_files.h"
#include "tools/sample_board.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <memory>

namespace andon {

namespace {
// The record files find their folder through appFolder(); this points it at
// the demo folder for as long as the preparation takes.
class FolderScope {
public:
    // Remembers the current folder before switching. The destructor restores it, also on the early
    // failure returns.
    explicit FolderScope(const QString& folder) : before_(appFolder()) { setAppFolder(folder); }
    ~FolderScope() { setAppFolder(before_); }
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

private:
    QString before_;
};

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

bool prepareDemoFolder(const QString& folder, const QString& device, QString* error, const QString& modbus)
{
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("cannot make the folder %1").arg(folder));
    const QDir dir(folder);
    FolderScope scope(dir.absolutePath());

    // BoardConfig is large: on the heap.
    auto config = std::make_unique<BoardConfig>();
    // An existing configuration is kept, so changes made on the demo board survive a new demo
    // start.
    if (!QFile::exists(dir.filePath(kConfigFile))) {
        fillSampleConfig(*config);
        if (!saveConfig(*config))
            return fail(error, QStringLiteral("%1: cannot be written").arg(dir.filePath(kConfigFile)));
    }
    loadConfig(*config);

    // QSaveFile writes to a temporary file and replaces the script only on commit, so a failed
    // write leaves the old script whole.
    QSaveFile script(dir.filePath(kDemoScriptFile));
    const std::string text = demoScript(*config);
    if (!script.open(QIODevice::WriteOnly) ||
        script.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !script.commit())
        return fail(error, QStringLiteral("%1: %2").arg(script.fileName(), script.errorString()));

    IniFile ini(dir.filePath(kPortSettingsFile));
    const QString rs = QStringLiteral("rs");
    // Only the rs keys written here change. Port mode 4 selects the concentrator on device; 0,
    // with no device, selects the board's simulator.
    ini.writeInteger(rs, QStringLiteral("portmode"), device.isEmpty() ? 0 : 4);
    if (!device.isEmpty())
        ini.writeString(rs, QStringLiteral("device"), device);
    if (!ini.save())
        return fail(error, QStringLiteral("%1: cannot be written").arg(ini.path()));

    IniFile plant(dir.filePath(kModbusSettingsFile));
    const QString section = QStringLiteral("modbus");
    if (modbus.isEmpty() && plant.readString(section, QStringLiteral("host"), QString()).isEmpty())
        return true; // no Modbus now or before: the file is left as it is, or not made
    const qsizetype colon = modbus.lastIndexOf(QLatin1Char(':'));
    plant.writeString(section, QStringLiteral("host"), modbus.left(colon));
    if (!modbus.isEmpty()) {
        plant.writeString(section, QStringLiteral("port"), modbus.mid(colon + 1));
        plant.writeString(section, QStringLiteral("function"), QStringLiteral("discrete_inputs"));
        plant.writeInteger(section, QStringLiteral("address"), 0);
        plant.writeInteger(section, QStringLiteral("inputs"), 64);
    }
    if (!plant.save())
        return fail(error, QStringLiteral("%1: cannot be written").arg(plant.path()));
    return true;
}

} // namespace andon
