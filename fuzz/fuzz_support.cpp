/*
 * Gives the harnesses one scratch program folder, created on first use and set as the app folder,
 * and a manual clock installed as the process clock on the first setTime or advanceMs. The file
 * helpers join a name onto that folder; a write that cannot complete and a failed check both
 * abort, so libFuzzer keeps the input.
 */
#include "fuzz/fuzz_support.h"

#include "support/app_folder.h"
#include "support/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace andon::fuzz {

namespace {
QString makeFolder()
{
    // /dev/shm when it is there: writing and syncing the files costs no disk.
    QByteArray base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QByteArray("/dev/shm") : QDir::tempPath().toLocal8Bit();
    // mkdtemp replaces the six X's in place, so afterwards pattern holds the created directory's
    // path.
    QByteArray pattern = base + "/andon-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return QString::fromLocal8Bit(pattern);
}

QString& folder()
{
    // Never destroyed: the exit handler below still needs it.
    static QString* f = [] {
        auto* path = new QString(makeFolder());
        setAppFolder(*path);
        std::atexit([] { QDir(fuzz::folder()).removeRecursively(); });
        return path;
    }();
    return *f;
}

ManualClock& clock()
{
    // Created and installed only on the first call; until then setClock is not called from here.
    static ManualClock* c = [] {
        auto* m = new ManualClock(0.0);
        setClock(m);
        return m;
    }();
    return *c;
}
} // namespace

const QString& scratchFolder() { return folder(); }

void writeFile(const QString& name, const uint8_t* data, std::size_t size)
{
    QFile f(scratchFolder() + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::abort();
    }
}

void removeFile(const QString& name) { QFile::remove(scratchFolder() + QLatin1Char('/') + name); }

QByteArray readFile(const QString& name)
{
    QFile f(scratchFolder() + QLatin1Char('/') + name);
    // A file that is missing or cannot be opened reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setTime(double dt) { clock().set(dt); }
void advanceMs(double ms) { clock().advanceMs(ms); }

void fail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

} // namespace andon::fuzz
