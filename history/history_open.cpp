#include "history/history_open.h"

#include <QDir>
#include <QFileInfo>

#include "history/history_database.h"

namespace andon {

std::unique_ptr<HistoryReader> openHistoryForReading(const QString& folder)
{
    const QString path = QDir(folder).filePath(kHistoryFile);
    if (!QFileInfo(path).isFile())
        return nullptr;
    // Read-only connections: the report command never writes the file.
    return std::make_unique<HistoryDatabaseReader>(path);
}

} // namespace andon
