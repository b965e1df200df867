#pragma once
// Keeps the board a single instance: the first start listens on a local
// socket named after the instance name; a later start finds it, asks the
// running board to come to the front and ends.
#include <QObject>
#include <QString>

class QLocalServer;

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
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace andon
