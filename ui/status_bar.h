#pragma once
// The board's status bar: fourteen panels 20 pixels high, some of them
// commands. The main window fills it every tick and acts on its clicks.
#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QProgressBar;

namespace andon {

class StatusBar : public QWidget {
    Q_OBJECT
public:
    enum Panel {
        // clang-format off
        Name = 0, Version = 1, Link = 2, InputWindow = 3, Navigation = 4, Spacer = 5, Config = 6,
        Minimise = 7, Windowed = 8, Close = 9, Clock = 10, Date = 11, Shift = 12, Footer = 13,
        // clang-format on
    };
    static constexpr int kPanels = 14;
    static constexpr int kHeight = 20;

    explicit StatusBar(QWidget* parent = nullptr);

    struct Content {
        QString link;          // panel 2
        bool simulator = true; // panel 3: which input window
        bool buttonNavigation = false;
        int returnSeconds = 60;    // panel 4's bar: maximum
        int returnSecondsLeft = 0; // and position
        int shift = 0;             // panel 12
        double now = 0.0;          // panels 10 and 11
        QString plant;             // panel 13, after its name: vacfg.dat's trouble, the MQTT and web status
    };
    void refresh(const Content& c);

    QString text(int panel) const;
    QRect panelRect(int panel) const;
    QProgressBar* navigationBar() const { return bar_; }
    static int panelWidth(int panel);
    static bool isCommand(int panel);

signals:
    void panelClicked(int panel);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    // The panels side by side at their design widths, panel 2 at `linkWidth`.
    void layOut(int linkWidth);

    std::array<QLabel*, kPanels> labels_{};
    QProgressBar* bar_ = nullptr;
};

} // namespace andon
