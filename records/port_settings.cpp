/*
 * Reads the [rs] section of rs_config.ini into PortSettings, and turns its values into a mode
 * label for display and into the serial device to open.
 */
#include "records/port_settings.h"

#include "support/app_folder.h"
#include "support/ini_file.h"

namespace andon {

PortSettings loadPortSettings()
{
    const IniFile ini(appFolder() + kPortSettingsFile);
    const QString rs = QStringLiteral("rs");
    PortSettings p;
    // A missing portmode gives 0, the simulator. The cast keeps only the low byte, so a stored 257
    // reads as 1.
    p.modules = static_cast<uint8_t>(ini.readInteger(rs, QStringLiteral("portmode"), 0));
    p.comNumber = static_cast<uint8_t>(ini.readInteger(rs, QStringLiteral("com"), 1));
    p.device = ini.readString(rs, QStringLiteral("device"), QString());
    // The timeout is always 10 seconds; no key of the file sets it.
    p.timeoutSeconds = 10;
    return p;
}

QString portModeName(int modules)
{
    switch (modules) {
    case 0: return QStringLiteral("Symulator");
    case 1: return QStringLiteral("16In");
    case 2: return QStringLiteral("32In");
    case 3: return QStringLiteral("48In");
    case 4: return QStringLiteral("64In");
    default: return QString();
    }
}

QString portDevicePath(const PortSettings& settings)
{
    if (!settings.device.isEmpty())
        return settings.device;
#if defined(Q_OS_WIN)
    return QStringLiteral("COM") + QString::number(settings.comNumber);
#else
    // Device numbers count from 0 here, so com 1 opens /dev/ttyS0 and com 2 opens /dev/ttyS1.
    return QStringLiteral("/dev/ttyS") + QString::number(settings.comNumber - 1);
#endif
}

} // namespace andon
