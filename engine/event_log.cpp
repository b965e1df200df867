#include "event_log.h"

#include "clock.h"
#include "date_time.h"
#include "status_look.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace andon {

namespace {
// Low 16 bits of a rounded (halves to even) product count.
uint16_t low16OfRounded(double v)
{
    const double r = std::nearbyint(v);
    if (!std::isfinite(r) || r >= 9.2e18 || r <= -9.2e18)
        return 0;
    return static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
}
} // namespace

// ---- adding -----------------------------------------------------------------------

EventEntry& EventLog::pushFront(int station)
{
    // From the oldest end. Only the first 18 bytes of an entry move; the
    // reserved bytes of each slot stay where they are.
    constexpr std::size_t kMoved = offsetof(EventEntry, reserved18);
    static_assert(kMoved == 18);
    EventList& ev = state_.countersOf(station).events;
    for (int i = kEvents; i >= 2; --i)
        std::memcpy(&ev[i], &ev[i - 1], kMoved);
    return ev[1];
}

void EventLog::add(const RecordsLock&, int station, EventKind kind, int value)
{
    if (!isStation(station))
        return;
    auto& lockLeft = resetLockLeft_[static_cast<size_t>(station)];
    if (kind == EventKind::CounterReset && lockLeft > 0)
        return;
    EventEntry& e = pushFront(station);
    e.time = currentTime();
    e.kind = kind;
    e.value = static_cast<uint8_t>(value);
    e.clearWords();
    if (kind == EventKind::Resume)
        e.setStopSeconds(static_cast<uint32_t>(value));
    if (kind == EventKind::CounterReset)
        lockLeft = kResetLockSeconds;
}

void EventLog::addShiftSummary(const RecordsLock&, int station, int endedShift)
{
    if (!isStation(station))
        return;
    EventEntry& e = pushFront(station);
    const CounterSetRecord& shift = state_.countersOf(station).set(CounterSet::Shift);
    e.time = currentTime();
    e.kind = EventKind::ShiftSummary;
    e.setShiftSummary(endedShift, low16OfRounded(partsOf(shift)), static_cast<uint16_t>(static_cast<uint32_t>(shift.rejects)),
                      static_cast<uint16_t>(static_cast<uint32_t>(shift.secondsIn[index(TimeCategory::Work)])));
}

void EventLog::addRestarts(const RecordsLock& lock)
{
    for (int s = 1; s <= kStations; ++s) {
        if (state_.station(s).active)
            add(lock, s, EventKind::Restart);
    }
}

void EventLog::tickSecond(const RecordsLock&)
{
    for (int s = 1; s <= kStations; ++s) {
        auto& left = resetLockLeft_[static_cast<size_t>(s)];
        if (left > 0)
            --left;
    }
}

int EventLog::resetLockSecondsLeft(const RecordsLock&, int station) const
{
    return isStation(station) ? resetLockLeft_[static_cast<size_t>(station)] : 0;
}

// ---- texts and colours ---------------------------------------------------------------

QString EventLog::text(const EventEntry& e, const StationConfig& cfg)
{
    switch (e.kind) {
    case EventKind::StatusChange: {
        const StatusLook* look = lookOf(e.status());
        return look ? QStringLiteral("zmiana statusu: ") + QString::fromUtf8(look->name) : QString();
    }
    case EventKind::CounterReset: return QStringLiteral("Kasowanie liczników");
    case EventKind::Resume: {
        const uint32_t d = e.stopSeconds();
        const int secs = d > static_cast<uint32_t>(std::numeric_limits<int>::max())
            ? std::numeric_limits<int>::max() : static_cast<int>(d);
        return QStringLiteral("Wznowienie pracy po ") + formatDuration(secs);
    }
    case EventKind::Andon:
        switch (e.andonCall()) {
        case AndonCall::None: return QStringLiteral("Odwołanie wezwania pomocy");
        case AndonCall::Help: return QStringLiteral("Wezwanie pomocy");
        case AndonCall::TechnicalHelp: return QStringLiteral("Wezwanie pomocy technicznej");
        }
        return QString();
    case EventKind::SwitchOn: return cfg.switchOnText.get();
    case EventKind::SwitchOff: return cfg.switchOffText.get();
    case EventKind::ShiftSummary: {
        QString s = QStringLiteral("PZ") + QString::number(e.endedShift());
        if (cfg.showCounters)
            s += QStringLiteral("  P:") + QString::number(e.shiftParts());
        if (cfg.rejectInput != 0)
            s += QStringLiteral("  B:") + QString::number(e.shiftRejects());
        s += QStringLiteral("  Ep:") + formatDuration(e.shiftWorkSeconds());
        return s;
    }
    case EventKind::Restart: return QStringLiteral("restart systemu");
    default: return QString();
    }
}

Rgb EventLog::textColour(const EventEntry& e)
{
    constexpr Rgb white = Rgb::fromHex(0xFFFFFF);
    switch (e.kind) {
    case EventKind::StatusChange: {
        const StatusLook* look = lookOf(e.status());
        return look ? look->eventColour : white;
    }
    case EventKind::CounterReset: return Rgb::fromHex(0xFFF0E6);
    case EventKind::Andon: return Rgb::fromHex(0xFFFCB7);
    default: return white;
    }
}

Rgb EventLog::markerColour(const EventEntry& e)
{
    switch (e.kind) {
    case EventKind::StatusChange: return Rgb::fromHex(0x880015);
    case EventKind::CounterReset: return Rgb::fromHex(0xFF7F27);
    case EventKind::Resume: return Rgb::fromHex(0x00FF00);
    case EventKind::Andon: return Rgb::fromHex(0xFFF200);
    case EventKind::ShiftSummary: return Rgb::fromHex(0x00A2E8);
    case EventKind::Restart: return Rgb::fromHex(0xF91CFE);
    default: return Rgb::fromHex(0xFFFFFF);
    }
}

QString EventLog::shortLine(const EventEntry& e, const StationConfig& cfg)
{
    return formatTime(e.time) + QStringLiteral("  ") + text(e, cfg);
}

} // namespace andon
