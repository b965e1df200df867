#include "atomic_file.h"

#include <QFile>
#include <QFileInfo>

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

namespace {
bool syncHandle(int fd)
{
#if defined(_WIN32)
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

void syncFolder(const QString& folder)
{
#if !defined(_WIN32)
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}
} // namespace

bool writeFileAtomically(const QString& path, const void* data, std::size_t size)
{
    const QString tmp = path + QStringLiteral(".tmp");
    {
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        qint64 written = f.write(static_cast<const char*>(data), static_cast<qint64>(size));
        bool ok = written == static_cast<qint64>(size) && f.flush() && syncHandle(f.handle());
        f.close();
        if (!ok || f.error() != QFileDevice::NoError) {
            QFile::remove(tmp);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(tmp.toStdWString()),
                            std::filesystem::path(path.toStdWString()), ec);
    if (ec) {
        QFile::remove(tmp);
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

} // namespace andon
