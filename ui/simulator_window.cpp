/*
 * The simulator window writes the board's simulated inputs from a grid of check boxes, one per
 * input, eight per column. Each box's toggle goes straight to Board::setSimulatedInput. Four
 * togglers flip a chosen box automatically, and each flip goes through the box as a click would. A
 * 50 ms timer that runs for the window's whole life calls onTick(). That steps togglers 0 and 1
 * and polls the second ticker, whose seconds event steps togglers 2 and 3.
 */
#include "ui/simulator_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include "board/board.h"

namespace andon {

SimulatorWindow::SimulatorWindow(Board& board, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      board_(board)
{
    setWindowTitle(QStringLiteral("symulator"));
    setFixedSize(327, 248);
    move(335, 165);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 128, 0));
    setPalette(pal);

    for (int n = 1; n <= kInputs; ++n) {
        // Input numbers fill columns of eight: input 10 gives column 1, row 1, so its box sits at
        // (40, 16).
        const int c = (n - 1) / 8, r = (n - 1) % 8;
        auto* box = new QCheckBox(QString::number(n), this);
        box->setGeometry(40 * c, 16 * r, 40, 16);
        // Each lambda holds its own n, so a box writes only its own input; a programmatic
        // setChecked writes it too.
        connect(box, &QCheckBox::toggled, this, [this, n](bool on) { writeInput(n, on); });
        boxes_[static_cast<size_t>(n)] = box;
    }
    // The four toggler rows sit under the check-box grid at fixed heights, in the order of
    // togglers_.
    addToggler(144, togglers_[0]);
    addToggler(168, togglers_[1]);
    addToggler(200, togglers_[2]);
    addToggler(224, togglers_[3]);

    // Only the ticker's seconds event is used: no periodic tasks.
    ticker_.onSecond = [this] { onSecond(); };

    // Runs from creation to the end, shown or hidden.
    tickTimer_ = new QTimer(this);
    tickTimer_->setInterval(50);
    connect(tickTimer_, &QTimer::timeout, this, &SimulatorWindow::onTick);
    tickTimer_->start();
}

void SimulatorWindow::addToggler(int y, Toggler& t)
{
    t.enabled = new QCheckBox(QStringLiteral("zmieniaj we"), this);
    t.enabled->setGeometry(8, y, 90, 20);
    t.input = new QSpinBox(this);
    t.input->setRange(1, kInputs);
    t.input->setValue(1);
    t.input->setGeometry(100, y, 50, 20);
    auto* label = new QLabel(QStringLiteral("tempo"), this);
    label->setGeometry(160, y, 40, 20);
    t.pace = new QSpinBox(this);
    // A pace of 0 flips on every step; the largest, 200, flips on every 201st.
    t.pace->setRange(0, 200);
    t.pace->setValue(1);
    t.pace->setGeometry(200, y, 56, 20);
}

void SimulatorWindow::writeInput(int n, bool on) { board_.setSimulatedInput(n, on); }

void SimulatorWindow::step(Toggler& t)
{
    if (!t.enabled->isChecked())
        return;
    ++t.counted;
    // The flip comes when the count passes the pace. With pace 1 the count goes 1, then 2 > 1, so
    // it flips on every second step: every 100 ms for togglers 0 and 1, and every 2 s for 2 and 3.
    if (t.pace->value() < t.counted) {
        t.counted = 0;
        // The spin box range 1..kInputs keeps this index to boxes that exist; slot 0 is never
        // filled.
        QCheckBox* box = boxes_[static_cast<size_t>(t.input->value())];
        box->setChecked(!box->isChecked()); // writes the input like a click
    }
}

void SimulatorWindow::onTick()
{
    step(togglers_[0]);
    step(togglers_[1]);
    // Polled after the fast steps; this is the only call that can reach onSecond(), set up in the
    // constructor.
    ticker_.poll();
}

void SimulatorWindow::onSecond()
{
    step(togglers_[2]);
    step(togglers_[3]);
}

void SimulatorWindow::closeEvent(QCloseEvent* e)
{
    // Closing only hides: inputs stay and enabled togglers keep running.
    hide();
    e->accept();
}

} // namespace andon
