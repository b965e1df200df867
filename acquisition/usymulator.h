#pragma once
// The input simulator window "symulator": 64 input check boxes and four
// automatic togglers writing sym_input.
#include <QWidget>

class Tsymulator : public QWidget {
    Q_OBJECT
public:
    explicit Tsymulator(QWidget* parent = nullptr);
};

extern Tsymulator* symulator;
