/*
 * Applies broker messages to the model under mutex_, remembers which boards changed, and wakes the
 * listener only after that lock is released, so the listener can itself call read() or
 * takeChanges(). takeChanges() drains what was remembered into one update.
 */
#include "plantview/plant_feed.h"

#include <QJsonArray>

namespace andon {

void PlantFeed::apply(const QByteArray& topic, const QByteArray& payload)
{
    const double now = plantNow();
    {
        std::lock_guard lk(mutex_);
        const std::optional<QString> board = model_.apply(topic, payload, now);
        // Events, repeats and rejected payloads change nothing shown, so they mark no board and
        // wake no listener.
        if (!board)
            return;
        dirty_.insert(*board);
    }
    changed();
}

void PlantFeed::setConnected(bool connected)
{
    // exchange returns the old value, so only a real change marks the connection and wakes the
    // listener.
    if (connected_.exchange(connected) == connected)
        return;
    {
        std::lock_guard lk(mutex_);
        connectionChanged_ = true;
    }
    changed();
}

void PlantFeed::probeReturned()
{
    const double now = plantNow();
    std::lock_guard lk(mutex_);
    lastProbe_ = now;
}

double PlantFeed::lastProbe() const
{
    std::lock_guard lk(mutex_);
    return lastProbe_;
}

void PlantFeed::setListener(std::function<void()> listener)
{
    std::lock_guard lk(listenerMutex_);
    listener_ = std::move(listener);
}

void PlantFeed::changed()
{
    // The listener runs under listenerMutex_, so a call to setListener() from inside it would
    // deadlock.
    std::lock_guard lk(listenerMutex_);
    if (listener_)
        listener_();
}

QJsonObject PlantFeed::takeChanges(double now)
{
    std::lock_guard lk(mutex_);
    if (dirty_.empty() && !connectionChanged_)
        return {};
    QJsonArray boards;
    for (const QString& prefix : dirty_)
        if (const BoardView* b = model_.board(prefix))
            boards.append(model_.boardJson(*b, now));
    dirty_.clear();
    connectionChanged_ = false;
    return QJsonObject{{QStringLiteral("time"), isoTimeOf(now)},
                       {QStringLiteral("broker_connected"), connected_.load()},
                       {QStringLiteral("boards"), boards}};
}

} // namespace andon
