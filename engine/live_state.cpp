#include "engine/live_state.h"

#include "support/number_format.h"

namespace andon {

void computeStatusShares(const StationCounters& counters, StationLive& out)
{
    for (int setIndex = 0; setIndex < kCounterSets; ++setIndex) {
        StatusShares& shares = out.shares[static_cast<size_t>(setIndex)];
        const CounterSetRecord& set = counters.sets[setIndex];
        int32_t sum = 0;
        for (int category = 0; category < 6; ++category)
            sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(set.secondsIn[category]));
        shares.totalSeconds = sum;
        for (int category = 0; category < 6; ++category) {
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

std::optional<int> LiveState::eventUtcOffset(int station, uint32_t seq) const
{
    if (!isStation(station))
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
    SummaryOeeRecord r{};
    r.seq = seq;
    const std::optional<double>* parts[] = {&figures.availability, &figures.performance, &figures.quality,
                                            &figures.oee};
    float* stored[] = {&r.availability, &r.performance, &r.quality, &r.oee};
    for (int i = 0; i < 4; ++i) {
        if (!*parts[i])
            continue;
        *stored[i] = static_cast<float>(**parts[i]);
        r.known = static_cast<uint8_t>(r.known | (1u << i));
    }
    r.performanceCapped = figures.performanceCapped ? 1 : 0;
    return r;
}

SummaryOee summaryOeeOf(const SummaryOeeRecord& record)
{
    SummaryOee out;
    out.seq = record.seq;
    std::optional<double>* parts[] = {&out.availability, &out.performance, &out.quality, &out.oee};
    const float stored[] = {record.availability, record.performance, record.quality, record.oee};
    for (int i = 0; i < 4; ++i)
        if (record.known & (1u << i))
            *parts[i] = static_cast<double>(stored[i]);
    out.performanceCapped = record.performanceCapped != 0;
    return out;
}

const SummaryOee* LiveState::shiftSummaryOee(int station, uint32_t seq) const
{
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
    SummaryOee* slot = &kept[0];
    for (SummaryOee& k : kept)
        if (k.seq == seq || (slot->seq != seq && k.seq < slot->seq))
            slot = &k;
    *slot = summaryOeeOf(summaryOeeRecord(seq, figures));
}

void BoardState::clear()
{
    std::memset(&config, 0, sizeof config);
    std::memset(&counters, 0, sizeof counters);
    live = LiveState{};
}

std::optional<ShiftFigures> currentShiftFigures(const BoardState& state, int station, double now)
{
    const ShiftWindow& window = state.live.shiftWindow;
    if (!isStation(station) || !(window.end > window.start))
        return std::nullopt;
    return shiftFigures(state.station(station), state.countersOf(station), window, now);
}

} // namespace andon
