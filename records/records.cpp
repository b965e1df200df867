#include "records/records.h"

#include <algorithm>
#include <cstring>

namespace andon {

namespace {
constexpr std::size_t kNumberedBytes = sizeof(StationCounters::numberedNewest);
static_assert(kNumberedBytes <= sizeof(EventEntry));
static_assert(sizeof(StationCounters::anchorEntry) == kNumberedBytes);

void rememberNewest(StationCounters& c)
{
    if (c.events[1].kind == EventKind::Empty)
        std::memset(c.numberedNewest, 0, kNumberedBytes);
    else
        std::memcpy(c.numberedNewest, &c.events[1], kNumberedBytes);
}

// The newest of the first `used` entries that begins with `id`; 0 when none.
int positionOf(const StationCounters& c, const uint8_t* id, int used)
{
    for (int i = 1; i <= used; ++i)
        if (std::memcmp(&c.events[i], id, kNumberedBytes) == 0)
            return i;
    return 0;
}

void clearAnchor(StationCounters& c)
{
    c.anchorSeq = 0;
    c.numberedFloor = 0;
    std::memset(c.anchorEntry, 0, kNumberedBytes);
}
} // namespace

int usedEvents(const EventList& log)
{
    int used = 0;
    while (used < kEvents && log.entries[used].kind != EventKind::Empty)
        ++used;
    return used;
}

uint32_t EventNumbering::seqAt(int position) const
{
    const auto p = static_cast<uint32_t>(position);
    if (anchorPosition == 0 || position < anchorPosition)
        return p < next ? next - p : 0;
    const auto behind = static_cast<uint32_t>(position - anchorPosition);
    if (behind >= anchorSeq)
        return 0;
    const uint32_t seq = anchorSeq - behind;
    return seq >= floor ? seq : 0;
}

EventNumbering eventNumbering(const StationCounters& c)
{
    EventNumbering n;
    n.next = c.nextEventSeq;
    if (c.anchorSeq != 0) {
        n.anchorPosition = positionOf(c, c.anchorEntry, usedEvents(c.events));
        n.anchorSeq = c.anchorSeq;
        n.floor = std::max<uint32_t>(1, c.numberedFloor);
    }
    return n;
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
    // Once the anchor has rolled out of a full log, every entry left was
    // logged after the skip and counts down from the newest.
    if (c.anchorSeq != 0 && c.events[kEvents].kind != EventKind::Empty && positionOf(c, c.anchorEntry, kEvents) == 0)
        clearAnchor(c);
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
    // An anchor (a skip at a start, below) stands while its entry is found
    // behind the numbered one, with the numbers in front of it above its own;
    // when its entry is gone, only entries logged after the skip are left.
    const int used = usedEvents(c.events);
    const uint32_t stored = c.nextEventSeq;
    uint32_t next = static_cast<uint32_t>(used) + 1;
    bool keepAnchor = false;
    if (stored != 0) {
        const int numbered = positionOf(c, c.numberedNewest, used);
        const int anchor = c.anchorSeq != 0 ? positionOf(c, c.anchorEntry, used) : 0;
        // The oldest entry counted down from the stored number: the one just
        // in front of the anchor, or the oldest of the log.
        const int lastCounted = anchor > 0 ? anchor - 1 : used;
        const uint32_t lowest = anchor > 0 ? c.anchorSeq + 1 : 1;
        const bool anchorFits = anchor == 0 || anchor >= numbered;
        const bool roomBehind =
            numbered > 0 && anchorFits && stored >= lowest + static_cast<uint32_t>(lastCounted - numbered + 1);
        next = roomBehind ? stored + static_cast<uint32_t>(numbered - 1) : stored + static_cast<uint32_t>(used);
        keepAnchor = roomBehind && anchor > 0;
    }
    if (!keepAnchor)
        clearAnchor(c);
    c.nextEventSeq = next;
    rememberNewest(c);
}

void reserveEventSeq(StationCounters& c, uint32_t handedOutUpTo)
{
    if (c.nextEventSeq == 0)
        reconcileEventSeq(c);
    if (handedOutUpTo < c.nextEventSeq)
        return;
    // The entries in the log keep the numbers they were handed out with: the
    // newest becomes the anchor, and those behind it count down from it.
    // A skip while an earlier anchor is still in the log: one anchor cannot
    // tell two skips apart, and the entries behind the earlier anchor would
    // count down into the numbers the earlier skip jumped over, which may
    // have left the board with events lost then. Those entries are left
    // without a number instead (the floor), as no number may be given twice.
    const EventNumbering before = eventNumbering(c);
    const int used = usedEvents(c.events);
    if (used == 0) {
        clearAnchor(c);
    } else if (before.anchorPosition != 1) {
        const uint32_t floor = before.anchorPosition > 1 ? before.seqAt(before.anchorPosition - 1) : 0;
        c.anchorSeq = before.seqAt(1);
        c.numberedFloor = floor;
        std::memcpy(c.anchorEntry, &c.events[1], kNumberedBytes);
    } // else the anchor is the newest entry already and stays as it is
    c.nextEventSeq = handedOutUpTo + 1;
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
    if (c.pageButtonInput != 0)
        part("  D:", c.pageButtonInput);
    if (c.resetInput != 0)
        part("  R:", c.resetInput);
    if (c.rejectInput != 0)
        part("  B:", c.rejectInput);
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
