#pragma once
// What the board needs of a source of inputs outside itself, the serial
// concentrator or a Modbus TCP device: open it once, poll it, supervise it
// once a second, and read its figures. Each source decodes into the same
// input image and counts its answers in the same link state, so the engine,
// the watchdog, the status bar and /metrics do not care which one it is.
#include <QString>

#include <cstdint>

#include "acquisition/input_image.h"
#include "acquisition/link_state.h"

namespace andon {

class InputLink {
public:
    virtual ~InputLink() = default;

    // Opens the source with the settings it was made with; blocks until the
    // attempt is done (a network source: until connecting has begun). false
    // when it cannot; supervision keeps retrying either way.
    virtual bool open() = 0;
    // Blocks until closed and stops the retries; harmless when not open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The engine's polling thread, every 100 ms: sends a request if this
    // source is paced by it; true when one was sent.
    virtual bool pollFromEngine() = 0;
    // One request now (the input window's button); any thread.
    virtual void sendRequest() = 0;
    // Once a second from the thread that opened the link: the lost-link
    // check and the reopen requests.
    virtual void superviseSecond() = 0;

    // What the status bar and the input window name: a device or "host:port".
    virtual QString device() const = 0;
    // Blocks of 16 inputs the source delivers (1..4).
    virtual uint8_t modules() const = 0;
    virtual int32_t requestsSent() const = 0;
    virtual int32_t bytesReceived() const = 0;
    virtual int32_t reopenAttempts() const = 0;
    virtual int32_t reopens() const = 0;
    virtual int32_t timeoutSeconds() const = 0;
    virtual void setTimeoutSeconds(int32_t s) = 0;

    virtual LinkState& state() = 0;
    virtual const LinkState& state() const = 0;
    virtual InputImage& image() const = 0;
};

// The pauses between reopen attempts that every source keeps: a source that
// is closed is retried every kClosedRetrySeconds, one that is open but lost
// every kLostRetrySeconds (a line that has just gone quiet is left alone).
class ReopenPacer {
public:
    static constexpr int32_t kClosedRetrySeconds = 3;
    static constexpr int32_t kLostRetrySeconds = 5;

    // One supervised second; true when a reopen is due now.
    bool secondPassed(bool wanted, bool closed, bool lost)
    {
        if (!wanted || (!closed && !lost)) {
            seconds_ = 0;
            return false;
        }
        if (++seconds_ < (closed ? kClosedRetrySeconds : kLostRetrySeconds))
            return false;
        seconds_ = 0;
        return true;
    }
    void reset() { seconds_ = 0; }

private:
    int32_t seconds_ = 0;
};

} // namespace andon
