#pragma once
// The serial link to the input concentrator and its diagnostic window
// "Stan wejść koncentratora".
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

class Trs : public QWidget {
    Q_OBJECT
public:
    explicit Trs(QWidget* parent = nullptr);
    ~Trs() override;

    int32_t settimeout2 = 10;
    std::atomic<int32_t> timeoutl{0};
    std::atomic<bool> port_error{false};

    // Opens the port (9600 8N1, no flow control, DTR and RTS raised) in the
    // serial thread and enables the window's refresh timer. false on failure;
    // the caller shows the message box and sets port_error.
    bool OpenPort(const QString& portName);
    bool IsPortOpen() const;
    void sendrs(); // any thread
    // Once a second while a concentrator is configured.
    void LinkSupervision();
    // The device for "com" n: "COMn" on Windows, /dev/ttyS(n-1) elsewhere;
    // a non-empty device path from "rs_config.ini" wins.
    static QString PortName(int port_nr, const QString& device);
};

extern Trs* rs;
