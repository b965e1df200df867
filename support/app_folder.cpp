/*
 * Resolves the folder that holds the program's files. A process-wide override, set by setAppFolder
 * and read by appFolder under one mutex, takes the place of the executable's folder; every result
 * is an absolute path in native separators that ends with a separator.
 */
#include "support/app_folder.h"

#include <QCoreApplication>
#include <QDir>

#include <mutex>

namespace andon {

namespace {
std::mutex g_pathMutex;
QString g_folderOverride;
} // namespace

QString appFolder()
{
    {
        std::lock_guard lk(g_pathMutex);
        if (!g_folderOverride.isEmpty())
            return g_folderOverride;
    }
    // Without a QCoreApplication instance the application directory is not known, so the current
    // directory is used instead.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir::toNativeSeparators(QDir(dir).absolutePath() + QLatin1Char('/'));
}

QString appSubFolder(const QString& name) { return appFolder() + name + QDir::separator(); }

void setAppFolder(const QString& folder)
{
    std::lock_guard lk(g_pathMutex);
    if (folder.isEmpty()) {
        g_folderOverride.clear();
        return;
    }
    QString f = QDir::toNativeSeparators(QDir(folder).absolutePath());
    if (!f.endsWith(QDir::separator()))
        f += QDir::separator();
    g_folderOverride = f;
}

} // namespace andon
