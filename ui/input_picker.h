#pragma once
// The input picker "Wejścia koncentratora": one button per concentrator input
// at its module terminal. exec() returns Accepted with chosenInput() set, or
// Rejected ("anuluj", the close box) with nothing chosen.
//
// The field's current input is yellow and has the focus (with none, "anuluj"
// has it); inputs already in use are pink, their users in the tooltip, and
// can still be chosen; inputs beyond the configured concentrator cannot.
#include <QDialog>

#include <array>

#include "records/records.h"

class QLabel;
class QPushButton;

namespace andon {

class InputPicker : public QDialog {
    Q_OBJECT
public:
    static const QColor kCurrentColour;
    static const QColor kUsedColour;

    // `current`: the field's input (0: none); `usedBy`: per input, who uses it
    // (empty: free); `inputCount`: the inputs the concentrator has.
    explicit InputPicker(int current = 0, const PerInput<QString>& usedBy = {}, int inputCount = kInputs,
                         QWidget* parent = nullptr);

    int chosenInput() const { return chosen_; } // 1..64 after Accepted, else 0

    QPushButton* inputButton(int n) const { return buttons_[static_cast<size_t>(n)]; } // 1..64
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* legend() const { return legend_; }

    // Top-left corner of the button of input n (1..64).
    static QPoint buttonPos(int n);

private:
    void choose(QPushButton* button);

    std::array<QPushButton*, 65> buttons_{};
    QPushButton* cancel_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* legend_ = nullptr;
    int chosen_ = 0;
};

} // namespace andon
