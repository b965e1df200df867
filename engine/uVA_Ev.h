#pragma once
// Event log of each station (ev[1..1000] in the counters record) and the
// event page grid.
//
// Locking: Add, AddRZ, AddRestart and clock expect the caller to hold
// RecordsMutex(). SvToGrid takes the lock itself for a short copy and fills
// the grid without it; do not call it with the lock held.
#include <QColor>
#include <QString>

#include <cstdint>

class QTableWidget;

class TvaEV {
public:
    QTableWidget* sg = nullptr;
    bool vmode = true;
    int32_t lock_timer[13][6] = {};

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
};

TvaEV& VaEV();
