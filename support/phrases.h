#pragma once
// Numbered Polish user-interface phrases with "&&1".."&&3" parameters.
#include <QString>

#include <array>

namespace andon {

constexpr int kPhraseCount = 1001; // numbers 0..1000

// The phrase of that number, "?N?" for a number without one, empty outside 0..1000.
QString phrase(int number);
// Replaces "&&1", "&&2" and "&&3" in turn.
QString withParameters(QString text, const QString& p1, const QString& p2 = QString(),
                       const QString& p3 = QString());

} // namespace andon
