#pragma once
// Opens a board folder's history for reading only (the report command must
// not write): none when there is no usable history there.
#include <QString>

#include <memory>

#include "history/history_records.h"

namespace andon {

std::unique_ptr<HistoryReader> openHistoryForReading(const QString& folder);

} // namespace andon
