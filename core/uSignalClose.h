#pragma once
// Turns SIGTERM and SIGINT into an orderly close on the window thread, so a
// service manager or a shutdown saves the counters like the close command.
#include <QObject>

#include <functional>

class TSignalClose : public QObject {
    Q_OBJECT
public:
    explicit TSignalClose(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TSignalClose() override;

private:
    std::function<void()> onSignal_;
};
