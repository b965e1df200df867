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
    void doReopen();

private:
    bool openPort(const QString& device, uint8_t modules);
    void closePort();
    void onReadyRead();
    void onError(int generation, QSerialPort::SerialPortError e);
    void finish(bool result);

    SerialLink& link_;
    QSerialPort* port_ = nullptr;
    int generation_ = 0; // of port_: an error queued by a port since closed is stale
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

bool SerialPortWorker::openPort(const QString& device, uint8_t modules)
{
    closePort();
    // A fresh assembler: half a frame from the old line must not start the new one.
    assembler_ = FrameAssembler();
    assembler_.setModules(modules);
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
        return false;
    }
    // Some lines (pseudo-terminals, three-wire adapters) have no modem lines;
    // the concentrator does not need them, so a refusal is not a failure.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(true);
    port_->clearError();
    connect(port_, &QSerialPort::readyRead, this, &SerialPortWorker::onReadyRead);
    // Queued, so the port is not closed under the notification that reported it.
    const int generation = ++generation_;
    connect(
        port_, &QSerialPort::errorOccurred, this,
        [this, generation](QSerialPort::SerialPortError e) { onError(generation, e); }, Qt::QueuedConnection);
    link_.open_.store(true);
    return true;
}

void SerialPortWorker::doOpen()
{
    QString device;
    uint8_t modules;
    {
        std::lock_guard<std::mutex> lk(link_.cmdMutex_);
        device = link_.cmdDevice_;
        modules = link_.cmdModules_;
    }
    finish(openPort(device, modules));
}

void SerialPortWorker::doReopen()
{
    // Nothing to mend when the owner has closed the link since the request,
    // or when frames have come in meanwhile.
    if (link_.wanted_.load() && !(port_ && !link_.state_.lost())) {
        QString device;
        {
            std::lock_guard<std::mutex> lk(link_.cmdMutex_);
            device = link_.device_;
        }
        link_.reopenAttempts_.fetch_add(1);
        if (openPort(device, link_.modules_.load()))
            link_.reopens_.fetch_add(1);
    }
    link_.reopenQueued_.store(false);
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

void SerialPortWorker::onError(int generation, QSerialPort::SerialPortError e)
{
    if (generation != generation_ || !port_)
        return;
    // The device went away (adapter pulled, emulator ended): drop the port;
    // supervision reports the lost link and retries the device. A hung-up
    // line reads as readable with nothing to read (ReadError) until the next
    // write fails, so that counts as gone too; keeping the port would spin
    // this thread on the notifications.
    if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
        closePort();
}

SerialLink::SerialLink(InputImage& image) : image_(image) {}

SerialLink::~SerialLink()
{
    if (!thread_)
        return;
    wanted_.store(false);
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
    wanted_.store(true);
    retrySeconds_ = 0;
    ensureThread();
    return call("doOpen", device, modules);
}

void SerialLink::close()
{
    // First, so a reopen already queued finds nothing to do.
    wanted_.store(false);
    if (thread_)
        call("doClose");
}

void SerialLink::superviseSecond()
{
    state_.superviseSecond(timeoutSeconds_.load());
    const bool closed = !open_.load();
    if (!wanted_.load() || (!closed && !state_.lost())) {
        retrySeconds_ = 0;
        return;
    }
    if (++retrySeconds_ < (closed ? kClosedRetrySeconds : kLostRetrySeconds))
        return;
    retrySeconds_ = 0;
    requestReopen();
}

void SerialLink::requestReopen()
{
    if (!thread_ || !wanted_.load())
        return;
    // One request waiting or under way is enough; the serial thread clears
    // the mark when it has made the attempt.
    if (reopenQueued_.exchange(true))
        return;
    QMetaObject::invokeMethod(worker_, "doReopen", Qt::QueuedConnection);
}

QString SerialLink::device() const
{
    std::lock_guard<std::mutex> lk(cmdMutex_);
    return device_;
}

void SerialLink::sendRequest()
{
    if (open_.load())
        QMetaObject::invokeMethod(worker_, "doWrite", Qt::QueuedConnection);
    requests_.fetch_add(1);
}

} // namespace andon

#include "serial_link.moc"
