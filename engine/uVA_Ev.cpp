/*
 * Keeps a per-station event list in which ev[1] is the newest entry and older ones move toward
 * ev[kEvents], then turns entries into texts and colours and fills a table widget. Add, AddRZ and
 * AddRestart shift the list and write ev[1]. The clock step counts down per-station lock timers,
 * and slot 2 of those timers blocks repeated reset entries. Readers take a zero-based index and
 * read ev[nr+1]. SvToGrid copies entries under RecordsMutex and then builds cells with the layout
 * that vmode selects.
 */
#include "uVA_Ev.h"

#include "uClock.h"
#include "uKTXL.h"

#include <QFont>
#include <QHeaderView>
#include <QTableWidget>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {
// Number of clock() calls during which a further reset entry (kind 2) of the same station is
// dropped.
constexpr int kResetLockSeconds = 10;

// Grid geometry: column and row counts, row height, font point size and up to nine column widths.
struct TLayout {
    int cols;
    int rows;
    int rowHeight;
    int fontSize;
    std::array<int, 9> widths;
};
// Columns 1..3 show time, marker and text of events 0..29, and columns 5..7 show events 30..59;
// columns 0, 4 and 8 are spacers.
constexpr TLayout kTwoColumns{9, 30, 33, 18, {10, 250, 20, 470, 80, 250, 20, 470, 30}};
// Only five columns are applied, so the trailing zero widths are never used.
constexpr TLayout kOneColumn{5, 20, 50, 30, {10, 500, 20, 1030, 30, 0, 0, 0, 0}};

inline bool validStation(int s) { return s >= 1 && s <= kStations; }
// Zero-based reader index; nr 0 is ev[1], the newest entry.
inline bool validItem(int nr) { return nr >= 0 && nr < kEvents; }

// Low 16 bits of a rounded (halves to even) product count.
uint16_t low16OfRounded(float v)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(static_cast<double>(v));
    // NaN, infinities and values outside the int64 range give 0 instead of an undefined
    // conversion.
    if (!std::isfinite(r) || r >= 9.2e18 || r <= -9.2e18)
        return 0;
    // Keeps the low 16 bits: 70000 gives 4464, and -1 gives 65535.
    return static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
}

// Splits 0xRRGGBB into red, green and blue bytes.
QColor rgb(unsigned v) { return QColor::fromRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
} // namespace

// ---- adding -----------------------------------------------------------------------

void TvaEV::shiftDown(TSvCnt& cnt)
{
    // From the oldest end. Only t, kind, val and w1..w4 move (the first 18
    // bytes); the reserved bytes of each slot stay where they are.
    constexpr std::size_t kMoved = offsetof(TEvEntry, reserved18);
    static_assert(kMoved == 18);
    // Copying from the top down moves each entry one step older before its source is overwritten;
    // the entry at ev[kEvents] is lost, and ev[1] still holds its old content until the caller
    // writes it.
    for (int i = kEvents; i >= 2; --i)
        std::memcpy(&cnt.ev[i], &cnt.ev[i - 1], kMoved);
}

void TvaEV::Add(int nrsv, int nr, int v)
{
    if (!validStation(nrsv))
        return;
    // While the lock runs, the reset is dropped and the list is left unshifted.
    if (nr == 2 && lock_timer[nrsv][2] > 0)
        return;
    TSvCnt& cnt = GlobalCnt[nrsv];
    shiftDown(cnt);
    TEvEntry& e = cnt.ev[1];
    e.t = Now();
    e.kind = static_cast<uint8_t>(nr);
    // Only the low byte of v survives here; a 600 s stop stores 88.
    e.val = static_cast<uint8_t>(v);
    e.w1 = e.w2 = e.w3 = e.w4 = 0;
    if (nr == 3) {
        // The stop lasts at least the resume time (600 s by default), more
        // than a byte holds: keep all 32 bits in w1 (low) and w2 (high).
        const uint32_t d = static_cast<uint32_t>(v);
        // For example, 600 stores w1 600 and w2 0, and 70000 stores w1 4464 and w2 1.
        e.w1 = static_cast<uint16_t>(d & 0xFFFFu);
        e.w2 = static_cast<uint16_t>(d >> 16);
    }
    if (nr == 2)
        lock_timer[nrsv][2] = kResetLockSeconds;
}

void TvaEV::AddRZ(int nrsv, int zmiana)
{
    if (!validStation(nrsv))
        return;
    TSvCnt& cnt = GlobalCnt[nrsv];
    shiftDown(cnt);
    // The summary comes from cs[1] as it stands at the call.
    const TCntSet& shift = cnt.cs[1];
    TEvEntry& e = cnt.ev[1];
    e.t = Now();
    e.kind = 7;
    e.val = static_cast<uint8_t>(zmiana);
    e.w1 = low16OfRounded(shift.produkt);
    e.w2 = static_cast<uint16_t>(static_cast<uint32_t>(shift.braki));
    // Shortages and czas[3] are cut to 16 bits, so values above 65535 wrap.
    e.w3 = static_cast<uint16_t>(static_cast<uint32_t>(shift.czas[3]));
    e.w4 = 0;
}

void TvaEV::AddRestart()
{
    for (int s = 1; s <= kStations; ++s) {
        // Stations whose use flag is clear get no restart entry.
        if (GlobalCfg.sv[s].use)
            Add(s, 12, 0);
    }
}

void TvaEV::clock()
{
    for (int s = 1; s <= kStations; ++s) {
        // Slots 1..5 count down and stop at zero; this file only sets slot 2.
        for (int k = 1; k <= 5; ++k) {
            if (lock_timer[s][k] > 0)
                --lock_timer[s][k];
        }
    }
}

// ---- texts and colours ---------------------------------------------------------------

uint32_t TvaEV::ResumeSeconds(const TEvEntry& e)
{
    // Rebuilds the 32-bit value that Add splits for kind 3.
    const uint32_t d = static_cast<uint32_t>(e.w1) | (static_cast<uint32_t>(e.w2) << 16);
    // Entries written before the words were used hold only the low byte.
    return d != 0 ? d : e.val;
}

QString TvaEV::ItemText(const TEvEntry& e, const TSvCfg& cfg)
{
    switch (e.kind) {
    case 1:
        switch (e.val) {
        case 0: return QStringLiteral("zmiana statusu: Postój planowany");
        case 1: return QStringLiteral("zmiana statusu: AWARIA");
        case 2: return QStringLiteral("zmiana statusu: Przezbrajanie");
        case 3: return QStringLiteral("zmiana statusu: PRACA");
        default: return QString();
        }
    case 2: return QStringLiteral("Kasowanie liczników");
    case 3: {
        const uint32_t d = ResumeSeconds(e);
        // Clamped so that a huge duration does not become negative as an int.
        const int secs = d > static_cast<uint32_t>(std::numeric_limits<int>::max())
            ? std::numeric_limits<int>::max() : static_cast<int>(d);
        return QStringLiteral("Wznowienie pracy po ") + Tmytime::SecTcDGM(secs);
    }
    case 4:
        switch (e.val) {
        case 0: return QStringLiteral("Odwołanie wezwania pomocy");
        case 1: return QStringLiteral("Wezwanie pomocy");
        case 2: return QStringLiteral("Wezwanie pomocy technicznej");
        default: return QString();
        }
    // Kinds 5 and 6 show the station's configured texts.
    case 5: return cfg.txt_on.get();
    case 6: return cfg.txt_off.get();
    case 7: {
        QString s = QStringLiteral("PZ") + QString::number(e.val);
        // Product and shortage figures appear only when the station's configuration enables them,
        // but the w3 duration is always shown.
        if (cfg.liczniki)
            s += QStringLiteral("  P:") + QString::number(e.w1);
        if (cfg.webrak != 0)
            s += QStringLiteral("  B:") + QString::number(e.w2);
        s += QStringLiteral("  Ep:") + Tmytime::SecTcDGM(e.w3);
        return s;
    }
    case 12: return QStringLiteral("restart systemu");
    default: return QString();
    }
}

QColor TvaEV::TextColor(const TEvEntry& e)
{
    switch (e.kind) {
    case 1:
        switch (e.val) {
        case 0: return rgb(0xFBFBFB);
        case 1: return rgb(0xFDDFE0);
        case 2: return rgb(0xE8E8FF);
        case 3: return rgb(0xF1FFE1);
        default: return rgb(0xFFFFFF);
        }
    case 2: return rgb(0xFFF0E6);
    case 4: return rgb(0xFFFCB7);
    default: return rgb(0xFFFFFF);
    }
}

QColor TvaEV::MarkerColor(const TEvEntry& e)
{
    switch (e.kind) {
    case 1: return rgb(0x880015);
    case 2: return rgb(0xFF7F27);
    case 3: return rgb(0x00FF00);
    case 4: return rgb(0xFFF200);
    case 7: return rgb(0x00A2E8);
    case 12: return rgb(0xF91CFE);
    default: return rgb(0xFFFFFF);
    }
}

QString TvaEV::SimpleItem(const TEvEntry& e, const TSvCfg& cfg)
{
    return TimeToStr(e.t) + QStringLiteral("  ") + ItemText(e, cfg);
}

QString TvaEV::GetItemName(int nrsv, int nr) const
{
    if (!validStation(nrsv) || !validItem(nr))
        return QString();
    // The index is shifted by one, so nr 0 reads ev[1].
    return ItemText(GlobalCnt[nrsv].ev[nr + 1], GlobalCfg.sv[nrsv]);
}

QColor TvaEV::GetItemColor(int nrsv, int nr) const
{
    if (!validStation(nrsv) || !validItem(nr))
        return rgb(0xFFFFFF);
    return TextColor(GlobalCnt[nrsv].ev[nr + 1]);
}

QColor TvaEV::GetItemColor2(int nrsv, int nr) const
{
    if (!validStation(nrsv) || !validItem(nr))
        return rgb(0xFFFFFF);
    return MarkerColor(GlobalCnt[nrsv].ev[nr + 1]);
}

QString TvaEV::GetSimpleItem(int nrsv, int nr) const
{
    if (!validStation(nrsv) || !validItem(nr))
        return QString();
    return SimpleItem(GlobalCnt[nrsv].ev[nr + 1], GlobalCfg.sv[nrsv]);
}

// ---- the grid --------------------------------------------------------------------------

void TvaEV::applyLayout()
{
    if (!sg)
        return;
    // A true vmode selects the two-column layout.
    const TLayout& l = vmode ? kTwoColumns : kOneColumn;
    sg->setColumnCount(l.cols);
    sg->setRowCount(l.rows);
    QFont f = sg->font();
    f.setPointSize(l.fontSize);
    sg->setFont(f);
    // A minimum of 1 keeps the narrow spacer widths from being raised to the header's default
    // minimum.
    sg->verticalHeader()->setMinimumSectionSize(1);
    sg->horizontalHeader()->setMinimumSectionSize(1);
    for (int c = 0; c < l.cols; ++c)
        sg->setColumnWidth(c, l.widths[static_cast<size_t>(c)]);
    for (int r = 0; r < l.rows; ++r)
        sg->setRowHeight(r, l.rowHeight);
}

void TvaEV::InitString(QTableWidget* sgx)
{
    sg = sgx;
    if (!sg)
        return;
    // No fixed rows or columns: the whole grid shows events.
    sg->horizontalHeader()->hide();
    sg->verticalHeader()->hide();
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vmode = true;
    applyLayout();
    const QString when = DateTimeToStr(Now());
    const QString sample = QStringLiteral("Zmiana statusu: Postój planowany");
    // Sample cells in row 0 of both halves; the next SvToGrid clears them.
    sg->setItem(0, 1, new QTableWidgetItem(when));
    sg->setItem(0, 5, new QTableWidgetItem(when));
    sg->setItem(0, 3, new QTableWidgetItem(sample));
    sg->setItem(0, 7, new QTableWidgetItem(sample));
}

void TvaEV::GridSet(bool big)
{
    // A true big selects the one-column layout with the larger font; the grid is only re-laid out,
    // so call SvToGrid to refill it.
    vmode = !big;
    applyLayout();
}

void TvaEV::GridChange()
{
    vmode = !vmode;
    applyLayout();
}

void TvaEV::SvToGrid(int nr)
{
    if (!sg || !validStation(nr))
        return;
    // Copy what the grid needs under the lock; build the cells without it.
    constexpr int kShown = 60;
    // Sixty entries are copied even in one-column mode, which shows only 20.
    std::array<TEvEntry, kShown> ev;
    TSvCfg cfg;
    {
        // The lock is held only for the copy, so cell building does not block the engine.
        TRecordsLock lk(RecordsMutex());
        for (int n = 0; n < kShown; ++n)
            ev[static_cast<size_t>(n)] = GlobalCnt[nr].ev[n + 1];
        cfg = GlobalCfg.sv[nr];
    }

    const int count = vmode ? 60 : 20;
    // Turning off updates avoids a repaint for each new cell.
    sg->setUpdatesEnabled(false);
    // Removes the previous station's cells and the InitString samples.
    sg->clearContents();
    for (int n = 0; n < count; ++n) {
        const TEvEntry& e = ev[static_cast<size_t>(n)];
        // Kind 0 marks an empty slot; its row stays blank and later entries keep their own rows.
        if (e.kind == 0)
            continue;
        // For example, n 45 goes to row 15, columns 5..7.
        const int row = n < 30 ? n : n - 30;
        const int col = n < 30 ? 0 : 4;
        sg->setItem(row, col + 1, new QTableWidgetItem(DateTimeToStr(e.t)));
        auto* marker = new QTableWidgetItem();
        marker->setBackground(MarkerColor(e));
        sg->setItem(row, col + 2, marker);
        auto* text = new QTableWidgetItem(ItemText(e, cfg));
        text->setBackground(TextColor(e));
        sg->setItem(row, col + 3, text);
    }
    sg->setUpdatesEnabled(true);
}

TvaEV& VaEV()
{
    // One function-local instance, created on the first call.
    static TvaEV e;
    return e;
}
