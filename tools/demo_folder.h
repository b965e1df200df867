#pragma once
// The demo board's folder: a configuration to start from, the emulator's
// signal script and the port settings. The folder is the demo's own, never
// the program folder of a real board.
#include <QString>

namespace andon {

// The emulator's script in the demo folder.
inline const QString kDemoScriptFile = QStringLiteral("demo.script");

// Prepares `folder`, making it when missing:
// - vacfg.dat with the twelve sample stations, only when there is none, so
//   that changes made on the demo board stay;
// - demo.script afresh from the folder's vacfg.dat;
// - rs_config.ini: portmode=4 and device=`device`, or with an empty device
//   portmode=0 (the board's simulator); other lines of the file stay;
// - andon.ini: with `modbus` ("host:port", the Modbus emulator) a [modbus]
//   section reading its 64 inputs, which the board then takes instead of
//   rs_config.ini; without it a host left there by an earlier Modbus demo is
//   emptied, so the concentrator or the simulator is used again.
// false, with `error` set, when a file cannot be written.
bool prepareDemoFolder(const QString& folder, const QString& device, QString* error = nullptr,
                       const QString& modbus = QString());

} // namespace andon
