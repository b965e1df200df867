#include "usymulator.h"

Tsymulator* symulator = nullptr;

Tsymulator::Tsymulator(QWidget* parent) : QWidget(parent) {}
