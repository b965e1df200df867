#pragma once
// Keeps two boards from writing the same files. A board takes a lock file in
// its folder (without a folder: one per user in the temp folder) and then
// listens on a local socket named after the name and the folder; a later
// start on the same folder cannot take the lock, asks the running board
// (through the socket) to come to the front and ends. Boards with different
// folders run side by side. The lock, not the socket, decides who runs, so
// two starts at the same instant cannot both win.
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace andon {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static const QString kDefaultName;

    static const QString kLockFileName;

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    // One instance per folder: the lock file lies in `folder`.
    SingleInstance(QString name, QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // true: this process is the only instance (and now holds the name).
    // false: another instance runs; it has been asked to come to the front.
    bool acquire();
    void release();
    // After a refused acquire(): the running board's process id, 0 when unknown.
    qint64 holderPid() const { return holderPid_; }
    // The lock file's path.
    QString lockPath() const { return lockPath_; }

signals:
    void raiseRequested();

private:
    bool askRunningToRaise(int timeoutMs) const;
    void readHolder();
    void listen(bool removeLeftover);

    QString key_; // per user and folder; names the socket (and the lock file without a folder)
    QString lockPath_;
    qint64 holderPid_ = 0;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace andon
