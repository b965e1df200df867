/*
 * Reads the [modbus] section of an ini file into ModbusSettings. Without a host, it returns the
 * defaults and reads nothing else. Every present but unusable value is replaced by its default,
 * and a line saying so is appended to warnings.
 */
#include "records/modbus_settings.h"

#include "support/app_folder.h"
#include "support/ini_file.h"

namespace andon {

QString ModbusSettings::endpoint() const { return host + QLatin1Char(':') + QString::number(port); }

QString modbusFunctionName(ModbusFunction f)
{
    switch (f) {
    case ModbusFunction::Coils: return QStringLiteral("coils");
    case ModbusFunction::HoldingRegisters: return QStringLiteral("holding_registers");
    // DiscreteInputs, and any value outside the enum, fall through to "discrete_inputs".
    case ModbusFunction::DiscreteInputs: break;
    }
    return QStringLiteral("discrete_inputs");
}

// The default file sits in the program's folder.
ModbusSettings loadModbusSettings() { return loadModbusSettings(appFolder() + kModbusSettingsFile); }

ModbusSettings loadModbusSettings(const QString& iniPath)
{
    const IniFile ini(iniPath);
    const QString sec = QStringLiteral("modbus");
    ModbusSettings m;
    m.host = ini.readString(sec, QStringLiteral("host"), QString()).trimmed();
    // No host: defaults, no warnings, and no other key is read.
    if (m.host.isEmpty())
        return m;

    // A value that cannot be used is named with the default taken instead:
    // the board still reads its inputs, and whoever set it up sees why not
    // the way they meant.
    auto warn = [&](const QString& key, const QString& text, const QString& allowed, const QString& fallback) {
        m.warnings << QStringLiteral("andon.ini [modbus]: niewłaściwe %1=%2 (%3), przyjęto %4")
                          .arg(key, text, allowed, fallback);
    };
    // An absent key gives def silently; a present key that is not an integer, or is outside
    // low..high, gives def with a warning.
    auto number = [&](const QString& key, int def, int low, int high, const QString& allowed) {
        if (!ini.hasKey(sec, key))
            return def;
        const QString text = ini.readString(sec, key, QString()).trimmed();
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok && v >= low && v <= high)
            return v;
        warn(key, text, allowed, QString::number(def));
        return def;
    };
    m.port = number(QStringLiteral("port"), 502, 1, 65535, QStringLiteral("dozwolone 1..65535"));
    m.unit = number(QStringLiteral("unit"), 1, 0, 255, QStringLiteral("dozwolone 0..255"));
    m.address = number(QStringLiteral("address"), 0, 0, 65535, QStringLiteral("dozwolone 0..65535"));
    m.pollMs = number(QStringLiteral("poll_ms"), 100, 10, 60000, QStringLiteral("dozwolone 10..60000"));
    // The range check alone lets 40 through; the multiple-of-16 check below then warns and sets
    // 16.
    m.inputs = number(QStringLiteral("inputs"), 16, 16, 64, QStringLiteral("dozwolone 16, 32, 48, 64"));
    if (m.inputs % 16 != 0) {
        warn(QStringLiteral("inputs"), QString::number(m.inputs), QStringLiteral("dozwolone 16, 32, 48, 64"),
             QStringLiteral("16"));
        m.inputs = 16;
    }
    // Names are matched case-insensitively; an unknown name leaves m.function as it was and warns.
    if (ini.hasKey(sec, QStringLiteral("function"))) {
        const QString text = ini.readString(sec, QStringLiteral("function"), QString()).trimmed();
        const QString name = text.toLower();
        if (name == QLatin1String("coils"))
            m.function = ModbusFunction::Coils;
        else if (name == QLatin1String("holding_registers"))
            m.function = ModbusFunction::HoldingRegisters;
        else if (name != QLatin1String("discrete_inputs"))
            warn(QStringLiteral("function"), text,
                 QStringLiteral("dozwolone discrete_inputs, coils, holding_registers"),
                 QStringLiteral("discrete_inputs"));
    }
    // The last input must have an address: 65535 is the highest.
    if (m.address + m.readCount() - 1 > 65535) {
        // E.g. address 65530 with readCount() 16 would end at 65545, so address falls back to 0.
        warn(QStringLiteral("address"), QString::number(m.address),
             QStringLiteral("ostatnie wejście poza adresem 65535"), QStringLiteral("0"));
        m.address = 0;
    }
    return m;
}

} // namespace andon
