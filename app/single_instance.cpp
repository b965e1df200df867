#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace andon {

namespace {

// How long a later start keeps knocking while the lock holder is still
// starting up and not yet listening.
constexpr int kWaitForRunningMs = 3000;
constexpr int kKnockIntervalMs = 50;

// Same name, same user: same key, wherever the board was started from.
// Readable head for whoever looks into the temp folder; the hash keeps names
// that sanitise alike apart and tells users apart.
QString instanceKey(const QString& name, const QString& folder)
{
#if defined(Q_OS_UNIX)
    const QByteArray user = QByteArray::number(::getuid());
#else
    const QByteArray user = qEnvironmentVariable("USERNAME").toUtf8();
#endif
    QString head;
    for (const QChar c : name.left(32)) {
        const bool plain = c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-');
        head += plain ? c : u'_';
    }
    const QByteArray hash =
        QCryptographicHash::hash(name.toUtf8() + '\0' + user + '\0' + folder.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    return QStringLiteral("andon-") + head + u'-' + QString::fromLatin1(hash);
}

} // namespace

const QString SingleInstance::kDefaultName = QStringLiteral("VANTOR Andon Pellix 2018");
const QString SingleInstance::kLockFileName = QStringLiteral("andon-board.lock");

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), key_(instanceKey(name, QString())),
      lockPath_(QDir(QDir::tempPath()).filePath(key_ + QStringLiteral(".lock")))
{
}

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent) : QObject(parent)
{
    // The same folder by any path (a link, a trailing separator) is one folder.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString dir = canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
    key_ = instanceKey(name, dir);
    lockPath_ = QDir(dir).filePath(kLockFileName);
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire()
{
    if (lock_ && lock_->isLocked())
        return true;
    holderPid_ = 0;
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Held for the board's whole life: only a dead owner makes it stale,
    // never its age.
    lock_->setStaleLockTime(0);

    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (lock_->tryLock(0)) {
            // Nobody else holds the name, so a socket still there is a
            // crashed board's and may go.
            listen(true);
            return true;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            qWarning("single instance: cannot create %s; checking the socket only", qPrintable(lock_->fileName()));
            lock_.reset();
            if (askRunningToRaise(500))
                return false;
            listen(false);
            return true;
        }
        if (askRunningToRaise(250)) {
            readHolder();
            return false;
        }
        // The holder may have taken the lock but not be listening yet, or be
        // on its way out; knock again and try the lock again.
        if (waited.elapsed() >= kWaitForRunningMs) {
            readHolder();
            return false; // it runs but does not answer: still not ours to run
        }
        QThread::msleep(kKnockIntervalMs);
    }
}

void SingleInstance::readHolder()
{
    QString host, app;
    qint64 pid = 0;
    if (lock_ && lock_->getLockInfo(&pid, &host, &app))
        holderPid_ = pid;
}

bool SingleInstance::askRunningToRaise(int timeoutMs) const
{
    QLocalSocket probe;
    probe.connectToServer(key_);
    if (!probe.waitForConnected(timeoutMs))
        return false;
    probe.write("raise\n");
    probe.waitForBytesWritten(500);
    probe.disconnectFromServer();
    return true;
}

void SingleInstance::listen(bool removeLeftover)
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (removeLeftover)
        QLocalServer::removeServer(key_);
    if (!server_->listen(key_)) {
        // Run anyway rather than refuse to show the board; the lock still
        // keeps other starts out, they just cannot raise this one.
        delete server_;
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            emit raiseRequested();
        }
    });
}

void SingleInstance::release()
{
    // Server first: closing it removes the socket file, which must not hit
    // the socket of a board that takes the lock right after us.
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    lock_.reset();
}

} // namespace andon
