#pragma once
// The publisher's books, kept apart from the broker so that they can be
// tested without one.
//
// DeliveryLedger: which events went out, which the broker acknowledged and
// what goes out next. Only an acknowledged entry counts as delivered, and a
// station's stamp moves only over an unbroken run of acknowledged entries:
// everything after it is published again after a lost connection or a
// restart, in order, so the plant may see an entry twice but never miss one.
//
// RetainedTopic: when a retained topic (a station's state, the link) goes
// out again.
#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "plant/delivered_events.h"

namespace andon {

class DeliveryLedger {
public:
    // Every entry after a station's `delivered` stamp is still to go.
    explicit DeliveryLedger(const DeliveredStamps& delivered = {});

    // The station's entries not yet handed to the broker, oldest first.
    std::vector<PendingEvent> due(int station, const EventList& log) const;
    // The entry stamped `stamp` went to the broker as message `mid`.
    void published(int station, EventStamp stamp, int mid);
    // The broker acknowledged message `mid`; false when it is no event's
    // (a state, the link or the status).
    bool acknowledged(int mid);
    // A station switched off: nothing of its log is kept back for the day
    // it is switched on. Waits for what is still in flight.
    void skipInactive(int station, const EventList& log);
    // The connection is gone: what was in flight may or may not have
    // arrived, so it goes out again from the first unacknowledged entry.
    void connectionLost();

    // The station's entries in `log` the broker has not yet acknowledged.
    int backlog(int station, const EventList& log) const;

    bool anyInFlight() const { return !stationOf_.empty(); }
    const DeliveredStamps& delivered() const { return acked_; }
    int64_t eventsPublished() const { return published_; } // again after a lost connection
    int64_t eventsAcknowledged() const { return acknowledged_; }
    // Whether the delivered stamps changed since markSaved().
    bool unsaved() const { return unsaved_; }
    void markSaved() { unsaved_ = false; }

private:
    struct InFlight {
        int mid;
        EventStamp stamp;
        bool acked = false;
    };

    DeliveredStamps sent_{};  // handed to the broker
    DeliveredStamps acked_{}; // acknowledged, oldest first without a gap
    PerStation<std::deque<InFlight>> inFlight_;
    std::map<int, int> stationOf_; // message id → station
    int64_t published_ = 0;
    int64_t acknowledged_ = 0;
    bool unsaved_ = false;
};

class RetainedTopic {
public:
    // What to publish now for a topic whose urgent part is `key` (a change
    // in it goes out at once) and whose whole text `payload` makes: nothing
    // while the key stands, unless the refresh is due or `final` asks for a
    // last word, and then only if the text changed. The text is made only
    // when needed, as building it costs more than the key.
    std::optional<QByteArray> next(const QByteArray& key, const std::function<QByteArray()>& payload, int64_t nowMs,
                                   int64_t refreshMs, bool final) const;
    // The broker took what next() gave.
    void published(const QByteArray& key, const QByteArray& payload, int64_t nowMs);

    // An empty retained message removes the topic; it goes once, until the
    // topic is published again or the session is new.
    bool removalDue() const { return !removed_; }
    void removed();

    // A new session: the broker may have lost its retained messages, so
    // everything goes out again.
    void forget();

private:
    QByteArray key_;
    QByteArray payload_;
    int64_t sentMs_ = 0;
    bool removed_ = false;
};

} // namespace andon
