/*
 * Tracks per station a sent stamp, moved as soon as an entry is handed to the broker, and an acked
 * stamp, moved only across an unbroken front of acknowledged in-flight entries; due() reads the
 * first, backlog() and delivered() the second. connectionLost() rewinds sent to acked.
 * RetainedTopic compares key and text with the last publish.
 */
#include "plant/delivery_ledger.h"

#include <algorithm>

namespace andon {

DeliveryLedger::DeliveryLedger(const DeliveredStamps& delivered) : sent_(delivered), acked_(delivered) {}

std::vector<PendingEvent> DeliveryLedger::due(int station, const EventList& log) const
{
    return eventsAfter(log, sent_[static_cast<size_t>(station)]);
}

int DeliveryLedger::backlog(int station, const EventList& log) const
{
    return static_cast<int>(eventsAfter(log, acked_[static_cast<size_t>(station)]).size());
}

void DeliveryLedger::published(int station, EventStamp stamp, int mid)
{
    const auto i = static_cast<size_t>(station);
    inFlight_[i].push_back({mid, stamp});
    stationOf_[mid] = station;
    sent_[i] = stamp;
    ++published_;
}

bool DeliveryLedger::acknowledged(int mid)
{
    const auto it = stationOf_.find(mid);
    if (it == stationOf_.end())
        return false;
    const auto i = static_cast<size_t>(it->second);
    stationOf_.erase(it);
    auto& q = inFlight_[i];
    const auto entry = std::find_if(q.begin(), q.end(), [mid](const InFlight& f) { return f.mid == mid; });
    if (entry != q.end())
        entry->acked = true;
    // Acknowledgements may arrive out of order: with mids 5, 6, 7 in flight, acking 6 only marks
    // it; when 5 follows, both pop and acked_ takes 6's stamp.
    while (!q.empty() && q.front().acked) {
        acked_[i] = q.front().stamp;
        ++acknowledged_;
        unsaved_ = true;
        q.pop_front();
    }
    return true;
}

void DeliveryLedger::skipInactive(int station, const EventList& log)
{
    const auto i = static_cast<size_t>(station);
    const EventStamp newest = newestStamp(log);
    // While messages are in flight it waits, so a late acknowledgement cannot set acked_ back
    // behind the skipped entries.
    if (sent_[i] == newest || !inFlight_[i].empty())
        return;
    sent_[i] = newest;
    acked_[i] = newest;
    unsaved_ = true;
}

void DeliveryLedger::connectionLost()
{
    stationOf_.clear();
    for (auto& q : inFlight_)
        q.clear();
    sent_ = acked_;
}

std::optional<QByteArray> RetainedTopic::next(const QByteArray& key, const std::function<QByteArray()>& payload,
                                              int64_t nowMs, int64_t refreshMs, bool final) const
{
    // Unless final or the refresh is due, an unchanged key returns before payload() is built.
    if (key == key_ && !final && nowMs - sentMs_ < refreshMs)
        return std::nullopt;
    QByteArray text = payload();
    if (key == key_ && text == payload_)
        return std::nullopt;
    return text;
}

void RetainedTopic::published(const QByteArray& key, const QByteArray& payload, int64_t nowMs)
{
    key_ = key;
    payload_ = payload;
    sentMs_ = nowMs;
    removed_ = false;
}

void RetainedTopic::removed()
{
    removed_ = true;
    key_.clear();
}

void RetainedTopic::forget()
{
    key_.clear();
    removed_ = false;
}

} // namespace andon
