#include "acquisition/modbus_link.h"

#include <QModbusDataUnit>
#include <QVariant>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QPointer>
#include <QTimer>

#include <array>
#include <utility>

namespace andon {

bool decodeModbusInputs(ModbusFunction function, const uint8_t* data, int size, int inputs, uint64_t& bits)
{
    bits = 0;
    if (size < 1)
        return false;
    const int count = data[0];
    const int needed = function == ModbusFunction::HoldingRegisters ? inputs / 16 * 2 : (inputs + 7) / 8;
    // A byte count beyond the bytes that came is as short as one below the need.
    if (count < needed || size - 1 < needed)
        return false;
    for (int i = 0; i < inputs; ++i) {
        bool on;
        if (function == ModbusFunction::HoldingRegisters) {
            const int reg = i / 16, bit = i % 16;
            const uint16_t value = static_cast<uint16_t>(data[1 + 2 * reg] << 8 | data[2 + 2 * reg]);
            on = (value >> bit) & 1u;
        } else {
            on = (data[1 + i / 8] >> (i % 8)) & 1u;
        }
        if (on)
            bits |= uint64_t{1} << i;
    }
    return true;
}

namespace {
QModbusDataUnit::RegisterType registerType(ModbusFunction f)
{
    switch (f) {
    case ModbusFunction::Coils: return QModbusDataUnit::Coils;
    case ModbusFunction::HoldingRegisters: return QModbusDataUnit::HoldingRegisters;
    case ModbusFunction::DiscreteInputs: break;
    }
    return QModbusDataUnit::DiscreteInputs;
}
} // namespace

// Lives in the link's thread once the link has started it. Owns the client
// and the poll timer, both made there; what it decodes leaves through the
// input image and the link state it is given.
class ModbusWorker : public LinkWorker {
    Q_OBJECT
public:
    ModbusWorker(InputImage& image, LinkState& state, const ModbusSettings& settings)
        : image_(image), state_(state), settings_(settings)
    {
        connect(this, &ModbusWorker::requestWanted, this, &ModbusWorker::readNow, Qt::QueuedConnection);
        connect(this, &ModbusWorker::reopenWanted, this, &ModbusWorker::reopen, Qt::QueuedConnection);
    }

    // ---- any thread -------------------------------------------------------------
    bool isOpen() const { return connected_.load(); }
    bool wanted() const { return wanted_.load(); }
    int32_t requests() const { return requests_.load(); }
    int32_t bytes() const { return bytes_.load(); }
    int32_t reopenAttempts() const { return reopenAttempts_.load(); }
    int32_t reopens() const { return reopens_.load(); }
    void queueRequest() { emit requestWanted(QPrivateSignal()); }
    void queueReopen()
    {
        if (!wanted_.load() || reopenQueued_.exchange(true))
            return;
        emit reopenWanted(QPrivateSignal());
    }

    // ---- the owner's thread, waiting for the link's thread ----------------------
    bool open()
    {
        wanted_.store(true);
        return runAndWait([this] { return connectDevice(); });
    }
    void close()
    {
        wanted_.store(false); // first, so a reopen already queued finds nothing to do
        runAndWait([this] {
            dropClient();
            if (poll_)
                poll_->stop();
            return true;
        });
    }

signals:
    void requestWanted(QPrivateSignal);
    void reopenWanted(QPrivateSignal);

private:
    // ---- the link's thread ------------------------------------------------------
    bool connectDevice();
    void dropClient();
    void reopen();
    void readNow();
    void answered(QModbusReply* reply);

    InputImage& image_;
    LinkState& state_;
    const ModbusSettings& settings_;
    QModbusTcpClient* client_ = nullptr;
    QTimer* poll_ = nullptr;
    QPointer<QModbusReply> inFlight_;
    bool reopening_ = false; // a reopen's connection is under way

    std::atomic<bool> connected_{false};
    std::atomic<bool> wanted_{false};
    std::atomic<bool> reopenQueued_{false};
    std::atomic<int32_t> requests_{0};
    std::atomic<int32_t> bytes_{0};
    std::atomic<int32_t> reopenAttempts_{0};
    std::atomic<int32_t> reopens_{0};
};

bool ModbusWorker::connectDevice()
{
    dropClient();
    client_ = new QModbusTcpClient(this);
    client_->setConnectionParameter(QModbusDevice::NetworkAddressParameter, settings_.host);
    client_->setConnectionParameter(QModbusDevice::NetworkPortParameter, settings_.port);
    client_->setTimeout(ModbusLink::kReplyTimeoutMs);
    // A lost answer is not asked again: the next poll asks afresh.
    client_->setNumberOfRetries(0);
    connect(client_, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State s) {
        connected_.store(s == QModbusDevice::ConnectedState);
        if (s != QModbusDevice::ConnectedState)
            return;
        if (std::exchange(reopening_, false))
            reopens_.fetch_add(1);
        readNow(); // the first answer as soon as it can come
    });
    if (!poll_) {
        poll_ = new QTimer(this);
        poll_->setTimerType(Qt::PreciseTimer);
        connect(poll_, &QTimer::timeout, this, &ModbusWorker::readNow);
    }
    poll_->setInterval(settings_.pollMs);
    poll_->start();
    return client_->connectDevice();
}

void ModbusWorker::dropClient()
{
    connected_.store(false);
    if (!client_)
        return;
    client_->disconnect(this);
    if (inFlight_)
        inFlight_->disconnect(this);
    client_->disconnectDevice();
    delete client_; // its replies are its children
    client_ = nullptr;
}

void ModbusWorker::reopen()
{
    // Nothing to mend when the owner has closed the link since the request,
    // or when answers have come in meanwhile.
    if (wanted_.load() && !(connected_.load() && !state_.lost())) {
        reopenAttempts_.fetch_add(1);
        // Counted as a reopen once the connection stands.
        reopening_ = connectDevice();
    }
    reopenQueued_.store(false);
}

void ModbusWorker::readNow()
{
    // One request in flight: a slow device is not queued up behind.
    if (!client_ || client_->state() != QModbusDevice::ConnectedState || inFlight_)
        return;
    const QModbusDataUnit unit(registerType(settings_.function), settings_.address,
                               static_cast<quint16>(settings_.readCount()));
    QModbusReply* reply = client_->sendReadRequest(unit, settings_.unit);
    if (!reply)
        return;
    requests_.fetch_add(1, std::memory_order_relaxed);
    if (reply->isFinished()) {
        answered(reply);
        return;
    }
    inFlight_ = reply;
    connect(reply, &QModbusReply::finished, this, [this, reply] { answered(reply); });
}

void ModbusWorker::answered(QModbusReply* reply)
{
    inFlight_ = nullptr;
    reply->deleteLater();
    const QModbusDevice::Error error = reply->error();
    // No answer at all (a timeout, a connection gone) is not a frame:
    // supervision sees the silence. Any other error is an answer that came
    // and could not be used.
    if (error == QModbusDevice::TimeoutError || error == QModbusDevice::ReplyAbortedError ||
        error == QModbusDevice::ConnectionError)
        return;
    const QModbusResponse response = reply->rawResult();
    const QByteArray data = response.data();
    bytes_.fetch_add(static_cast<int32_t>(response.size()), std::memory_order_relaxed);
    uint64_t bits = 0;
    // The client fills missing bits with zeros, so the byte count is checked
    // here: a short answer must not switch inputs off.
    const bool good = error == QModbusDevice::NoError && !response.isException() &&
                      decodeModbusInputs(settings_.function, reinterpret_cast<const uint8_t*>(data.constData()),
                                         static_cast<int>(data.size()), settings_.inputs, bits);
    if (good) {
        std::array<uint8_t, 11> groups{};
        for (int g = 1; g <= 8; ++g)
            groups[static_cast<std::size_t>(g)] = static_cast<uint8_t>(bits >> (8 * (g - 1)));
        image_.publish(groups);
    }
    state_.frameReceived(good);
}

// ---- the link ----------------------------------------------------------------------

ModbusLink::ModbusLink(InputImage& image, ModbusSettings settings)
    : image_(image), settings_(std::move(settings)), worker_(std::make_unique<ModbusWorker>(image_, state_, settings_)),
      thread_("modbus link")
{
}

ModbusLink::~ModbusLink()
{
    if (thread_.started())
        worker_->close();
}

bool ModbusLink::open()
{
    pacer_.reset();
    thread_.ensureStarted(*worker_);
    return worker_->open();
}

void ModbusLink::close()
{
    if (thread_.started())
        worker_->close();
}

bool ModbusLink::isOpen() const { return worker_->isOpen(); }
int32_t ModbusLink::requestsSent() const { return worker_->requests(); }
int32_t ModbusLink::bytesReceived() const { return worker_->bytes(); }
int32_t ModbusLink::reopenAttempts() const { return worker_->reopenAttempts(); }
int32_t ModbusLink::reopens() const { return worker_->reopens(); }

void ModbusLink::sendRequest()
{
    if (thread_.started())
        worker_->queueRequest();
}

void ModbusLink::superviseSecond()
{
    state_.superviseSecond(timeoutSeconds_.load());
    if (pacer_.secondPassed(worker_->wanted(), !worker_->isOpen(), state_.lost()))
        worker_->queueReopen();
}

} // namespace andon

#include "modbus_link.moc"
