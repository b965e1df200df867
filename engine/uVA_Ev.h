#pragma once
// Event log of each station (ev[1..1000] in the counters record) and the
// event page grid.
//
// Locking: Add, AddRZ, AddRestart, clock and the GetItem* readers expect the
// caller to hold RecordsMutex(); every writer of a station's list holds it, so
// adds from the engine thread and the window thread never interleave.
// SvToGrid takes the lock itself for a short copy and fills the grid without
// it; do not call it with the lock held. The grid functions run on the window
// thread.
#include <QColor>
#include <QString>

#include <cstdint>

#include "uVABase.h"

class QTableWidget;

class TvaEV {
public:
    QTableWidget* sg = nullptr;
    bool vmode = true; // true: two columns of 30 events; false: one column of 20
    int32_t lock_timer[kStations + 1][6] = {};

    void Add(int nrsv, int nr, int v);
    void AddRZ(int nrsv, int zmiana);
    void AddRestart();
    void clock();
    void InitString(QTableWidget* sgx);
    void GridSet(bool big);
    void GridChange();
    void SvToGrid(int nr);
    QString GetItemName(int nrsv, int nr) const;
    QColor GetItemColor(int nrsv, int nr) const;
    QColor GetItemColor2(int nrsv, int nr) const;
    QString GetSimpleItem(int nrsv, int nr) const;

    // The same on one entry and its station's configuration, for callers that
    // work on a snapshot of the records.
    static QString ItemText(const TEvEntry& e, const TSvCfg& cfg);
    static QColor TextColor(const TEvEntry& e);   // text cell background
    static QColor MarkerColor(const TEvEntry& e); // marker cell
    static QString SimpleItem(const TEvEntry& e, const TSvCfg& cfg);
    // Stop duration in seconds of a resume entry (kind 3).
    static uint32_t ResumeSeconds(const TEvEntry& e);

private:
    void applyLayout();
    static void shiftDown(TSvCnt& cnt);
};

TvaEV& VaEV();
