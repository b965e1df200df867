/*
 * Adds entries to each station's event list in BoardState and turns entries into texts and
 * colours. Every add first pushes the list down one slot with pushFront and fills slot 1.
 * numberNewest then gives that entry its sequence number and records the UTC offset. Each push
 * raises shownChanges. A per-station reset lock, counted down by tickSecond, drops any
 * CounterReset that comes within kResetLockSeconds of the previous logged one. The text and colour
 * functions are static and read only the entry and the station's configuration.
 */
#include "engine/event_log.h"

#include "support/clock.h"
#include "support/date_time.h"
#include "engine/status_look.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace andon {

namespace {
// Low 16 bits of a rounded (halves to even) product count.
uint16_t low16OfRounded(double count)
{
    // Example: 70 000.5 rounds to 70 000 (to even, in the default rounding mode), and its low 16
    // bits give 4 464. Non-finite values, and values near or beyond the int64 range, give 0.
    const double rounded = std::nearbyint(count);
    if (!std::isfinite(rounded) || rounded >= 9.2e18 || rounded <= -9.2e18)
        return 0;
    // Going through int64 then uint64 makes negative counts wrap modulo 65 536, so -1 becomes 65
    // 535.
    return static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(rounded)));
}
} // namespace

// ---- adding -----------------------------------------------------------------------

EventEntry& EventLog::pushFront(int station)
{
    // From the oldest end. Only the first 18 bytes of an entry move; the
    // reserved bytes of each slot stay where they are.
    constexpr std::size_t kMoved = offsetof(EventEntry, reserved18);
    // The copy length is tied to the entry layout, so a change in front of reserved18 fails to
    // compile instead of moving the wrong bytes.
    static_assert(kMoved == 18);
    EventList& events = state_.countersOf(station).events;
    // Slots run from 1 to kEvents. Copying downward reads each source before it is overwritten.
    // The oldest entry, at kEvents, is lost, and slot 1 keeps its old bytes until the caller fills
    // it.
    for (int slot = kEvents; slot >= 2; --slot)
        std::memcpy(&events[slot], &events[slot - 1], kMoved);
    ++state_.live.shownChanges;
    return events[1];
}

void EventLog::numberNewest(int station)
{
    StationCounters& c = state_.countersOf(station);
    numberNewestEvent(c);
    // The offset is stored under the new entry's number, which eventSeq reads back from slot 1.
    state_.live.setEventUtcOffset(station, eventSeq(c, 1), utcOffsetSeconds());
}

void EventLog::add(const RecordsLock&, int station, EventKind kind, int value)
{
    if (!isStation(station))
        return;
    auto& lockLeft = resetLockLeft_[static_cast<size_t>(station)];
    // A locked reset is dropped before anything is pushed. It also does not renew the lock, so the
    // ten seconds count from the last reset that was logged.
    if (kind == EventKind::CounterReset && lockLeft > 0)
        return;
    EventEntry& entry = pushFront(station);
    entry.time = currentTime();
    entry.kind = kind;
    // The value is stored in 8 bits only; a Resume keeps its full stop time as 32-bit seconds.
    entry.value = static_cast<uint8_t>(value);
    // Clearing comes first, so setStopSeconds writes into zeroed words.
    entry.clearWords();
    if (kind == EventKind::Resume)
        entry.setStopSeconds(static_cast<uint32_t>(value));
    numberNewest(station);
    if (kind == EventKind::CounterReset)
        lockLeft = kResetLockSeconds;
}

void EventLog::addShiftSummary(const RecordsLock&, int station, int endedShift, const ShiftFigures* figures)
{
    if (!isStation(station))
        return;
    EventEntry& entry = pushFront(station);
    const CounterSetRecord& shift = state_.countersOf(station).set(CounterSet::Shift);
    entry.time = currentTime();
    entry.kind = EventKind::ShiftSummary;
    // All three figures keep only 16 bits: parts after rounding, rejects and work seconds by
    // truncation. For example, 70 000 work seconds are logged as 4 464.
    entry.setShiftSummary(endedShift, low16OfRounded(partsOf(shift)),
                          static_cast<uint16_t>(static_cast<uint32_t>(shift.rejects)),
                          static_cast<uint16_t>(static_cast<uint32_t>(shift.secondsIn[index(TimeCategory::Work)])));
    numberNewest(station);
    // Without figures the entry carries only its counts, and no OEE is stored.
    if (figures) {
        StationCounters& counters = state_.countersOf(station);
        // The just-numbered entry in slot 1 links the stored figures to this summary.
        const uint32_t seq = eventSeq(counters, 1);
        state_.live.setShiftSummaryOee(station, seq, *figures);
        counters.newestSummaryOee = summaryOeeRecord(seq, *figures);
    }
}

void EventLog::addRestarts(const RecordsLock& lock)
{
    for (int station = 1; station <= kStations; ++station) {
        // Inactive stations get no restart entry.
        if (state_.station(station).active)
            add(lock, station, EventKind::Restart);
    }
}

void EventLog::tickSecond(const RecordsLock&)
{
    for (int station = 1; station <= kStations; ++station) {
        auto& left = resetLockLeft_[static_cast<size_t>(station)];
        if (left > 0)
            --left;
    }
}

int EventLog::resetLockSecondsLeft(const RecordsLock&, int station) const
{
    return isStation(station) ? resetLockLeft_[static_cast<size_t>(station)] : 0;
}

// ---- texts and colours ---------------------------------------------------------------

QString EventLog::text(const EventEntry& entry, const StationConfig& station)
{
    switch (entry.kind) {
    case EventKind::StatusChange: {
        const StatusLook* look = lookOf(entry.status());
        // A status with no look gives an empty text.
        return look ? QStringLiteral("zmiana statusu: ") + QString::fromUtf8(look->name) : QString();
    }
    case EventKind::CounterReset: return QStringLiteral("Kasowanie liczników");
    case EventKind::Resume: {
        const uint32_t seconds = entry.stopSeconds();
        // Stop times above the int range are shown as the largest int.
        const int clamped = seconds > static_cast<uint32_t>(std::numeric_limits<int>::max())
                                ? std::numeric_limits<int>::max()
                                : static_cast<int>(seconds);
        return QStringLiteral("Wznowienie pracy po ") + formatDuration(clamped);
    }
    case EventKind::Andon:
        switch (entry.andonCall()) {
        case AndonCall::None: return QStringLiteral("Odwołanie wezwania pomocy");
        case AndonCall::Help: return QStringLiteral("Wezwanie pomocy");
        case AndonCall::TechnicalHelp: return QStringLiteral("Wezwanie pomocy technicznej");
        }
        // Reached only for an andon value outside the three known calls.
        return QString();
    case EventKind::SwitchOn: return station.switchOnText.get();
    case EventKind::SwitchOff: return station.switchOffText.get();
    case EventKind::ShiftSummary: {
        QString summary = QStringLiteral("PZ") + QString::number(entry.endedShift());
        // Parts appear only for a station that shows counters, and rejects only for one with a
        // reject input.
        if (station.showCounters)
            summary += QStringLiteral("  P:") + QString::number(entry.shiftParts());
        if (station.rejectInput != 0)
            summary += QStringLiteral("  B:") + QString::number(entry.shiftRejects());
        summary += QStringLiteral("  Ep:") + formatDuration(entry.shiftWorkSeconds());
        return summary;
    }
    case EventKind::Restart: return QStringLiteral("restart systemu");
    default: return QString();
    }
}

Rgb EventLog::textColour(const EventEntry& entry)
{
    // The fallback for kinds without their own colour and for statuses with no look.
    constexpr Rgb white = Rgb::fromHex(0xFFFFFF);
    switch (entry.kind) {
    case EventKind::StatusChange: {
        const StatusLook* look = lookOf(entry.status());
        return look ? look->eventColour : white;
    }
    case EventKind::CounterReset: return Rgb::fromHex(0xFFF0E6);
    case EventKind::Andon: return Rgb::fromHex(0xFFFCB7);
    default: return white;
    }
}

Rgb EventLog::markerColour(const EventEntry& entry)
{
    switch (entry.kind) {
    case EventKind::StatusChange: return Rgb::fromHex(0x880015);
    case EventKind::CounterReset: return Rgb::fromHex(0xFF7F27);
    case EventKind::Resume: return Rgb::fromHex(0x00FF00);
    case EventKind::Andon: return Rgb::fromHex(0xFFF200);
    case EventKind::ShiftSummary: return Rgb::fromHex(0x00A2E8);
    case EventKind::Restart: return Rgb::fromHex(0xF91CFE);
    default: return Rgb::fromHex(0xFFFFFF);
    }
}

QString EventLog::shortLine(const EventEntry& entry, const StationConfig& station)
{
    // The time comes from formatTime on the entry's stored time stamp.
    return formatTime(entry.time) + QStringLiteral("  ") + text(entry, station);
}

} // namespace andon
