#include "ui/number_field.h"

namespace andon {

namespace {
// Long enough for any bound used here, short enough to fit in an int.
constexpr int kMaxDigits = 9;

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
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int NumberField::settledValue()
{
    interpretText();
    return value();
}

QValidator::State NumberField::validate(QString& text, int&) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QValidator::Intermediate;
    if (!isWholeNumber(t))
        return QValidator::Invalid;
    const int n = t.toInt();
    return n >= minimum() && n <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void NumberField::fixup(QString& text) const
{
    const QString t = text.trimmed();
    int n = isWholeNumber(t) ? t.toInt() : minimum();
    n = n < minimum() ? minimum() : n > maximum() ? maximum() : n;
    text = QString::number(n);
}

void markLightYellow(QWidget* field)
{
    // A disabled field keeps the usual grey, so it reads as unused.
    QPalette p = field->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Base, QColor(255, 255, 128));
    field->setPalette(p);
}

QString inputsCounted(int n)
{
    const bool few = n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
    return QStringLiteral("%1 %2").arg(n).arg(few ? QStringLiteral("wejścia") : QStringLiteral("wejść"));
}

} // namespace andon
