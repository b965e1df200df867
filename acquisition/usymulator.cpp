/*
 * Simulates the concentrator's inputs by hand: one numbered check box per input, in columns of
 * eight, each writing its state into GlobalVar.sym_input under the records lock. Four togglers can
 * flip a chosen input by themselves; the first two advance on each inflash() call, the other two
 * on stimer1's first event. A 50 ms timer runs for the window's whole life, shown or hidden.
 */
#include "usymulator.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include "uVABase.h"

Tsymulator* symulator = nullptr;

Tsymulator::Tsymulator(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowCloseButtonHint)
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

    // For example, input 10 lands in column 1, row 1, at (40, 16).
    for (int n = 1; n <= kInputs; ++n) {
        const int c = (n - 1) / 8, r = (n - 1) % 8;
        auto* box = new QCheckBox(QString::number(n), this);
        // The Tag property is how FormCreate and CheckBox1Click recover the input number from a
        // box.
        box->setProperty("Tag", n);
        box->setGeometry(40 * c, 16 * r, 40, 16);
        connect(box, &QCheckBox::toggled, this, [this, box] { CheckBox1Click(box); });
    }
    addToggler(144, CheckBox33, SpinEdit1, SpinEdit2);
    addToggler(168, CheckBox66, SpinEdit3, SpinEdit4);
    addToggler(200, CheckBox67, SpinEdit5, SpinEdit6);
    addToggler(224, CheckBox68, SpinEdit7, SpinEdit8);
    FormCreate();

    // The simulator's own seconds timer: only its seconds event is used.
    stimer1.setPeriod(1, 10);
    stimer1.setEnabled(1, true);
    stimer1.setPeriod(2, 60);
    stimer1.setPeriod(3, 900);
    stimer1.setPeriod(4, 3600);
    for (int n = 2; n <= 4; ++n)
        stimer1.setEnabled(n, false);
    stimer1.OnSec1 = [this](Tstimer*) { stimer1Sec1(); };

    // Runs from creation to the end, shown or hidden.
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &Tsymulator::Timer1Timer);
    Timer1->start();
}

void Tsymulator::addToggler(int y, QCheckBox*& enable, QSpinBox*& input, QSpinBox*& pace)
{
    enable = new QCheckBox(QStringLiteral("zmieniaj we"), this);
    enable->setGeometry(8, y, 90, 20);
    input = new QSpinBox(this);
    input->setRange(1, kInputs);
    input->setValue(1);
    input->setGeometry(100, y, 50, 20);
    auto* label = new QLabel(QStringLiteral("tempo"), this);
    label->setGeometry(160, y, 40, 20);
    pace = new QSpinBox(this);
    pace->setRange(0, 200);
    pace->setValue(1);
    pace->setGeometry(200, y, 56, 20);
}

void Tsymulator::FormCreate()
{
    // The toggler check boxes carry no Tag, so their number reads as 0.
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        const int n = box->property("Tag").toInt();
        if (IsInputNr(static_cast<unsigned>(n)))
            tc[static_cast<size_t>(n)] = box;
    }
}

void Tsymulator::CheckBox1Click(QCheckBox* box)
{
    const int n = box->property("Tag").toInt();
    if (!IsInputNr(static_cast<unsigned>(n)))
        return;
    TRecordsLock lk(RecordsMutex());
    GlobalVar.sym_input[static_cast<size_t>(n)] = box->isChecked();
}

// The counter counts calls while enabled; the input flips once it exceeds pace, so pace p flips it
// every p+1 calls: pace 0 on every call, pace 1 on every second.
void Tsymulator::toggler(QCheckBox* enable, QSpinBox* input, QSpinBox* pace, int& counter)
{
    if (!enable->isChecked())
        return;
    ++counter;
    if (pace->value() < counter) {
        counter = 0;
        // The spin box range 1..kInputs keeps the index on a slot that FormCreate filled.
        QCheckBox* box = tc[static_cast<size_t>(input->value())];
        box->setChecked(!box->isChecked()); // goes through CheckBox1Click
    }
}

void Tsymulator::inflash()
{
    toggler(CheckBox33, SpinEdit1, SpinEdit2, lwolno);
    toggler(CheckBox66, SpinEdit3, SpinEdit4, lwolno2);
    stimer1.testing();
}

void Tsymulator::stimer1Sec1()
{
    toggler(CheckBox67, SpinEdit5, SpinEdit6, lwolno3);
    toggler(CheckBox68, SpinEdit7, SpinEdit8, lwolno4);
}

void Tsymulator::closeEvent(QCloseEvent* e)
{
    // Closing only hides: inputs stay and enabled togglers keep running.
    hide();
    e->accept();
}
