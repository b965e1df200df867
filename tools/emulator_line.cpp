// The device side of the line: a pseudo-terminal (POSIX) or a serial device.
#include "tools/concentrator_emulator.h"

#include <QSerialPort>

#if !defined(_WIN32)
#include <cerrno>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace andon {

#if !defined(_WIN32)
namespace {
// The baud rate of a speed code; -1 for one not in the table (a custom rate).
long baudOf(speed_t code)
{
    static const struct {
        speed_t code;
        long baud;
    } table[] = {{B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},      {B134, 134},
                 {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},      {B1200, 1200},
                 {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200},
                 {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    for (const auto& e : table)
        if (e.code == code)
            return e.baud;
    return -1;
}

std::string baudText(speed_t code)
{
    const long b = baudOf(code);
    return b < 0 ? std::string("?") : std::to_string(b);
}

// "9600 8N1 flow=none": speed (input/output when they differ), data bits,
// parity, stop bits, and the flow-control flags that are set.
std::string describe(const termios& t)
{
    const speed_t in = cfgetispeed(&t), out = cfgetospeed(&t);
    std::string r = baudText(out);
    if (in != out && in != B0) // input speed 0 means "same as output"
        r = baudText(in) + "/" + r;
    r += ' ';
    switch (t.c_cflag & CSIZE) {
    case CS5: r += '5'; break;
    case CS6: r += '6'; break;
    case CS7: r += '7'; break;
    default: r += '8'; break;
    }
    char parity = 'N';
    if (t.c_cflag & PARENB) {
        parity = (t.c_cflag & PARODD) ? 'O' : 'E';
#if defined(CMSPAR)
        if (t.c_cflag & CMSPAR)
            parity = (t.c_cflag & PARODD) ? 'M' : 'S';
#endif
    }
    r += parity;
    r += (t.c_cflag & CSTOPB) ? '2' : '1';
    std::string flow;
    auto add = [&flow](const char* f) { flow += (flow.empty() ? "" : ",") + std::string(f); };
    if (t.c_cflag & CRTSCTS)
        add("rtscts");
    if (t.c_iflag & IXON)
        add("ixon");
    if (t.c_iflag & IXOFF)
        add("ixoff");
    return r + " flow=" + (flow.empty() ? "none" : flow);
}

class PtyLine final : public EmulatorLine {
public:
    PtyLine()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        char name[256];
        if (ptsname_r(master_, name, sizeof name) != 0)
            return;
        // Holding the slave open ourselves keeps the master readable while no
        // board has it open (otherwise every read fails with EIO).
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0)
            return;
        // Raw line until the board sets its own: no echo of our frames back to
        // us, no CR/LF or XON/XOFF translation of frame bytes.
        termios t{};
        if (tcgetattr(slave_, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B9600);
            cfsetospeed(&t, B9600);
            tcsetattr(slave_, TCSANOW, &t);
        }
        path_ = name;
    }
    ~PtyLine() override
    {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    int read(uint8_t* buf, int size, int timeoutMs) override
    {
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0)
            return r < 0 && errno != EINTR ? -1 : 0;
        const ssize_t n = ::read(master_, buf, static_cast<size_t>(size));
        if (n < 0)
            return errno == EINTR || errno == EAGAIN ? 0 : -1;
        return static_cast<int>(n);
    }
    bool write(const uint8_t* data, int n) override
    {
        while (n > 0) {
            const ssize_t w = ::write(master_, data, static_cast<size_t>(n));
            if (w < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return false;
            }
            data += w;
            n -= static_cast<int>(w);
        }
        return true;
    }
    std::string path() const override { return path_; }
    std::string settings() const override
    {
        // Our slave fd is the very terminal the board opened, so it shows what
        // the board set. Linux's pty driver keeps speed, stop bits and flow
        // control as set but forces 8 data bits and no parity, so those two
        // always read 8N here.
        termios t{};
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0)
            return {};
        return describe(t);
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
} // namespace

std::unique_ptr<EmulatorLine> openPtyLine() { return std::make_unique<PtyLine>(); }
#endif

namespace {
class SerialDeviceLine final : public EmulatorLine {
public:
    explicit SerialDeviceLine(const std::string& device)
    {
        port_.setPortName(QString::fromStdString(device));
        port_.setBaudRate(QSerialPort::Baud9600);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (port_.open(QIODevice::ReadWrite))
            path_ = device;
    }
    int read(uint8_t* buf, int size, int timeoutMs) override
    {
        if (!port_.isOpen())
            return -1;
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(timeoutMs))
            return port_.error() == QSerialPort::ResourceError ? -1 : 0;
        const qint64 n = port_.read(reinterpret_cast<char*>(buf), size);
        return n < 0 ? -1 : static_cast<int>(n);
    }
    bool write(const uint8_t* data, int n) override
    {
        if (port_.write(reinterpret_cast<const char*>(data), n) != n)
            return false;
        return port_.waitForBytesWritten(1000);
    }
    std::string path() const override { return path_; }

private:
    QSerialPort port_;
    std::string path_;
};
} // namespace

std::unique_ptr<EmulatorLine> openSerialLine(const std::string& device)
{
    return std::make_unique<SerialDeviceLine>(device);
}

} // namespace andon
