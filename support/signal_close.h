#pragma once
// Turns SIGTERM and SIGINT into an orderly close on the window thread, so a
// service manager or a shutdown saves the counters like the close command.
#include <QObject>

#include <functional>

namespace andon {

class SignalCloser : public QObject {
    Q_OBJECT
public:
    explicit SignalCloser(std::function<void()> onSignal, QObject* parent = nullptr);
    ~SignalCloser() override;

private:
    std::function<void()> onSignal_;
};

} // namespace andon
