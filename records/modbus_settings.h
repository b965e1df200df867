#pragma once
// Inputs from Modbus TCP remote I/O: section [modbus] of "andon.ini" beside
// the program, read only. A `host` there makes the board read its inputs from
// that device instead of the concentrator named in rs_config.ini.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace andon {

enum class ModbusFunction { DiscreteInputs, Coils, HoldingRegisters };

struct ModbusSettings {
    QString host; // empty: no Modbus device, the concentrator or the simulator
    int port = 502;
    int unit = 1;
    ModbusFunction function = ModbusFunction::DiscreteInputs;
    int address = 0; // of the first input (bit or register)
    int inputs = 16; // 16, 32, 48 or 64
    int pollMs = 100;
    // One Polish line per value that could not be used and the default taken
    // in its place.
    QStringList warnings;

    bool enabled() const { return !host.isEmpty(); }
    // "host:port", as the status bar and the input window show it.
    QString endpoint() const;
    // Bits or registers read per request: holding registers carry 16 inputs each.
    int readCount() const { return function == ModbusFunction::HoldingRegisters ? inputs / 16 : inputs; }
};

inline const QString kModbusSettingsFile = QStringLiteral("andon.ini");

ModbusSettings loadModbusSettings(); // appFolder() + andon.ini
ModbusSettings loadModbusSettings(const QString& iniPath);
// "discrete_inputs", "coils", "holding_registers".
QString modbusFunctionName(ModbusFunction f);

} // namespace andon
