#pragma once
// The plant model between the threads: the subscriber applies the broker's
// messages under one small lock; the web server reads copies of what it
// answers under the same lock and hears of changes through a listener that
// never waits. Which boards changed since the page updates were last sent
// is kept here, so a burst of messages becomes one update per board.
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "plantview/plant_model.h"

namespace andon {

class PlantFeed {
public:
    explicit PlantFeed(PlantModel model) : model_(std::move(model)) {}

    // ---- the subscriber's thread ----------------------------------------------
    void apply(const QByteArray& topic, const QByteArray& payload);
    void setConnected(bool connected);
    // The plant's own probe came back through the broker.
    void probeReturned();

    // ---- any thread -----------------------------------------------------------
    // Called, outside the lock, after something the page shows changed.
    void setListener(std::function<void()> listener);
    bool connected() const { return connected_.load(); }
    // The last probe's return (Unix seconds, the project clock); 0: none yet.
    double lastProbe() const;
    // Calls `f(model)` under the lock; keep it short.
    template <typename F> auto read(F&& f) const
    {
        std::lock_guard lk(mutex_);
        return f(model_);
    }
    // The boards changed since the last call, as JSON, with the open calls.
    QJsonObject takeChanges(double now);

private:
    void changed();

    mutable std::mutex mutex_;
    PlantModel model_;            // under mutex_
    std::set<QString> dirty_;     // under mutex_
    bool connectionChanged_ = false; // under mutex_
    double lastProbe_ = 0;        // under mutex_
    std::function<void()> listener_; // under listenerMutex_
    std::mutex listenerMutex_;
    std::atomic<bool> connected_{false};
};

} // namespace andon
