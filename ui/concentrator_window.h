#pragma once
// The diagnostic window of the concentrator link, "Stan wejść koncentratora":
// the module picture with every input's LED, the request, byte and frame
// counters, and a button that sends one request by hand.
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "acquisition/input_link.h"

class QLabel;
class QPushButton;
class QTimer;

namespace andon {

class ConcentratorWindow : public QWidget {
    Q_OBJECT
public:
    // The link is asked for at every use: the board chooses its source when
    // it starts, after this window is made.
    using LinkSource = std::function<InputLink&()>;
    explicit ConcentratorWindow(LinkSource source, QWidget* parent = nullptr);
    explicit ConcentratorWindow(InputLink& link, QWidget* parent = nullptr);
    ~ConcentratorWindow() override;

    // The 200 ms refresh of labels and LEDs; started once the port is open.
    void startRefreshing();
    bool refreshing() const;
    // Fills the port and module labels (on every show and activation).
    void showPortDetails();
    // One refresh of the counters and LEDs.
    void refresh();

    QLabel* portLabel() const { return portLabel_; }
    QLabel* modulesLabel() const { return modulesLabel_; }
    QLabel* clockLabel() const { return clockLabel_; }
    QLabel* requestsLabel() const { return requestsLabel_; }
    QLabel* framesLabel() const { return framesLabel_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* requestButton() const { return requestButton_; }

    // Top-left corner of LED k (1..8) of group g (1..10), window coordinates.
    static QPoint ledPos(int g, int k);
    static QPoint activityLedPos() { return {620, 400}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    InputLink& link() const { return source_(); }

    LinkSource source_;
    QLabel* portLabel_ = nullptr;
    QLabel* modulesLabel_ = nullptr;
    QLabel* clockLabel_ = nullptr;
    QLabel* requestsLabel_ = nullptr;
    QLabel* framesLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* requestButton_ = nullptr;
    QTimer* refresh_ = nullptr;
    std::array<uint8_t, 11> shown_{}; // the groups as the LEDs show them
    bool activity_ = false;
    QImage picture_;
};

} // namespace andon
