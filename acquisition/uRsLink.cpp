#include "uRsLink.h"

#include <QMetaObject>
#include <QObject>
#include <QSerialPort>
#include <QThread>

#include <chrono>
#include <thread>

#include "uInputImage.h"

// Lives in the event thread; owns the port, which it creates there.
class TRsPortWorker : public QObject {
    Q_OBJECT
public:
    explicit TRsPortWorker(TRsLink& link) : link_(link) {}

public slots:
    void doOpen();
    void doClose();
    void doShutdown();
    void doWrite();

private:
    void closePort();
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);
    void finish(bool result);

    TRsLink& link_;
    QSerialPort* port_ = nullptr;
};

void TRsPortWorker::finish(bool result)
{
    std::lock_guard<std::mutex> lk(link_.cmdMutex_);
    link_.cmdResult_ = result;
    link_.cmdDone_ = true;
    link_.cmdCv_.notify_all();
}

void TRsPortWorker::closePort()
{
    link_.open_.store(false);
    if (port_) {
        port_->disconnect(this);
        port_->close();
        delete port_;
        port_ = nullptr;
    }
}

void TRsPortWorker::doOpen()
{
    closePort();
    QString device;
    {
        std::lock_guard<std::mutex> lk(link_.cmdMutex_);
        device = link_.cmdDevice_;
        link_.portmode = link_.cmdModules_;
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
    connect(port_, &QSerialPort::readyRead, this, &TRsPortWorker::onReadyRead);
    // Queued, so the port is not closed under the notification that reported it.
    connect(port_, &QSerialPort::errorOccurred, this, &TRsPortWorker::onError, Qt::QueuedConnection);
    link_.open_.store(true);
    finish(true);
}

void TRsPortWorker::doClose()
{
    closePort();
    finish(true);
}

void TRsPortWorker::doShutdown()
{
    closePort();
    finish(true);
}

void TRsPortWorker::doWrite()
{
    if (port_ && port_->isOpen()) {
        const char req = static_cast<char>(TRsProtocol::kRequest);
        port_->write(&req, 1);
    }
}

void TRsPortWorker::onReadyRead()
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
            link_.licznikbajtow.fetch_add(1, std::memory_order_relaxed);
            if (link_.feed(buf[i]))
                link_.image_->publish(link_.bajtyrs);
        }
    }
}

void TRsPortWorker::onError(QSerialPort::SerialPortError e)
{
    // The device went away (adapter pulled, emulator ended): drop the port;
    // supervision reports the lost link, nothing reopens it.
    if (e == QSerialPort::ResourceError)
        closePort();
}

TRsLink::TRsLink(TConcentratorImage* image) : image_(image ? image : &ConcentratorImage())
{
    worker_ = new TRsPortWorker(*this);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("rs event"));
    worker_->moveToThread(thread_);
    thread_->start();
}

TRsLink::~TRsLink()
{
    call("doShutdown");
    thread_->quit();
    thread_->wait();
    delete worker_;
    delete thread_;
}

bool TRsLink::call(const char* slot, const QString& device, uint8_t modules)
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

bool TRsLink::Open(const QString& device, uint8_t modules)
{
    return call("doOpen", device, modules);
}

void TRsLink::Close()
{
    call("doClose");
}

void TRsLink::sendrs()
{
    lw.store(0);
    // Part of the polling rhythm: about 100 ms of sleep plus 4 ms per request.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    if (open_.load())
        QMetaObject::invokeMethod(worker_, "doWrite", Qt::QueuedConnection);
    licznikzapytan.fetch_add(1);
}

#include "uRsLink.moc"
