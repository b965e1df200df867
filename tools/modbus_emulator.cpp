/*
 * Emulates Modbus TCP remote I/O with a Qt Modbus server that lives on a LinkThread of its own.
 * ModbusEmulator is the public face: its constructor starts the thread and runs listen() there,
 * and every later command or stats read is handed to that thread with runAndWait and blocks until
 * it returns, so EmulatedDevice's fields are only touched on the server's thread. EmulatedDevice
 * answers function codes 1, 2 and 3 from a 64-bit input word and checks its fault switches (delay,
 * exception, short) on each request. A drop works by changing the server's unit address, and a
 * close by refusing connections until a time that RefusingObserver reads from the worker.
 */
#include "tools/modbus_emulator.h"

#include "acquisition/link_worker.h"
#include "tools/emulator_commands.h"

#include <QHostAddress>
#include <QModbusPdu>
#include <QModbusTcpServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCoreApplication>
#include <QTimer>
#include <QVariant>

#include <mutex>
#include <sstream>
#include <thread>

namespace andon {

namespace {
constexpr int kInputs = 64;

// Refuses new connections while a "close SECONDS" lasts.
class RefusingObserver : public QModbusTcpConnectionObserver {
public:
    // Holds a reference to the worker's refuseUntil_, so a later "close" changes what this
    // observer sees without installing it again.
    explicit RefusingObserver(const ModbusEmulator::TimePoint& until) : until_(until) {}
    // refuseUntil_ starts as a default time_point, the clock's epoch, which now() is never before,
    // so connections are accepted until a "close" moves it.
    bool acceptNewConnection(QTcpSocket*) override { return std::chrono::steady_clock::now() >= until_; }

private:
    const ModbusEmulator::TimePoint& until_;
};

class EmulatedDevice : public QModbusTcpServer {
public:
    // The device's state, all on the server's thread.
    uint64_t inputs = 0;
    int address = 0;
    int delayMs = 0;
    int exceptionCode = 0; // 0: none
    bool shortAnswers = false;
    ModbusEmulatorStats stats;
    std::function<void(ModbusEmulator::TimePoint)>* onAnswerSent = nullptr;

protected:
    QModbusResponse processRequest(const QModbusPdu& request) override
    {
        // Counted before any check, so requests takes in exception answers as well as data
        // answers.
        ++stats.requests;
        // The sleep blocks the server's thread, so each delayed request holds up every connection
        // and any command waiting in runAndWait too.
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const auto fc = request.functionCode();
        // A set exception code wins over everything, even function codes the device does not
        // support.
        if (exceptionCode != 0) {
            ++stats.exceptions;
            return QModbusExceptionResponse(fc, static_cast<QModbusExceptionResponse::ExceptionCode>(exceptionCode));
        }
        const QByteArray d = request.data();
        const bool bits = fc == QModbusPdu::ReadCoils || fc == QModbusPdu::ReadDiscreteInputs;
        if (!bits && fc != QModbusPdu::ReadHoldingRegisters) {
            ++stats.exceptions;
            return QModbusExceptionResponse(fc, QModbusExceptionResponse::IllegalFunction);
        }
        // A read request's data is four bytes: start address and quantity, each big-endian.
        if (d.size() != 4) {
            ++stats.exceptions;
            return QModbusExceptionResponse(fc, QModbusExceptionResponse::IllegalDataValue);
        }
        // Made relative to the configured address: with address 100, a request for 100 starts at
        // input item 0.
        const int start = (uint8_t(d[0]) << 8 | uint8_t(d[1])) - address;
        const int count = uint8_t(d[2]) << 8 | uint8_t(d[3]);
        const int width = bits ? 1 : 16; // inputs per item
        // Coils and discrete inputs may reach input 64; registers take 16 inputs each, so at most
        // 4 fit. Registers start 2 count 2 gives 4*16 = 64 and passes; start 3 count 2 gives 80
        // and is refused.
        if (count < 1 || start < 0 || (start + count) * width > kInputs) {
            ++stats.exceptions;
            return QModbusExceptionResponse(fc, QModbusExceptionResponse::IllegalDataAddress);
        }
        // Shifted so the first item asked for sits at bit 0.
        const uint64_t v = inputs >> (start * width);
        QByteArray payload;
        if (bits) {
            // Bits are packed eight per byte, lowest first. For count 10: two bytes, and the
            // second is masked with 0x03 so only bits 9 and 10 may be set.
            for (int i = 0; i < (count + 7) / 8; ++i) {
                const int left = count - 8 * i; // bits beyond the count are zero
                const uint8_t mask = left >= 8 ? 0xFF : static_cast<uint8_t>((1u << left) - 1);
                payload.append(static_cast<char>(static_cast<uint8_t>(v >> (8 * i)) & mask));
            }
        } else {
            for (int r = 0; r < count; ++r) {
                // Each register takes the next 16 inputs and is sent high byte first.
                const uint16_t reg = static_cast<uint16_t>(v >> (16 * r));
                payload.append(static_cast<char>(reg >> 8));
                payload.append(static_cast<char>(reg & 0xFF));
            }
        }
        if (shortAnswers) {
            // One byte (a register: two) fewer than asked for, with a byte
            // count that matches what is sent, so only the count tells.
            payload.chop(bits ? 1 : 2);
            ++stats.shortAnswers;
        } else {
            ++stats.answered;
        }
        // The byte count is taken after any chop, so it matches what is sent: 10 coils give 2
        // bytes normally, 1 when short.
        payload.prepend(static_cast<char>(payload.size()));
        // Points at ModbusEmulator::onAnswerSent, which may be empty; exception answers return
        // earlier and never reach this call.
        if (onAnswerSent && *onAnswerSent)
            (*onAnswerSent)(std::chrono::steady_clock::now());
        return QModbusResponse(fc, payload);
    }
};
} // namespace

// Lives in the server's thread; owns the server, made there.
class ModbusServerWorker : public LinkWorker {
public:
    // Runs on the server's thread (through runAndWait from the constructor), so the device and the
    // sockets it makes belong to that thread.
    bool listen(int port, int unit, int address, const std::string& host,
                std::function<void(ModbusEmulator::TimePoint)>* onAnswerSent)
    {
        device_ = new EmulatedDevice;
        device_->setParent(this);
        device_->address = address;
        device_->onAnswerSent = onAnswerSent;
        unit_ = unit;
        device_->setServerAddress(unit);
        device_->installConnectionObserver(new RefusingObserver(refuseUntil_));
        device_->setConnectionParameter(QModbusDevice::NetworkAddressParameter, QString::fromStdString(host));
        device_->setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
        if (!device_->connectDevice())
            return false;
        // Read from the internal QTcpServer because with port 0 the system picks it; a missing
        // server gives 0 and listen reports failure.
        const auto* server = device_->findChild<QTcpServer*>();
        port_ = server ? server->serverPort() : 0;
        dropEnd_ = new QTimer(this);
        dropEnd_->setSingleShot(true);
        connect(dropEnd_, &QTimer::timeout, this, [this] { setDropping(false); });
        return port_ > 0;
    }
    // Called on the server's thread from the destructor, before the thread is joined.
    void stop()
    {
        if (device_)
            device_->disconnectDevice();
        // The server frees a connection's buffer when its socket goes, and a
        // closed socket goes by deleteLater: let it go before the thread ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete device_;
        device_ = nullptr;
    }
    int port() const { return port_; }
    std::string command(const std::vector<std::string>& w);
    // A copy, made on the server's thread by stats() below.
    ModbusEmulatorStats stats() const { return device_ ? device_->stats : ModbusEmulatorStats{}; }

private:
    // A dropped request goes to another unit: the server ignores requests
    // that are not for its own unit, and answers nothing.
    void setDropping(bool on) { device_->setServerAddress(on ? (unit_ + 1) % 256 : unit_); }

    EmulatedDevice* device_ = nullptr;
    QTimer* dropEnd_ = nullptr;
    int unit_ = 1;
    int port_ = 0;
    ModbusEmulator::TimePoint refuseUntil_{};
};

// Input commands (handled by inputCommand on device_->inputs) are tried first; the rest are the
// fault switches, each replying okReply(w) on success.
std::string ModbusServerWorker::command(const std::vector<std::string>& w)
{
    if (!device_)
        return "error not listening";
    if (std::optional<std::string> reply = inputCommand(w, device_->inputs))
        return *reply;
    const std::string& c = w[0];
    // "drop on" and "drop off" stop the timer, so an earlier timed drop cannot end them; a timed
    // drop restarts it, so "drop 5" replaces whatever time was left.
    if ((c == "drop" || c == "silence") && w.size() == 2) {
        bool on = false;
        double s = 0;
        if (parseOnOff(w[1], on)) {
            dropEnd_->stop();
            setDropping(on);
        } else if (parseSeconds(w[1], s)) {
            setDropping(true);
            // Seconds become milliseconds, truncated: 2.5 gives 2500.
            dropEnd_->start(static_cast<int>(s * 1000));
        } else {
            return "error drop on|off|SECONDS";
        }
        return okReply(w);
    }
    if (c == "delay" && w.size() == 2) {
        int ms = -1;
        try {
            // std::stoi reads a leading number ("12ms" gives 12) and throws on none, which leaves
            // -1 and the error reply.
            ms = std::stoi(w[1]);
        } catch (...) {
        }
        if (ms < 0 || ms > 60000)
            return "error delay MS, MS = 0..60000";
        device_->delayMs = ms;
        return okReply(w);
    }
    if (c == "exception" && w.size() == 2) {
        int code = -1;
        bool on = true;
        // "off" clears the code; anything else must be a number, and 0 clears it as well.
        if (parseOnOff(w[1], on) && !on) {
            code = 0;
        } else {
            try {
                code = std::stoi(w[1]);
            } catch (...) {
            }
        }
        if (code < 0 || code > 255)
            return "error exception CODE|off, CODE = 1..255";
        device_->exceptionCode = code;
        return okReply(w);
    }
    if (c == "short" && w.size() == 2) {
        bool on = false;
        if (!parseOnOff(w[1], on))
            return "error short on|off";
        device_->shortAnswers = on;
        return okReply(w);
    }
    if (c == "close" && (w.size() == 1 || w.size() == 2)) {
        double s = 0;
        if (w.size() == 2 && !parseSeconds(w[1], s))
            return "error close [SECONDS]";
        // Without SECONDS, s is 0: current connections are closed and new ones accepted at once.
        refuseUntil_ =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
        // Only connected sockets are counted and closed, so the closed count does not grow for
        // sockets already going.
        for (QTcpSocket* socket : device_->findChildren<QTcpSocket*>()) {
            if (socket->state() == QAbstractSocket::ConnectedState) {
                ++device_->stats.closed;
                socket->disconnectFromHost();
            }
        }
        return okReply(w);
    }
    // okReply's text without its first two characters, so the reply reads "error unknown command:"
    // followed by the words.
    return "error unknown command:" + okReply(w).substr(2);
}

// Blocks until listen has run on the server's thread; on failure port_ stays 0 and ok() is false.
ModbusEmulator::ModbusEmulator(int port, int unit, int address, const std::string& listen)
    : worker_(std::make_unique<ModbusServerWorker>()), thread_(std::make_unique<LinkThread>("modbus emulator"))
{
    thread_->ensureStarted(*worker_);
    // The device keeps a pointer to this object's onAnswerSent, so the callback must be set before
    // traffic and the object must stay in place.
    worker_->runAndWait([&] { return worker_->listen(port, unit, address, listen, &onAnswerSent); });
    port_ = worker_->port();
}

ModbusEmulator::~ModbusEmulator()
{
    // The device and its sockets are stopped on their own thread before the thread is joined
    // below.
    worker_->runAndWait([this] {
        worker_->stop();
        return true;
    });
    thread_.reset(); // joins before the worker goes
}

const char* ModbusEmulator::commandHelp()
{
    return "commands (command line, script file and stdin):\n"
           "  set N 0|1        input N (1..64) off or on\n"
           "  inputs HEX       all 64 inputs at once, bit 0 = input 1\n"
           "  clear            all inputs off\n"
           "  drop on|off      stop or resume answering (requests are read and left unanswered)\n"
           "  drop SECONDS     answer nothing for that long (\"silence\" does the same)\n"
           "  delay MS         every answer MS milliseconds late (0 = at once)\n"
           "  exception CODE   answer every request with exception CODE (2 illegal address,\n"
           "                   4 device failure, 6 busy ...); \"exception off\" ends it\n"
           "  short on|off     answers one byte (a register: two) short of what was asked\n"
           "  close [SECONDS]  close every connection; refuse new ones for SECONDS\n"
           "  stats            print: stats requests=R answered=A exceptions=E short=S closed=C\n"
           "  quit\n";
}

// Blank lines and lines starting with '#' give an empty reply; "stats" and "quit" are handled
// here, everything else runs on the server's thread.
std::string ModbusEmulator::command(const std::string& line)
{
    const std::vector<std::string> w = commandWords(line);
    if (w.empty() || w[0][0] == '#')
        return {};
    if (w[0] == "stats" && w.size() == 1)
        return statsLine();
    if (w[0] == "quit" && w.size() == 1) {
        // Only raises a flag; the caller's loop reads it through quitRequested().
        quit_.store(true);
        return okReply(w);
    }
    std::string reply;
    worker_->runAndWait([&] {
        reply = worker_->command(w);
        return true;
    });
    return reply;
}

ModbusEmulatorStats ModbusEmulator::stats() const
{
    ModbusEmulatorStats s;
    // Copied on the server's thread, where processRequest increments the counters, so they are
    // read in between requests.
    worker_->runAndWait([&] {
        s = worker_->stats();
        return true;
    });
    return s;
}

std::string ModbusEmulator::statsLine() const
{
    const ModbusEmulatorStats s = stats();
    std::ostringstream o;
    o << "stats requests=" << s.requests << " answered=" << s.answered << " exceptions=" << s.exceptions
      << " short=" << s.shortAnswers << " closed=" << s.closed;
    return o.str();
}

} // namespace andon
