/*
 * Number fields that accept any whole or decimal number as it is typed and only pull it into range
 * when the value is taken. validate() stops only text that is not a number at all: an out-of-range
 * number is "Intermediate", so the keystroke stays. The spin box then calls fixup() to clamp it,
 * and settledValue() forces that step at once. Two small helpers also live here: the light-yellow
 * field background and the Polish count of inputs.
 */
#include "ui/number_field.h"

#include <cmath>

namespace andon {

namespace {
// Long enough for any bound used here, short enough to fit in an int.
constexpr int kMaxDigits = 9;

// Only ASCII digits count, with no sign and no separator, 1 to 9 of them: the largest, 999999999,
// still fits in an int.
bool isWholeNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxDigits)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
} // namespace

NumberField::NumberField(int minimum, int maximum, QWidget* parent) : QSpinBox(parent)
{
    setRange(minimum, maximum);
    // With this mode Qt hands Intermediate text to fixup() when the value is taken, instead of
    // going back to the last good value.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int NumberField::settledValue()
{
    // interpretText() runs the text through validate/fixup now, so a value typed but not yet
    // settled by focus-out or Enter is read clamped.
    interpretText();
    return value();
}

QValidator::State NumberField::validate(QString& text, int&) const
{
    const QString t = text.trimmed();
    // Empty text may stay while editing; fixup() later turns it into the minimum.
    if (t.isEmpty())
        return QValidator::Intermediate;
    if (!isWholeNumber(t))
        return QValidator::Invalid;
    const int n = t.toInt();
    // A number out of range is Intermediate, not Invalid, so it can be typed: "80" in 0..64 stays
    // in the box and fixup() makes it 64.
    return n >= minimum() && n <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void NumberField::fixup(QString& text) const
{
    const QString t = text.trimmed();
    // Text that is no whole number settles on the minimum, then anything outside the bounds is
    // clamped to the nearer bound.
    int n = isWholeNumber(t) ? t.toInt() : minimum();
    n = n < minimum() ? minimum() : n > maximum() ? maximum() : n;
    text = QString::number(n);
}

DecimalField::DecimalField(double minimum, double maximum, int decimals, QWidget* parent) : QDoubleSpinBox(parent)
{
    setDecimals(decimals);
    setRange(minimum, maximum);
    // One step is one unit of the last decimal: 1 decimal gives 0.1, 2 give 0.01.
    setSingleStep(1.0 / std::pow(10.0, decimals));
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

double DecimalField::settledValue()
{
    interpretText();
    return value();
}

bool DecimalField::isDecimalNumber(const QString& text) const
{
    // Digits, then at most one separator with at most decimals() digits.
    const QChar separator = locale().decimalPoint().at(0);
    // No separator means all the text is the whole part and the fraction is empty. "12,5" with ','
    // splits into "12" and "5", while ",5" has an empty whole part and is refused.
    const qsizetype at = text.indexOf(separator);
    const QString whole = at < 0 ? text : text.left(at);
    const QString fraction = at < 0 ? QString() : text.mid(at + 1);
    if (whole.isEmpty() || whole.size() > kMaxDigits || fraction.size() > decimals())
        return false;
    for (const QString& part : {whole, fraction})
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return false;
    return true;
}

QValidator::State DecimalField::validate(QString& text, int&) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QValidator::Intermediate;
    if (!isDecimalNumber(t))
        return QValidator::Invalid;
    // Read here: the spin box's own reading gives no number outside the range.
    const double v = locale().toDouble(t);
    return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void DecimalField::fixup(QString& text) const
{
    const QString t = text.trimmed();
    double v = isDecimalNumber(t) ? locale().toDouble(t) : minimum();
    v = v < minimum() ? minimum() : v > maximum() ? maximum() : v;
    // textFromValue() writes the clamped value with decimals() places in the locale's notation.
    text = textFromValue(v);
}

void markLightYellow(QWidget* field)
{
    // A disabled field keeps the usual grey, so it reads as unused.
    QPalette p = field->palette();
    // The Disabled group is left alone, which is what keeps a disabled field grey.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Base, QColor(255, 255, 128));
    field->setPalette(p);
}

QString inputsCounted(int n)
{
    // Polish plural: a last digit of 2–4 takes "wejścia" unless the last two digits are 12–14. So
    // 32 gives "wejścia", and 12 and 16 give "wejść".
    const bool few = n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
    return QStringLiteral("%1 %2").arg(n).arg(few ? QStringLiteral("wejścia") : QStringLiteral("wejść"));
}

} // namespace andon
