#pragma once
// The serial link to the concentrator (needs a Qt application object, as the
// port runs an event loop): the port (9600 8N1, no flow control)
// lives in its own thread, which feeds every received byte to the frame
// assembler and publishes the decoded inputs after each good frame. Once
// opened (or tried), the link keeps trying to reopen a port that has gone or
// a line that has stayed silent, so a device that comes back is polled again
// without a restart.
//
// Threads: the owner's thread opens, closes and supervises; any thread may
// send a request or read the figures. The serial thread, started with the
// first open(), owns the port (created there) and the frame assembler; work
// reaches it as queued calls on its worker.
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/input_link.h"
#include "acquisition/link_worker.h"

namespace andon {

class SerialPortWorker;

class SerialLink : public InputLink {
public:
    // `device` and `modules` are what open() without arguments opens.
    explicit SerialLink(InputImage& image, QString device = {}, uint8_t modules = 4);
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // While the port is closed (gone, or never opened), a reopen every
    // kClosedRetrySeconds supervised seconds; while it is open but the link
    // is lost, a close and reopen every kLostRetrySeconds.
    static constexpr int32_t kClosedRetrySeconds = ReopenPacer::kClosedRetrySeconds;
    static constexpr int32_t kLostRetrySeconds = ReopenPacer::kLostRetrySeconds;

    // The device and module count given at construction.
    bool open() override;
    // Opens the device in the serial thread with `modules` (1..4) deciding
    // which answer bytes count; blocks until done. false when it cannot open.
    // Either way the device is remembered and supervision keeps retrying it.
    bool open(const QString& device, uint8_t modules);
    // Blocks until the port is closed and stops the retries; harmless when
    // it is not open.
    void close() override;
    bool isOpen() const override;
    QString device() const override; // the last device asked for
    uint8_t modules() const override;

    // The concentrator is paced by the engine's polling: one request each time.
    bool pollFromEngine() override;
    // One request: writes 0xAA if the port is open, and always counts it.
    // Returns at once; any thread.
    void sendRequest() override;
    // Once a second while a concentrator is configured, always from the same
    // thread (the one that opened the link): the lost-link check, and the
    // reopen requests while the port is closed or the link is lost.
    void superviseSecond() override;
    // Asks the serial thread to (re)open the remembered device and returns at
    // once; a port that has come back to life in the meantime is left as it
    // is. Owner's thread; nothing happens before the first open().
    void requestReopen();
    // A reopen asked for that the serial thread has not finished yet.
    bool reopenPending() const;
    // Reopen attempts made by the serial thread, and how many of them opened.
    int32_t reopenAttempts() const override;
    int32_t reopens() const override;
    void setTimeoutSeconds(int32_t s) override { timeoutSeconds_.store(s); }
    int32_t timeoutSeconds() const override { return timeoutSeconds_.load(); }

    LinkState& state() override { return state_; }
    const LinkState& state() const override { return state_; }
    InputImage& image() const override { return image_; }
    int32_t requestsSent() const override { return requests_.load(); }
    int32_t bytesReceived() const override;

private:
    InputImage& image_;
    LinkState state_;
    std::unique_ptr<SerialPortWorker> worker_;
    LinkThread thread_; // started with the first open(); joins before the worker goes
    const QString device_;
    const uint8_t modules_;
    std::atomic<int32_t> timeoutSeconds_{10};
    std::atomic<int32_t> requests_{0};
    ReopenPacer pacer_; // supervising thread only
};

} // namespace andon
