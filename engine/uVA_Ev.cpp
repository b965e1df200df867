#include "uVA_Ev.h"

void TvaEV::Add(int, int, int) {}
void TvaEV::AddRZ(int, int) {}
void TvaEV::AddRestart() {}
void TvaEV::clock() {}
void TvaEV::InitString(QTableWidget* sgx) { sg = sgx; }
void TvaEV::GridSet(bool big) { vmode = !big; }
void TvaEV::GridChange() { vmode = !vmode; }
void TvaEV::SvToGrid(int) {}
QString TvaEV::GetItemName(int, int) const { return {}; }
QColor TvaEV::GetItemColor(int, int) const { return Qt::white; }
QColor TvaEV::GetItemColor2(int, int) const { return Qt::white; }
QString TvaEV::GetSimpleItem(int, int) const { return {}; }

TvaEV& VaEV()
{
    static TvaEV e;
    return e;
}
