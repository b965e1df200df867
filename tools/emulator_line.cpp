// The device side of the line: a pseudo-terminal (POSIX) or a serial device.
#include "concentrator_emulator.h"

#include <QSerialPort>

#if !defined(_WIN32)
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace andon {

#if !defined(_WIN32)
namespace {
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

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
} // namespace

std::unique_ptr<EmulatorLine> openPtyLine()
{
    return std::make_unique<PtyLine>();
}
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
