#include "serial_link.h"

#include <QMetaObject>
#include <QObject>
#include <QSerialPort>
#include <QThread>

#include <chrono>
#include <thread>

namespace andon {

// Lives in the serial thread; owns the port, which it creates there, and the
// frame assembler, which only this thread touches.
class SerialPortWorker : public QObject {
    Q_OBJECT
public:
    explicit SerialPortWorker(SerialLink& link) : link_(link) {}

public slots:
    void doOpen();
    void doClose();
    void doWrite();

private:
    void closePort();
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);
    void finish(bool result);

    SerialLink& link_;
    QSerialPort* port_ = nullptr;
    FrameAssembler assembler_;
};

void SerialPortWorker::finish(bool result)
{
    std::lock_guard<std::mutex> lk(link_.cmdMutex_);
    link_.cmdResult_ = result;
    link_.cmdDone_ = true;
    link_.cmdCv_.notify_all();
}

void SerialPortWorker::closePort()
{
    link_.open_.store(false);
    if (port_) {
        port_->disconnect(this);
        port_->close();
        delete port_;
        port_ = nullptr;
    }
}

void SerialPortWorker::doOpen()
{
    closePort();
    QString device;
    {
        std::lock_guard<std::mutex> lk(link_.cmdMutex_);
        device = link_.cmdDevice_;
        assembler_.setModules(link_.cmdModules_);
    }
    port_ = new QSerialPort(this);
    port_->setPortName(device);
    port_->setBaudRate(QSerialPort::Baud9600);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        delete port_;
        port_ = nullptr;
        finish(false);
        return;
    }
    // Some lines (pseudo-terminals, three-wire adapters) have no modem lines;
    // the concentrator does not need them, so a refusal is not a failure.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(true);
    port_->clearError();
    connect(port_, &QSerialPort::readyRead, this, &SerialPortWorker::onReadyRead);
    // Queued, so the port is not closed under the notification that reported it.
    connect(port_, &QSerialPort::errorOccurred, this, &SerialPortWorker::onError, Qt::QueuedConnection);
    link_.open_.store(true);
    finish(true);
}

void SerialPortWorker::doClose()
{
    closePort();
    finish(true);
}

void SerialPortWorker::doWrite()
{
    if (port_ && port_->isOpen()) {
        const char req = static_cast<char>(FrameAssembler::kRequest);
        port_->write(&req, 1);
    }
}

void SerialPortWorker::onReadyRead()
{
    if (!port_)
        return;
    // Every byte goes through the assembler in arrival order, however many came.
    uint8_t buf[512];
    for (;;) {
        const qint64 n = port_->read(reinterpret_cast<char*>(buf), sizeof buf);
        if (n <= 0)
            break;
        for (qint64 i = 0; i < n; ++i) {
            link_.bytes_.fetch_add(1, std::memory_order_relaxed);
            const FrameAssembler::Outcome o = assembler_.feed(buf[i]);
            if (o == FrameAssembler::Outcome::Partial)
                continue;
            if (o == FrameAssembler::Outcome::GoodFrame)
                link_.image_.publish(assembler_.groups());
            link_.state_.frameReceived(o == FrameAssembler::Outcome::GoodFrame);
        }
    }
}

void SerialPortWorker::onError(QSerialPort::SerialPortError e)
{
    // The device went away (adapter pulled, emulator ended): drop the port;
    // supervision reports the lost link.
    if (e == QSerialPort::ResourceError)
        closePort();
}

SerialLink::SerialLink(InputImage& image) : image_(image) {}

SerialLink::~SerialLink()
{
    if (!thread_)
        return;
    call("doClose");
    thread_->quit();
    thread_->wait();
    delete worker_;
    delete thread_;
}

void SerialLink::ensureThread()
{
    // The thread starts with the first open, so a board in simulator mode
    // runs none.
    if (thread_)
        return;
    worker_ = new SerialPortWorker(*this);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("serial link"));
    worker_->moveToThread(thread_);
    thread_->start();
}

bool SerialLink::call(const char* slot, const QString& device, uint8_t modules)
{
    std::lock_guard<std::mutex> one(callMutex_);
    {
        std::lock_guard<std::mutex> lk(cmdMutex_);
        cmdDevice_ = device;
        cmdModules_ = modules;
        cmdDone_ = false;
    }
    QMetaObject::invokeMethod(worker_, slot, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lk(cmdMutex_);
    cmdCv_.wait(lk, [this] { return cmdDone_; });
    return cmdResult_;
}

bool SerialLink::open(const QString& device, uint8_t modules)
{
    {
        std::lock_guard<std::mutex> lk(cmdMutex_);
        device_ = device;
    }
    modules_.store(modules);
    ensureThread();
    return call("doOpen", device, modules);
}

void SerialLink::close()
{
    if (thread_)
        call("doClose");
}

QString SerialLink::device() const
{
    std::lock_guard<std::mutex> lk(cmdMutex_);
    return device_;
}

void SerialLink::sendRequest()
{
    // Part of the polling rhythm: about 100 ms of sleep plus 4 ms per request.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    if (open_.load())
        QMetaObject::invokeMethod(worker_, "doWrite", Qt::QueuedConnection);
    requests_.fetch_add(1);
}

} // namespace andon

#include "serial_link.moc"
