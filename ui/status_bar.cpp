/*
 * Draws a fixed-height dark bar made of label panels laid edge to edge from left to right.
 * refresh() fills the panels from a Content snapshot, and panel clicks come out as panelClicked
 * with the panel's index. The labels ignore the mouse, so mousePressEvent on the bar works out
 * which panel was hit from the labels' geometry. Only the link panel changes width: refresh()
 * widens it to fit its text, and layOut() then shifts every panel after it. A small progress bar
 * inside the navigation panel shows the return timer.
 */
#include "ui/status_bar.h"

#include "support/date_time.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>

#include <algorithm>

namespace andon {

namespace {
// Pixel widths, indexed by panel. layOut() adds them up, so a panel starts at the sum of the
// widths before it; panel 2, for example, starts at 282 + 70 = 352.
constexpr int kWidths[StatusBar::kPanels] = {282, 70, 140, 95, 144, 20, 78, 100, 25, 100, 80, 100, 50, 2882};
// Shown until the first refresh(). The footer entry also stays in use as the prefix that refresh()
// puts before the plant name.
const char* const kDesignTexts[StatusBar::kPanels] = {
    "nazwa", "idp",    "komunikacja", "monitor wejsc", "tryb ster. wejsciami",
    "",      "CONFIG", "Minimalizuj", "[S]",           "ZAMKNIJ",
    "",      "",       "zmiana",      "andon board"};

QFont barFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    return f;
}
} // namespace

// An out-of-range panel gets width 0 instead of reading past the table.
int StatusBar::panelWidth(int panel) { return panel >= 0 && panel < kPanels ? kWidths[panel] : 0; }

bool StatusBar::isCommand(int panel)
{
    return panel == InputWindow || panel == Navigation || panel == Config || panel == Minimise || panel == Windowed ||
           panel == Close;
}

StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(45, 45, 48));
    setPalette(pal);
    setFixedHeight(kHeight);

    for (int i = 0; i < kPanels; ++i) {
        auto* l = new QLabel(QString::fromUtf8(kDesignTexts[i]), this);
        l->setFont(barFont());
        l->setAlignment((i == Version || i == Close ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        l->setIndent(4);
        // Clicks go to the bar, which knows the panel under the mouse.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Command panels look like buttons: lighter, with a frame.
        const bool command = isCommand(i);
        l->setStyleSheet(command ? QStringLiteral("QLabel { color: #f0f0f0; background: qlineargradient(x1:0, y1:0, "
                                                  "x2:0, y2:1, stop:0 #5a5a60, stop:1 #3a3a40); border: 1px solid "
                                                  "#202024; border-radius: 2px; }")
                                 : QStringLiteral("QLabel { color: #dcdcdc; border-right: 1px solid #2a2a2c; }"));
        labels_[static_cast<size_t>(i)] = l;
    }
    // The first layout uses the table's width for the link panel. refresh() may widen it later.
    layOut(kWidths[Link]);
    // Panel 4 carries the return timer as a bar without text.
    bar_ = new QProgressBar(labels_[Navigation]);
    bar_->setTextVisible(false);
    bar_->setGeometry(kWidths[Navigation] - 40, 5, 34, kHeight - 10);
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty groove is dark inside a light frame and the time left a bright
    // fill: the default style's light groove read as a full bar.
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: #18181a; border: 1px solid #b0b0b4; }"
                                       "QProgressBar::chunk { background: #ffc800; }"));
    // A placeholder range; every refresh() replaces it with the configured return time.
    bar_->setRange(0, 60);
    bar_->setValue(0);
}

void StatusBar::refresh(const Content& c)
{
    labels_[Name]->setText(QStringLiteral("VantorDisplay"));
    labels_[Version]->setText(QStringLiteral("PID:1.12"));
    labels_[Link]->setText(c.link);
    // A link text longer than its panel ("Modbus: 192.168.100.200:502 OK")
    // widens it and moves the panels after it, rather than losing its end.
    const int linkWidth = std::max(kWidths[Link], labels_[Link]->fontMetrics().horizontalAdvance(c.link) +
                                                      2 * labels_[Link]->indent() + 4);
    if (linkWidth != labels_[Link]->width())
        layOut(linkWidth);
    labels_[InputWindow]->setText(c.simulator ? QStringLiteral("Symulator wejść") : QStringLiteral("Monitor wejść"));
    // max(1, …) keeps the range non-empty when returnSeconds is 0 or negative. Clamping the value
    // means returnSeconds 0 with 5 seconds left gives range 0..1 and value 1, a full bar.
    bar_->setRange(0, std::max(1, c.returnSeconds));
    bar_->setValue(std::clamp(c.returnSecondsLeft, 0, std::max(1, c.returnSeconds)));
    labels_[Navigation]->setText(c.buttonNavigation ? QStringLiteral("ster. wejściami")
                                                    : QStringLiteral("ster. myszą"));
    const DateParts d = decodeDateTime(c.now);
    // Each part is zero-padded, so 9:05:03 shows as "09:05:03".
    labels_[Clock]->setText(QStringLiteral("%1:%2:%3")
                                .arg(d.hour, 2, 10, QLatin1Char('0'))
                                .arg(d.minute, 2, 10, QLatin1Char('0'))
                                .arg(d.second, 2, 10, QLatin1Char('0')));
    labels_[Date]->setText(QStringLiteral("%1-%2-%3")
                               .arg(d.year, 4, 10, QLatin1Char('0'))
                               .arg(d.month, 2, 10, QLatin1Char('0'))
                               .arg(d.day, 2, 10, QLatin1Char('0')));
    labels_[Shift]->setText(QString::number(c.shift));
    const QString footer = QString::fromUtf8(kDesignTexts[Footer]);
    // With an empty plant name, only the design text shows.
    labels_[Footer]->setText(c.plant.isEmpty() ? footer : footer + QStringLiteral("   ") + c.plant);
}

void StatusBar::layOut(int linkWidth)
{
    int x = 0;
    for (int i = 0; i < kPanels; ++i) {
        const int w = i == Link ? linkWidth : kWidths[i];
        labels_[static_cast<size_t>(i)]->setGeometry(x, 0, w, kHeight);
        x += w;
    }
}

QString StatusBar::text(int panel) const
{
    return panel >= 0 && panel < kPanels ? labels_[static_cast<size_t>(panel)]->text() : QString();
}

QRect StatusBar::panelRect(int panel) const
{
    return panel >= 0 && panel < kPanels ? labels_[static_cast<size_t>(panel)]->geometry() : QRect();
}

void StatusBar::mousePressEvent(QMouseEvent* e)
{
    // Panels never overlap, so at most one contains the point. A press to the right of the last
    // panel falls through to QWidget.
    for (int i = 0; i < kPanels; ++i) {
        if (labels_[static_cast<size_t>(i)]->geometry().contains(e->position().toPoint())) {
            emit panelClicked(i);
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

} // namespace andon
