/*
 * Reads keep_days from the ini file's [history] section into HistorySettings.
 */
#include "history/history_settings.h"

#include "support/ini_file.h"

namespace andon {

HistorySettings loadHistorySettings(const QString& iniPath)
{
    HistorySettings s;
    const int days = IniFile(iniPath).readInteger(QStringLiteral("history"), QStringLiteral("keep_days"),
                                                  HistorySettings::kDefaultKeepDays);
    // Zero or a negative value, such as -5, falls back to 730 days.
    s.keepDays = days >= 1 ? days : HistorySettings::kDefaultKeepDays;
    return s;
}

} // namespace andon
