/*
 * Writes a file through a temporary sibling: the data goes to path.tmp, is flushed and synced to
 * the disk, is renamed over path, and then the folder is synced. Each helper returns its success
 * and tells the optional observer of its step only after that step has succeeded, so a test sees
 * exactly which steps completed. Any failure up to and including the rename removes the temporary
 * and leaves path as it was. The optional sync callback replaces syncFile at both sync points.
 */
#include "support/atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace andon {

bool syncFile(int fd)
{
#if defined(_WIN32)
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

namespace {
bool syncHandle(const FileSync& sync, int fd) { return sync ? sync(fd) : syncFile(fd); }

void notify(const AtomicWriteObserver& observer, AtomicWriteStep step, const QString& file)
{
    if (observer)
        observer(step, file);
}

// Each step reports itself once done, so a step left out is seen by a test.
bool writeTemporary(QFile& f, const void* data, std::size_t size, const AtomicWriteObserver& observer)
{
    const qint64 written = f.write(static_cast<const char*>(data), static_cast<qint64>(size));
    // A short write and a failed flush of Qt's buffer both count as failure; the flush must come
    // before the sync so that the bytes have reached the descriptor.
    const bool ok = written == static_cast<qint64>(size) && f.flush();
    if (ok)
        notify(observer, AtomicWriteStep::WriteTemporary, f.fileName());
    return ok;
}

bool syncTemporary(QFile& f, const AtomicWriteObserver& observer, const FileSync& sync)
{
    const bool ok = syncHandle(sync, f.handle());
    if (ok)
        notify(observer, AtomicWriteStep::SyncTemporary, f.fileName());
    return ok;
}

bool renameOver(const QString& tmp, const QString& path, const AtomicWriteObserver& observer, QString* error)
{
    std::error_code ec;
    // Wide strings carry non-ASCII paths intact, and the error_code overload reports a failure
    // instead of throwing.
    std::filesystem::rename(std::filesystem::path(tmp.toStdWString()), std::filesystem::path(path.toStdWString()), ec);
    if (!ec)
        notify(observer, AtomicWriteStep::Rename, path);
    else if (error)
        *error = QStringLiteral("nie można zamienić %1 na %2: %3")
                     .arg(QFileInfo(tmp).fileName(), QFileInfo(path).fileName(),
                          QString::fromLocal8Bit(ec.message().c_str()));
    return !ec;
}

QString systemReason(int err) { return QString::fromLocal8Bit(std::generic_category().message(err).c_str()); }

void syncFolder(const QString& folder, const AtomicWriteObserver& observer, const FileSync& sync)
{
#if !defined(_WIN32)
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY);
    if (fd < 0)
        return;
    const bool ok = syncHandle(sync, fd);
    ::close(fd);
#else
    // Windows makes a completed rename durable on its own.
    const bool ok = true;
#endif
    // A folder that cannot be synced leaves the rename to the file system's
    // own timing; the data itself is whole either way.
    if (ok)
        notify(observer, AtomicWriteStep::SyncFolder, folder);
}
} // namespace

bool writeFileAtomically(const QString& path, const void* data, std::size_t size, const AtomicWriteObserver& observer,
                         QString* error, const FileSync& sync)
{
    // The temporary lies in the same folder as path, so the rename stays within one file system;
    // Truncate discards a temporary left behind by an interrupted write.
    const QString tmp = path + QStringLiteral(".tmp");
    const QString tmpName = QFileInfo(tmp).fileName();
    {
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (error)
                *error = QStringLiteral("nie można utworzyć pliku %1: %2").arg(tmpName, f.errorString());
            return false;
        }
        const bool written = writeTemporary(f, data, size, observer);
        QString reason;
        if (!written) {
            reason = QStringLiteral("błąd zapisu pliku %1: %2").arg(tmpName, f.errorString());
        } else if (!syncTemporary(f, observer, sync)) {
            // errno is read straight after the failed sync, before close can change it.
            reason = QStringLiteral("błąd zapisu pliku %1 na dysk: %2").arg(tmpName, systemReason(errno));
        }
        f.close();
        // Closing can still fail; it is checked only when no earlier step failed, so the first
        // failure is the one reported.
        if (reason.isEmpty() && f.error() != QFileDevice::NoError)
            reason = QStringLiteral("błąd zamknięcia pliku %1: %2").arg(tmpName, f.errorString());
        if (!reason.isEmpty()) {
            if (error)
                *error = reason;
            QFile::remove(tmp);
            return false;
        }
    }
    if (!renameOver(tmp, path, observer, error)) {
        QFile::remove(tmp);
        return false;
    }
    // A failed folder sync is not reported: the new content is already in place under path, so the
    // write still counts as done.
    syncFolder(QFileInfo(path).absolutePath(), observer, sync);
    return true;
}

} // namespace andon
