/*
 * Derives what the wall shows from the counters and keeps per-run lookups beside them: status
 * shares per counter set, each event's UTC offset, the OEE of recent shift summaries and the limit
 * on which event numbers may leave the board. Offsets and summaries are both found by event
 * number: offsets in a slot at the number modulo the log's length, summaries in a small
 * per-station table that overwrites its lowest number.
 */
#include "engine/live_state.h"

#include <cmath>
#include <limits>

#include "support/number_format.h"

namespace andon {

void computeStatusShares(const StationCounters& counters, StationLive& out)
{
    for (int setIndex = 0; setIndex < kCounterSets; ++setIndex) {
        StatusShares& shares = out.shares[static_cast<size_t>(setIndex)];
        const CounterSetRecord& set = counters.sets[setIndex];
        int32_t sum = 0;
        // Added as unsigned so that a sum past the int32 range wraps instead of overflowing a
        // signed value.
        for (int category = 0; category < 6; ++category)
            sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(set.secondsIn[category]));
        shares.totalSeconds = sum;
        for (int category = 0; category < 6; ++category) {
            // An empty set (no seconds yet) shows 0.0% in every category instead of dividing by
            // zero.
            const float percent = sum != 0 ? percentOf(sum, set.secondsIn[category]) : 0.0f;
            shares.percent[static_cast<size_t>(category)] = percent;
            shares.text[static_cast<size_t>(category)] = formatPicture(QStringLiteral("0.0%"), percent);
        }
    }
}

PerStation<std::array<int16_t, kEvents>> LiveState::unknownOffsets()
{
    PerStation<std::array<int16_t, kEvents>> out;
    for (auto& station : out)
        station.fill(kUnknownOffset);
    return out;
}

PerStation<uint32_t> LiveState::noSeqLimit()
{
    PerStation<uint32_t> out;
    out.fill(kNoSeqLimit);
    return out;
}

std::optional<int> LiveState::eventUtcOffset(int station, uint32_t seq) const
{
    // Numbers below the run's first may share a slot with this run's events, so the minute stored
    // there may belong to another event.
    if (!isStation(station) || seq < firstSeqOfRun[static_cast<size_t>(station)])
        return std::nullopt;
    const int16_t m = eventOffsetMinutes[static_cast<size_t>(station)][seq % kEvents];
    return m == kUnknownOffset ? std::nullopt : std::optional<int>(m * 60);
}

void LiveState::setEventUtcOffset(int station, uint32_t seq, int seconds)
{
    if (isStation(station))
        eventOffsetMinutes[static_cast<size_t>(station)][seq % kEvents] = static_cast<int16_t>(seconds / 60);
}

SummaryOeeRecord summaryOeeRecord(uint32_t seq, const ShiftFigures& figures)
{
    const auto stored = [](const std::optional<double>& f) {
        return f ? static_cast<float>(*f) : std::numeric_limits<float>::quiet_NaN();
    };
    SummaryOeeRecord r{};
    r.seq = seq;
    r.availability = stored(figures.availability);
    // A capped performance is stored as the sentinel -1 rather than its value, and it reads back
    // as capped with 1.0.
    r.performance = figures.performanceCapped && figures.performance ? -1.0f : stored(figures.performance);
    r.quality = stored(figures.quality);
    r.oee = stored(figures.oee);
    return r;
}

SummaryOee summaryOeeOf(const SummaryOeeRecord& record)
{
    const auto figure = [](float f) {
        return std::isfinite(f) ? std::optional<double>(static_cast<double>(f)) : std::nullopt;
    };
    SummaryOee out;
    out.seq = record.seq;
    out.availability = figure(record.availability);
    out.performanceCapped = record.performance < 0.0f;
    out.performance = out.performanceCapped ? std::optional<double>(1.0) : figure(record.performance);
    out.quality = figure(record.quality);
    out.oee = figure(record.oee);
    return out;
}

const SummaryOee* LiveState::shiftSummaryOee(int station, uint32_t seq) const
{
    // Number 0 marks an empty slot, so it is never looked up.
    if (!isStation(station) || seq == 0)
        return nullptr;
    for (const SummaryOee& kept : summaryOee[static_cast<size_t>(station)])
        if (kept.seq == seq)
            return &kept;
    return nullptr;
}

void LiveState::setShiftSummaryOee(int station, uint32_t seq, const ShiftFigures& figures)
{
    if (!isStation(station) || seq == 0)
        return;
    // In place of the oldest kept (the lowest number).
    auto& kept = summaryOee[static_cast<size_t>(station)];
    // Prefers a slot that already holds seq, so a repeat overwrites it; otherwise it takes the
    // lowest number, empty slots (0) first. With kept numbers 5, 0 and 9 and seq 12, the empty
    // slot is taken.
    SummaryOee* slot = &kept[0];
    for (SummaryOee& k : kept)
        if (k.seq == seq || (slot->seq != seq && k.seq < slot->seq))
            slot = &k;
    *slot = summaryOeeOf(summaryOeeRecord(seq, figures));
}

uint32_t BoardState::handOutSeq(int s, const EventNumbering& numbering, int position) const
{
    const uint32_t seq = numbering.seqAt(position);
    // Under the default limit UINT32_MAX every number passes.
    return seq <= live.handOutSeqUpTo[static_cast<size_t>(s)] ? seq : 0;
}

void BoardState::clear()
{
    // The packed records are zeroed bytewise; the live state holds QStrings, so it is reassigned
    // from its defaults instead.
    std::memset(&config, 0, sizeof config);
    std::memset(&counters, 0, sizeof counters);
    live = LiveState{};
}

std::optional<ShiftFigures> currentShiftFigures(const BoardState& state, int station, double now)
{
    const ShiftWindow& window = state.live.shiftWindow;
    // The negated comparison also refuses a window whose stamps are NaN.
    if (!isStation(station) || !(window.end > window.start))
        return std::nullopt;
    return shiftFigures(state.station(station), state.countersOf(station), window, now);
}

} // namespace andon
