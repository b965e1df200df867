#pragma once
// The input simulator window "symulator": 64 input check boxes and four
// automatic togglers that write the board's simulated inputs.
#include <QWidget>

#include <array>

#include "support/second_ticker.h"

class QCheckBox;
class QSpinBox;
class QTimer;

namespace andon {

class Board;

class SimulatorWindow : public QWidget {
    Q_OBJECT
public:
    // Togglers 0 and 1 step on every 50 ms tick, 2 and 3 on every clock second.
    struct Toggler {
        QCheckBox* enabled = nullptr; // "zmieniaj we"
        QSpinBox* input = nullptr;
        QSpinBox* pace = nullptr; // "tempo": steps skipped between inversions
        int counted = 0;
    };
    static constexpr int kTogglers = 4;

    explicit SimulatorWindow(Board& board, QWidget* parent = nullptr);

    QCheckBox* inputBox(int n) const { return boxes_[static_cast<size_t>(n)]; } // 1..64
    Toggler& toggler(int i) { return togglers_[static_cast<size_t>(i)]; }

    // The 50 ms tick (public so that tests drive it with a set clock).
    void onTick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void onSecond();
    void writeInput(int n, bool on);
    void step(Toggler& t);
    void addToggler(int y, Toggler& t);

    Board& board_;
    std::array<QCheckBox*, 65> boxes_{};
    std::array<Toggler, kTogglers> togglers_{};
    QTimer* tickTimer_ = nullptr;
    SecondTicker ticker_;
};

} // namespace andon
