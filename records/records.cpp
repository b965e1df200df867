#include "records/records.h"

#include <cstring>

namespace andon {

namespace {
constexpr std::size_t kNumberedBytes = sizeof(StationCounters::numberedNewest);
static_assert(kNumberedBytes <= sizeof(EventEntry));

void rememberNewest(StationCounters& c)
{
    if (c.events[1].kind == EventKind::Empty)
        std::memset(c.numberedNewest, 0, kNumberedBytes);
    else
        std::memcpy(c.numberedNewest, &c.events[1], kNumberedBytes);
}
} // namespace

int usedEvents(const EventList& log)
{
    int used = 0;
    while (used < kEvents && log.entries[used].kind != EventKind::Empty)
        ++used;
    return used;
}

void numberNewestEvent(StationCounters& c)
{
    if (c.nextEventSeq == 0) {
        // A log never numbered (a fresh record): numbering it whole gives
        // this entry, the newest, the highest number.
        reconcileEventSeq(c);
        return;
    }
    ++c.nextEventSeq;
    rememberNewest(c);
}

void reconcileEventSeq(StationCounters& c)
{
    // The rule: a number may be missing (a gap the plant sees) but never
    // given to a second event. The stored number is trusted only when the
    // entry it was set for is still in the log, with room behind it for the
    // older entries' numbers; entries in front of that one were logged by a
    // writer that does not number events and take the following numbers.
    // When the entry is not found (another log, or one rolled over by such a
    // writer) every entry in the log gets a number above all ever given,
    // since any of them may be new. A file from before numbering held 0:
    // nothing published then carried a number, so the log takes 1 up.
    const int used = usedEvents(c.events);
    const uint32_t stored = c.nextEventSeq;
    uint32_t next = static_cast<uint32_t>(used) + 1;
    if (stored != 0) {
        int numbered = 0;
        for (int i = 1; i <= used && numbered == 0; ++i) {
            if (std::memcmp(&c.events[i], c.numberedNewest, kNumberedBytes) == 0)
                numbered = i;
        }
        const bool roomBehind = numbered > 0 && stored >= static_cast<uint32_t>(used - numbered + 2);
        next = roomBehind ? stored + static_cast<uint32_t>(numbered - 1) : stored + static_cast<uint32_t>(used);
    }
    c.nextEventSeq = next;
    rememberNewest(c);
}

int panelCount(const BoardConfig& config)
{
    auto anyActive = [&config](int from, int to) {
        for (int s = from; s <= to; ++s)
            if (config.stations[static_cast<size_t>(s)].active)
                return true;
        return false;
    };
    return anyActive(9, 12) ? 12 : anyActive(5, 8) ? 8 : 4;
}

QString inputSummary(const StationConfig& c)
{
    QString r = QStringLiteral("G:") + QString::number(c.cycleInput);
    auto part = [&r](const char* label, unsigned v) { r += QLatin1String(label) + QString::number(v); };
    if (c.pageButtonInput != 0) part("  D:", c.pageButtonInput);
    if (c.resetInput != 0) part("  R:", c.resetInput);
    if (c.rejectInput != 0) part("  B:", c.rejectInput);
    if (c.statusMode == StatusMode::WorkInput || c.statusMode == StatusMode::FailureInput)
        part("  SA:", c.statusInputA);
    if (c.statusMode == StatusMode::TwoInputs) {
        part("  SA:", c.statusInputA);
        part("  SB:", c.statusInputB);
    }
    if (c.andonMode == AndonMode::OneInput)
        part("  AA:", c.andonInputA);
    if (c.andonMode == AndonMode::TwoInputs) {
        part("  AA:", c.andonInputA);
        part("  AB:", c.andonInputB);
    }
    return r;
}

} // namespace andon
