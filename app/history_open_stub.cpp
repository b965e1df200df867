// Stands in for the history store's opener until the store is built in: no
// history can be opened, so the report command says so.
#include "history/history_open.h"

namespace andon {

std::unique_ptr<HistoryReader> openHistoryForReading(const QString&) { return nullptr; }

} // namespace andon
