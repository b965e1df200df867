#pragma once
// How the board reaches its inputs: "rs_config.ini", section [rs], read only.
#include <QString>

#include <cstdint>

namespace andon {

inline const QString kPortSettingsFile = QStringLiteral("rs_config.ini");

struct PortSettings {
    uint8_t modules = 0;     // "portmode": 0 simulator, 1..4 concentrator modules of 16 inputs
    int comNumber = 1;       // "com": COMn on Windows, /dev/ttyS(n-1) elsewhere
    QString device;          // "device": a full device path, used instead of "com"
    int timeoutSeconds = 10; // link supervision limit

    bool usesConcentrator() const { return modules != 0; }
};

PortSettings loadPortSettings();
// "Symulator", "16In" … "64In"; empty for anything else.
QString portModeName(int modules);
// The device to open: `device` when set, else the name for `comNumber`.
QString portDevicePath(const PortSettings& settings);

} // namespace andon
