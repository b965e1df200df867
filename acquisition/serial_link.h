#pragma once
// The serial link to the concentrator (needs a Qt application object, as the
// port runs an event loop): the port (9600 8N1, no flow control)
// lives in its own thread, which feeds every received byte to the frame
// assembler and publishes the decoded inputs after each good frame. Once
// opened (or tried), the link keeps trying to reopen a port that has gone or
// a line that has stayed silent, so a device that comes back is polled again
// without a restart.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "frame_assembler.h"
#include "input_image.h"
#include "link_state.h"

class QThread;

namespace andon {

class SerialPortWorker;

class SerialLink {
public:
    explicit SerialLink(InputImage& image);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // While the port is closed (gone, or never opened), a reopen every
    // kClosedRetrySeconds supervised seconds.
    static constexpr int32_t kClosedRetrySeconds = 3;
    // While the port is open but the link is lost, a close and reopen every
    // kLostRetrySeconds: a line that has just gone quiet is left alone.
    static constexpr int32_t kLostRetrySeconds = 5;

    // Opens the device in the serial thread with `modules` (1..4) deciding
    // which answer bytes count; blocks until done. false when it cannot open.
    // Either way the device is remembered and supervision keeps retrying it.
    bool open(const QString& device, uint8_t modules);
    // Blocks until the port is closed and stops the retries; harmless when
    // it is not open.
    void close();
    bool isOpen() const { return open_.load(); }
    QString device() const;   // the last device asked for
    uint8_t modules() const { return modules_.load(); }

    // One request: writes 0xAA if the port is open, and always counts it.
    // Returns at once; any thread.
    void sendRequest();
    // Once a second while a concentrator is configured, always from the same
    // thread (the one that opened the link): the lost-link check, and the
    // reopen requests while the port is closed or the link is lost.
    void superviseSecond();
    // Asks the serial thread to (re)open the remembered device and returns at
    // once; a port that has come back to life in the meantime is left as it
    // is. Owner's thread; nothing happens before the first open().
    void requestReopen();
    // A reopen asked for that the serial thread has not finished yet.
    bool reopenPending() const { return reopenQueued_.load(); }
    // Reopen attempts made by the serial thread, and how many of them opened.
    int32_t reopenAttempts() const { return reopenAttempts_.load(); }
    int32_t reopens() const { return reopens_.load(); }
    void setTimeoutSeconds(int32_t s) { timeoutSeconds_.store(s); }
    int32_t timeoutSeconds() const { return timeoutSeconds_.load(); }

    LinkState& state() { return state_; }
    const LinkState& state() const { return state_; }
    InputImage& image() const { return image_; }
    int32_t requestsSent() const { return requests_.load(); }
    int32_t bytesReceived() const { return bytes_.load(); }

private:
    friend class SerialPortWorker;

    InputImage& image_;
    LinkState state_;
    QThread* thread_ = nullptr;
    SerialPortWorker* worker_ = nullptr;
    std::atomic<bool> open_{false};
    std::atomic<uint8_t> modules_{4};
    std::atomic<int32_t> timeoutSeconds_{10};
    std::atomic<int32_t> requests_{0};
    std::atomic<int32_t> bytes_{0};
    std::atomic<bool> wanted_{false};         // open() asked for, close() not since
    std::atomic<bool> reopenQueued_{false};   // a reopen waits for the serial thread or runs there
    std::atomic<int32_t> reopenAttempts_{0};
    std::atomic<int32_t> reopens_{0};
    int32_t retrySeconds_ = 0;                // supervising thread only

    // Hand-over to the serial thread. Only slot names cross Qt's queue; the
    // data goes through this lock so the hand-over is visible to checkers.
    mutable std::mutex cmdMutex_;
    std::condition_variable cmdCv_;
    QString cmdDevice_;
    uint8_t cmdModules_ = 4;
    bool cmdDone_ = false;
    bool cmdResult_ = false;
    QString device_; // remembered for the reopens
    std::mutex callMutex_; // one blocking call at a time
    void ensureThread(); // owner's thread only
    bool call(const char* slot, const QString& device = QString(), uint8_t modules = 4);
};

} // namespace andon
