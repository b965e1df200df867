#pragma once
// The number fields of the configuration windows. Unlike a plain QSpinBox,
// which refuses the keystroke that would take the text out of range, a
// number field takes any whole number as typed and settles on the nearest
// bound when the value is taken (focus out, Enter, settledValue()): typing 80
// into a 0..64 field gives 64. Empty text counts as the minimum.
#include <QDoubleSpinBox>
#include <QSpinBox>

namespace andon {

class NumberField : public QSpinBox {
    Q_OBJECT
public:
    NumberField(int minimum, int maximum, QWidget* parent = nullptr);

    // The value with whatever is typed settled into the range.
    int settledValue();

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
};

// The same for a number with decimals in the locale's notation ("12,5"):
// any number typed with at most `decimals` decimals is taken and settles
// on the nearest bound.
class DecimalField : public QDoubleSpinBox {
    Q_OBJECT
public:
    DecimalField(double minimum, double maximum, int decimals, QWidget* parent = nullptr);

    double settledValue();

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    bool isDecimalNumber(const QString& text) const;
};

// The light-yellow background of the fields that take an input number or
// another value worth noticing.
void markLightYellow(QWidget* field);

// A number of inputs in Polish: "16 wejść", "32 wejścia".
QString inputsCounted(int n);

} // namespace andon
