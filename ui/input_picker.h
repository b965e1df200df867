#pragma once
// The input picker "Wejścia koncentratora": one button per concentrator input
// at its module terminal. exec() returns Accepted with chosenInput() set, or
// Rejected ("anuluj", the close box) with nothing chosen.
#include <QDialog>

#include <array>

class QLabel;
class QPushButton;

namespace andon {

class InputPicker : public QDialog {
    Q_OBJECT
public:
    explicit InputPicker(QWidget* parent = nullptr);

    int chosenInput() const { return chosen_; } // 1..64 after Accepted, else 0

    QPushButton* inputButton(int n) const { return buttons_[static_cast<size_t>(n)]; } // 1..64
    QPushButton* cancelButton() const { return cancel_; }

    // Top-left corner of the button of input n (1..64).
    static QPoint buttonPos(int n);

private:
    void choose(QPushButton* button);

    std::array<QPushButton*, 65> buttons_{};
    QPushButton* cancel_ = nullptr;
    QLabel* picture_ = nullptr;
    int chosen_ = 0;
};

} // namespace andon
