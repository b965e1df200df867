#pragma once
// [history] in andon.ini beside the program: how long the history keeps its rows.
#include <QString>

namespace andon {

struct HistorySettings {
    static constexpr int kDefaultKeepDays = 730;
    int keepDays = kDefaultKeepDays; // rows older than this many days are removed, once a day
};

// A missing file, key or a value below 1 gives the default.
HistorySettings loadHistorySettings(const QString& iniPath);

} // namespace andon
