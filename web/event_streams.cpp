#include "web/event_streams.h"

#include "web/connection_guard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>

namespace andon {

QByteArray serverSentEvent(uint64_t picture, const QJsonArray& changed)
{
    const QJsonObject event{{QStringLiteral("picture"), static_cast<qint64>(picture)},
                            {QStringLiteral("changed"), changed}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

QJsonArray stationChanges(const BoardState* before, const BoardState& now)
{
    QJsonArray list;
    for (int s = 1; s <= kStations; ++s) {
        const bool active = now.station(s).active;
        if (!active && !(before && before->station(s).active))
            continue;
        QJsonArray what;
        const auto differs = [&](auto field) { return !before || field(*before) != field(now); };
        const auto total = [s](const BoardState& b) -> const CounterSetRecord& {
            return b.countersOf(s).set(CounterSet::Total);
        };
        if (differs([s](const BoardState& b) { return b.station(s).active; }) ||
            differs([s](const BoardState& b) { return b.liveOf(s).status; }))
            what.append(QStringLiteral("status"));
        if (differs([s](const BoardState& b) { return b.liveOf(s).andon; }))
            what.append(QStringLiteral("andon"));
        if (differs([&](const BoardState& b) { return total(b).cycles; }))
            what.append(QStringLiteral("cycle"));
        if (differs([&](const BoardState& b) { return total(b).rejects; }))
            what.append(QStringLiteral("reject"));
        if (differs([s](const BoardState& b) { return b.countersOf(s).events[1].time; }) ||
            differs([s](const BoardState& b) { return b.countersOf(s).events[1].kind; }))
            what.append(QStringLiteral("event"));
        if (!what.isEmpty())
            list.append(QJsonObject{{QStringLiteral("station"), s}, {QStringLiteral("what"), what}});
    }
    return list;
}

EventStreams::EventStreams(const WallFeed& feed, GuardedTcpServer& guard) : feed_(feed), guard_(guard)
{
    // Made on the server's thread: the push runs there, whoever notifies.
    connect(this, &EventStreams::frameWaiting, this, &EventStreams::pushNewest, Qt::QueuedConnection);
}

EventStreams::~EventStreams()
{
    for (QTcpSocket* socket : sockets_)
        QObject::disconnect(socket, nullptr, this, nullptr);
}

void EventStreams::notify()
{
    if (open_.load(std::memory_order_relaxed) == 0)
        return;
    if (!pending_.exchange(true))
        emit frameWaiting(QPrivateSignal());
}

QByteArray EventStreams::opening()
{
    opening_ = feed_.latest();
    return "retry: " + QByteArray::number(kRetryMs) + "\n" + serverSentEvent(opening_ ? opening_->tick : 0, {});
}

void EventStreams::adopt(QTcpSocket* socket)
{
    // Little room in the system's buffer too: a client that stops reading
    // is found out within a few events, not megabytes later.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
    guard_.streamOpened(socket);
    // The first stream starts from the picture its opening named; later ones
    // share the streams' own course.
    if (sockets_.empty())
        pushed_ = opening_;
    sockets_.push_back(socket);
    open_.store(static_cast<int>(sockets_.size()));
    // A frame published while no stream was open was not announced.
    if (feed_.latest() != pushed_)
        notify();
    connect(socket, &QObject::destroyed, this, [this, socket] {
        sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
        open_.store(static_cast<int>(sockets_.size()));
    });
}

void EventStreams::pushNewest()
{
    pending_.store(false); // a frame published from here on queues another push
    const std::shared_ptr<const WallFrame> frame = feed_.latest();
    if (!frame || sockets_.empty() || (pushed_ && frame->tick == pushed_->tick))
        return;
    const QJsonArray changed = stationChanges(pushed_ ? pushed_->state.get() : nullptr, *frame->state);
    const auto second = [](const WallFrame& f) { return std::floor(f.ctx.now * 86400.0); };
    if (changed.isEmpty() && pushed_ && second(*frame) == second(*pushed_))
        return; // only the blink phase: the next second brings it
    const QByteArray event = serverSentEvent(frame->tick, changed);
    std::vector<QTcpSocket*> kept;
    for (QTcpSocket* socket : sockets_) {
        if (!guard_.streamKeepsUp(socket))
            continue; // cut off; its socket goes later
        socket->write(event);
        ++sent_;
        kept.push_back(socket);
    }
    sockets_ = std::move(kept);
    open_.store(static_cast<int>(sockets_.size()));
    pushed_ = frame;
}

} // namespace andon
