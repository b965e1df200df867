#pragma once
// Inputs from Modbus TCP remote I/O (a module or a PLC), a source beside the
// serial concentrator: a Qt Modbus client in a thread of its own reads the
// configured bits or registers every poll_ms, one request in flight at most,
// and publishes them into the same input image after each good answer. Good
// and bad answers are counted as the concentrator's frames are, so the link
// state, the watchdog and /metrics read the same. A connection that fails or
// goes quiet is tried again with the serial link's pauses.
//
// Threads: as the serial link's. The owner's thread opens, closes and
// supervises; the link's thread owns the client (made there) and the poll
// timer; any thread reads the figures.
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/input_link.h"
#include "acquisition/link_worker.h"
#include "records/modbus_settings.h"

namespace andon {

class ModbusWorker;

class ModbusLink : public InputLink {
public:
    // An answer not come this long after its request is given up, and the
    // next request goes out.
    static constexpr int kReplyTimeoutMs = 1000;

    ModbusLink(InputImage& image, ModbusSettings settings);
    ~ModbusLink() override;
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // Starts connecting and polling; true once connecting has begun. The
    // outcome shows in isOpen() and the link state.
    bool open() override;
    void close() override;
    bool isOpen() const override; // connected
    // Paced by its own poll timer, not by the engine.
    bool pollFromEngine() override { return false; }
    // One read now, unless one is in flight.
    void sendRequest() override;
    void superviseSecond() override;

    QString device() const override { return settings_.endpoint(); }
    uint8_t modules() const override { return static_cast<uint8_t>(settings_.inputs / 16); }
    int32_t requestsSent() const override;
    int32_t bytesReceived() const override;
    int32_t reopenAttempts() const override;
    int32_t reopens() const override;
    int32_t timeoutSeconds() const override { return timeoutSeconds_.load(); }
    void setTimeoutSeconds(int32_t s) override { timeoutSeconds_.store(s); }

    LinkState& state() override { return state_; }
    const LinkState& state() const override { return state_; }
    InputImage& image() const override { return image_; }
    const ModbusSettings& settings() const { return settings_; }

private:
    InputImage& image_;
    const ModbusSettings settings_;
    LinkState state_;
    std::unique_ptr<ModbusWorker> worker_;
    LinkThread thread_; // joins before the worker goes
    std::atomic<int32_t> timeoutSeconds_{10};
    ReopenPacer pacer_; // supervising thread only
};

// The inputs in an answer's bytes (the PDU's data after its byte count):
// bits in order, 8 to a byte from bit 0, or registers of 16 inputs each, high
// byte first, bit 0 the first input. false when the answer holds fewer
// inputs than `inputs`.
bool decodeModbusInputs(ModbusFunction function, const uint8_t* data, int size, int inputs, uint64_t& bits);

} // namespace andon
