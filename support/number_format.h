#pragma once
// Number pictures ("# ### ##0", "0.00 sec.", "0.0%", "# ##0/h") and percentages.
#include <QChar>
#include <QString>

#include <cstdint>

namespace andon {

// decimalSeparator 0 takes the locale's separator.
QString formatPicture(const QString& picture, double value, QChar decimalSeparator = QChar());
// The same without the spaces a picture leaves on the left.
QString formatPictureTrimmed(const QString& picture, double value, QChar decimalSeparator = QChar());
QString trimLeadingSpaces(const QString& text);
QChar systemDecimalSeparator();

// part as a percentage of whole; 0 when either is 0.
float percentOf(int64_t whole, int64_t part);

} // namespace andon
