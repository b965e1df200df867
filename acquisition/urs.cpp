#include "urs.h"

Trs* rs = nullptr;

Trs::Trs(QWidget* parent) : QWidget(parent) {}
Trs::~Trs() = default;
bool Trs::OpenPort(const QString&) { return false; }
bool Trs::IsPortOpen() const { return false; }
void Trs::sendrs() {}
void Trs::LinkSupervision()
{
    ++timeoutl;
    if (timeoutl > settimeout2 && !port_error)
        port_error = true;
}
QString Trs::PortName(int port_nr, const QString& device)
{
    if (!device.isEmpty())
        return device;
#if defined(Q_OS_WIN)
    return QStringLiteral("COM") + QString::number(port_nr);
#else
    return QStringLiteral("/dev/ttyS") + QString::number(port_nr - 1);
#endif
}
