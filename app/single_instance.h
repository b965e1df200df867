#pragma once
// Keeps the board a single instance per user. The first start takes a lock
// file named after the instance name and then listens on a local socket of
// the same name; a later start cannot take the lock, asks the running board
// (through the socket) to come to the front and ends. The lock, not the
// socket, decides who runs, so two starts at the same instant cannot both win.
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

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // true: this process is the only instance (and now holds the name).
    // false: another instance runs; it has been asked to come to the front.
    bool acquire();
    void release();

signals:
    void raiseRequested();

private:
    bool askRunningToRaise(int timeoutMs) const;
    void listen(bool removeLeftover);

    QString key_; // per user; names both the lock file and the socket
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace andon
