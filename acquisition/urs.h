#pragma once
// The serial link to the input concentrator and its diagnostic window
// "Stan wejść koncentratora".
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "uRsLink.h"

class QLabel;
class QPushButton;
class QTimer;

class Trs : public QWidget, public TRsLink {
    Q_OBJECT
public:
    explicit Trs(QWidget* parent = nullptr);
    ~Trs() override;

    // Opens the port (9600 8N1, no flow control, DTR and RTS raised) in the
    // serial thread for the module count of `portmode`, and enables the
    // window's refresh timer. false on failure; the caller shows the message
    // box and sets port_error.
    bool OpenPort(const QString& portName);
    // The device for "com" n: "COMn" on Windows, /dev/ttyS(n-1) elsewhere;
    // a non-empty device path from "rs_config.ini" wins.
    static QString PortName(int port_nr, const QString& device);

    // Handlers, public so that tests can drive them without a mouse.
    void FormActivate();
    void Timer1Timer();
    void BitBtn1Click() { close(); }
    void Button1Click() { sendrs(); }

    bool refreshing() const; // Timer1 runs
    QLabel* LabelPort = nullptr;
    QLabel* LabelModules = nullptr;
    QLabel* LabelClock = nullptr;
    QLabel* LabelRequests = nullptr;
    QLabel* LabelPackets = nullptr;
    QPushButton* BitBtn1 = nullptr;  // OK
    QPushButton* Button1 = nullptr;  // one request by hand

    // Top-left corner of LED k (1..8) of group g (1..10), window coordinates.
    static QPoint LedPos(int g, int k);
    static QPoint PakietyLedPos() { return {620, 400}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    QTimer* Timer1 = nullptr;
    QString portName_;
    std::array<uint8_t, 11> shown_{}; // the groups as the LEDs show them
    bool pakiety_ = false;
    QImage picture_;
};

extern Trs* rs;
