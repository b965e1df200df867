#pragma once
// The input picker "Wejścia koncentratora": one button per concentrator input
// at its module terminal. Create it, exec() it, and take nrwe if Tag is 10.
#include <QDialog>

#include <array>

class QLabel;
class QPushButton;

class TFGwe : public QDialog {
    Q_OBJECT
public:
    explicit TFGwe(QWidget* parent = nullptr);

    int nrwe = 0;  // the chosen input, 1..64; valid only when Tag is 10
    int Tag = 0;   // 10 chosen, 0 cancelled

    void XiButton1Click(QPushButton* button);
    void XiButton81Click();

    std::array<QPushButton*, 65> buttons{}; // [n]: the button of input n
    QPushButton* XiButton81 = nullptr;      // "anuluj"
    QLabel* Image1 = nullptr;

    // Top-left corner of the button of input n (1..64).
    static QPoint ButtonPos(int n);

private:
    void FormCreate() { Tag = 0; }
};
