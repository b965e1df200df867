#pragma once
// The serial link to the concentrator: the port (9600 8N1, no flow control)
// lives in its own thread, the event thread, which feeds every received byte
// to the frame assembler and publishes the decoded groups after each good frame.
// No widgets: the window Trs sits on top of it.
#include <QString>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>

#include "uRsProtocol.h"

class QThread;
class TRsPortWorker;
class TConcentratorImage;

class TRsLink : public TRsProtocol {
public:
    // image: where good frames are published; the engine's image by default.
    explicit TRsLink(TConcentratorImage* image = nullptr);
    virtual ~TRsLink();
    TRsLink(const TRsLink&) = delete;
    TRsLink& operator=(const TRsLink&) = delete;

    // Opens the device in the event thread with `modules` (1..4) deciding which
    // answer bytes count; blocks until done. false when the port cannot be opened.
    bool Open(const QString& device, uint8_t modules);
    void Close(); // blocks until the port is closed; harmless when it is not open
    bool IsPortOpen() const { return open_.load(); }

    // One request: waits 4 ms, writes 0xAA if the port is open, and always
    // counts it. Any thread.
    void sendrs();
    // Once a second while a concentrator is configured.
    void LinkSupervision() { LinkStep(settimeout2); }

    TConcentratorImage& image() const { return *image_; }

    int32_t settimeout2 = 10;                   // window thread only
    std::atomic<int32_t> licznikzapytan{0};
    std::atomic<int32_t> licznikbajtow{0};
    std::atomic<int32_t> lw{0};                 // cleared by every request, raised nowhere
    std::atomic<int32_t> lwznowien{0};          // shown as "lwz:", stays 0

private:
    friend class TRsPortWorker;

    TConcentratorImage* image_;
    QThread* thread_ = nullptr;
    TRsPortWorker* worker_ = nullptr;
    std::atomic<bool> open_{false};

    // Hand-over to the event thread. Only names reach it through Qt's queue;
    // the data goes through this lock so the hand-over is visible to checkers.
    std::mutex cmdMutex_;
    std::condition_variable cmdCv_;
    QString cmdDevice_;
    uint8_t cmdModules_ = 4;
    bool cmdDone_ = false;
    bool cmdResult_ = false;
    std::mutex callMutex_; // one blocking call at a time
    bool call(const char* slot, const QString& device = QString(), uint8_t modules = 4);
};
