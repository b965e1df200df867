#pragma once
// The input simulator window "symulator": 64 input check boxes and four
// automatic togglers writing sym_input.
#include <QWidget>

#include <array>

#include "stimers.h"

class QCheckBox;
class QSpinBox;
class QTimer;

class Tsymulator : public QWidget {
    Q_OBJECT
public:
    explicit Tsymulator(QWidget* parent = nullptr);

    // Handlers, public so that tests can drive them with a set clock.
    void CheckBox1Click(QCheckBox* box);
    void Timer1Timer() { inflash(); }
    void inflash();
    void stimer1Sec1();

    std::array<QCheckBox*, 65> tc{}; // tc[n]: the check box of input n, 1..64

    // Togglers 1 and 2 step every 50 ms tick, 3 and 4 every clock second.
    QCheckBox* CheckBox33 = nullptr;
    QCheckBox* CheckBox66 = nullptr;
    QCheckBox* CheckBox67 = nullptr;
    QCheckBox* CheckBox68 = nullptr;
    QSpinBox* SpinEdit1 = nullptr; // input of toggler 1
    QSpinBox* SpinEdit2 = nullptr; // pace of toggler 1
    QSpinBox* SpinEdit3 = nullptr;
    QSpinBox* SpinEdit4 = nullptr;
    QSpinBox* SpinEdit5 = nullptr;
    QSpinBox* SpinEdit6 = nullptr;
    QSpinBox* SpinEdit7 = nullptr;
    QSpinBox* SpinEdit8 = nullptr;
    int lwolno = 0;
    int lwolno2 = 0;
    int lwolno3 = 0;
    int lwolno4 = 0;

    QTimer* Timer1 = nullptr;
    Tstimer stimer1;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void toggler(QCheckBox* enable, QSpinBox* input, QSpinBox* pace, int& counter);
    void addToggler(int y, QCheckBox*& enable, QSpinBox*& input, QSpinBox*& pace);
};

extern Tsymulator* symulator;
