#pragma once
// Numbered Polish user-interface phrases with "&&1".."&&3" parameters.
#include <QString>

#include <array>
#include <initializer_list>

namespace andon {

constexpr int kPhraseCount = 1001; // numbers 0..1000

// The phrase of that number, "?N?" for a number without one, empty outside 0..1000.
QString phrase(int number);
// Replaces "&&1", "&&2" … with the parameters given, in turn; markers
// without a parameter stay.
QString withParameters(QString text, std::initializer_list<QString> parameters);

} // namespace andon
