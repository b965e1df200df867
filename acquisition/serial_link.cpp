#include "acquisition/serial_link.h"

#include "acquisition/frame_assembler.h"
#include "acquisition/link_worker.h"

#include <QSerialPort>

#include <mutex>

namespace andon {

// Lives in the serial thread once the link has started it. Owns the port,
// which it creates there, the frame assembler, which only that thread
// touches, and the link's figures, which any thread may read. What it
// decodes leaves through the input image and the link state it is given.
class SerialPortWorker : public LinkWorker {
    Q_OBJECT
public:
    SerialPortWorker(InputImage& image, LinkState& state) : image_(image), state_(state)
    {
        // Made here, before the serial thread starts; queued, so each emit
        // from any thread runs the step on the serial thread.
        connect(this, &SerialPortWorker::requestWanted, this, &SerialPortWorker::writeRequest, Qt::QueuedConnection);
        connect(this, &SerialPortWorker::reopenWanted, this, &SerialPortWorker::reopenPort, Qt::QueuedConnection);
    }

    // ---- any thread -------------------------------------------------------------
    bool isOpen() const { return open_.load(); }
    uint8_t modules() const { return modules_.load(); }
    QString device() const
    {
        std::lock_guard<std::mutex> lk(deviceMutex_);
        return device_;
    }
    int32_t bytesReceived() const { return bytes_.load(); }
    bool reopenPending() const { return reopenQueued_.load(); }
    int32_t reopenAttempts() const { return reopenAttempts_.load(); }
    int32_t reopens() const { return reopens_.load(); }
    // open() asked for and close() not since.
    bool wanted() const { return wanted_.load(); }

    // Queues one request byte; nothing while the port is closed.
    void queueRequest()
    {
        if (open_.load())
            emit requestWanted(QPrivateSignal());
    }
    // Queues a reopen of the remembered device, unless one is waiting or under
    // way already (the serial thread clears the mark after its attempt).
    void queueReopen()
    {
        if (!wanted_.load() || reopenQueued_.exchange(true))
            return;
        emit reopenWanted(QPrivateSignal());
    }

    // ---- the owner's thread, waiting for the serial thread ---------------------
    bool open(const QString& device, uint8_t modules)
    {
        {
            std::lock_guard<std::mutex> lk(deviceMutex_);
            device_ = device;
        }
        modules_.store(modules);
        wanted_.store(true);
        return runAndWait([this, device, modules] { return openPort(device, modules); });
    }
    void close()
    {
        // First, so a reopen already queued finds nothing to do.
        wanted_.store(false);
        runAndWait([this] {
            closePort();
            return true;
        });
    }

signals:
    // The calls queued to the serial thread, signals connected once (see LinkWorker).
    void requestWanted(QPrivateSignal);
    void reopenWanted(QPrivateSignal);

private:
    // ---- the serial thread -----------------------------------------------------------
    bool openPort(const QString& device, uint8_t modules);
    void closePort();
    void writeRequest();
    void reopenPort();
    void onReadyRead();
    void onError(int generation, QSerialPort::SerialPortError error);

    InputImage& image_;
    LinkState& state_;
    QSerialPort* port_ = nullptr;
    int generation_ = 0; // of port_: an error queued by a port since closed is stale
    FrameAssembler assembler_;

    std::atomic<bool> open_{false};
    std::atomic<uint8_t> modules_{4};
    std::atomic<int32_t> bytes_{0};
    std::atomic<bool> wanted_{false};
    std::atomic<bool> reopenQueued_{false}; // a reopen waits for the serial thread or runs there
    std::atomic<int32_t> reopenAttempts_{0};
    std::atomic<int32_t> reopens_{0};
    mutable std::mutex deviceMutex_;
    QString device_; // remembered for the reopens
};

void SerialPortWorker::closePort()
{
    open_.store(false);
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
        [this, generation](QSerialPort::SerialPortError error) { onError(generation, error); }, Qt::QueuedConnection);
    open_.store(true);
    return true;
}

void SerialPortWorker::reopenPort()
{
    // Nothing to mend when the owner has closed the link since the request,
    // or when frames have come in meanwhile.
    if (wanted_.load() && !(port_ && !state_.lost())) {
        reopenAttempts_.fetch_add(1);
        if (openPort(device(), modules_.load()))
            reopens_.fetch_add(1);
    }
    reopenQueued_.store(false);
}

void SerialPortWorker::writeRequest()
{
    if (port_ && port_->isOpen()) {
        const char request = static_cast<char>(FrameAssembler::kRequest);
        port_->write(&request, 1);
    }
}

void SerialPortWorker::onReadyRead()
{
    if (!port_)
        return;
    // Every byte goes through the assembler in arrival order, however many came.
    uint8_t buffer[512];
    for (;;) {
        const qint64 count = port_->read(reinterpret_cast<char*>(buffer), sizeof buffer);
        if (count <= 0)
            break;
        for (qint64 at = 0; at < count; ++at) {
            bytes_.fetch_add(1, std::memory_order_relaxed);
            const FrameAssembler::Outcome outcome = assembler_.feed(buffer[at]);
            if (outcome == FrameAssembler::Outcome::Partial)
                continue;
            if (outcome == FrameAssembler::Outcome::GoodFrame)
                image_.publish(assembler_.groups());
            state_.frameReceived(outcome == FrameAssembler::Outcome::GoodFrame);
        }
    }
}

void SerialPortWorker::onError(int generation, QSerialPort::SerialPortError error)
{
    if (generation != generation_ || !port_)
        return;
    // The device went away (adapter pulled, emulator ended): drop the port;
    // supervision reports the lost link and retries the device. A hung-up
    // line reads as readable with nothing to read (ReadError) until the next
    // write fails, so that counts as gone too; keeping the port would spin
    // this thread on the notifications.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
        closePort();
}

// ---- the link ----------------------------------------------------------------------

SerialLink::SerialLink(InputImage& image, QString device, uint8_t modules)
    : image_(image), worker_(std::make_unique<SerialPortWorker>(image_, state_)), thread_("serial link"),
      device_(std::move(device)), modules_(modules)
{
}

SerialLink::~SerialLink()
{
    // The worker never left this thread when the link was never opened; the
    // thread member joins before the worker goes.
    if (thread_.started())
        worker_->close();
}

bool SerialLink::open() { return open(device_, modules_); }

bool SerialLink::open(const QString& device, uint8_t modules)
{
    pacer_.reset();
    thread_.ensureStarted(*worker_);
    return worker_->open(device, modules);
}

void SerialLink::close()
{
    if (thread_.started())
        worker_->close();
}

bool SerialLink::isOpen() const { return worker_->isOpen(); }
QString SerialLink::device() const { return worker_->device(); }
uint8_t SerialLink::modules() const { return worker_->modules(); }
bool SerialLink::reopenPending() const { return worker_->reopenPending(); }
int32_t SerialLink::reopenAttempts() const { return worker_->reopenAttempts(); }
int32_t SerialLink::reopens() const { return worker_->reopens(); }
int32_t SerialLink::bytesReceived() const { return worker_->bytesReceived(); }

void SerialLink::superviseSecond()
{
    state_.superviseSecond(timeoutSeconds_.load());
    if (pacer_.secondPassed(worker_->wanted(), !worker_->isOpen(), state_.lost()))
        requestReopen();
}

void SerialLink::requestReopen() { worker_->queueReopen(); }

bool SerialLink::pollFromEngine()
{
    if (!isOpen())
        return false;
    sendRequest();
    return true;
}

void SerialLink::sendRequest()
{
    worker_->queueRequest();
    requests_.fetch_add(1);
}

} // namespace andon

#include "serial_link.moc"
