#pragma once
// The web wall's server-sent events (GET /events, text/event-stream). Each
// open stream gets one small JSON per new picture a browser should load:
//   data: {"picture":N,"changed":[{"station":3,"what":["status","event"]}]}
// at once when a station's status, call, count or event log changed, and
// once a second for the clocks ("changed" empty). A picture that differs
// only in its blink phase is not announced. Lives on the server's thread;
// the board's thread only says that a new frame is there (notify), which
// never waits.
#include <QByteArray>
#include <QJsonArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "web/wall_feed.h"

class QTcpSocket;

namespace andon {

class GuardedTcpServer;

// One event of the stream, in its wire form.
QByteArray serverSentEvent(uint64_t picture, const QJsonArray& changed);
// What differs between two snapshots that a browser shows: per station,
// "status", "andon", "cycle", "reject", "event". Everything counts as
// changed against no snapshot.
QJsonArray stationChanges(const BoardState* before, const BoardState& now);

class EventStreams : public QObject {
    Q_OBJECT
public:
    // How long a browser waits before it opens a broken stream again.
    static constexpr int kRetryMs = 2000;

    EventStreams(const WallFeed& feed, GuardedTcpServer& guard);
    ~EventStreams() override;

    // Any thread: a new frame has been published. Cheap; queues one push
    // while a stream is open, does nothing otherwise.
    void notify();

    // ---- the server's thread -------------------------------------------------
    // The body a new stream starts with: the retry time and the newest picture.
    QByteArray opening();
    // Takes over `socket`, whose answer's head and opening() are written.
    void adopt(QTcpSocket* socket);
    int count() const { return static_cast<int>(sockets_.size()); }
    uint64_t eventsSent() const { return sent_; }

signals:
    void frameWaiting(QPrivateSignal);

private:
    // Sends the newest frame's event to every stream, when it has news.
    void pushNewest();

    const WallFeed& feed_;
    GuardedTcpServer& guard_;
    std::vector<QTcpSocket*> sockets_;
    std::shared_ptr<const WallFrame> pushed_;  // the frame of the last event sent
    std::shared_ptr<const WallFrame> opening_; // the frame the newest opening named
    uint64_t sent_ = 0;
    std::atomic<bool> pending_{false};
    std::atomic<int> open_{0}; // sockets_.size(), for notify()
};

} // namespace andon
