/*
 * Shows the concentrator's inputs as rows of LEDs over the concentrator picture, plus the link
 * counters, and opens the port for the window's link. The constructor builds the labels, buttons
 * and a 200 ms timer but leaves the timer stopped; OpenPort starts it only once the port has
 * opened. Each tick copies the counters into the labels and the published image's ten groups into
 * shown_, then asks for a repaint. paintEvent draws only from shown_ and pakiety_, so painting
 * never reads the assembler's bytes. FormActivate fills the port and module labels whenever the
 * window is shown or activated.
 */
#include "urs.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "uClock.h"
#include "uConcPicture.h"
#include "uInputImage.h"
#include "uKTXL.h"
#include "uVABase.h"

// Global handle to the window; nothing in this file assigns it.
Trs* rs = nullptr;

namespace {
// One row of eight LEDs for one group: top and left place LED 1, and each next LED sits kLedPitch
// further right.
struct TLedRow {
    int group, top, left;
    const char* caption; // numbers of the inputs, placed above or below the row
};
// Groups in the order the window shows them; captions as the terminals read.
constexpr TLedRow kRows[] = {
    {1, 80, 168, " 1   2   3    4    5   6   7   8   "},
    {3, 80, 304, "17 18 19  20  21 22 23 24"},
    {5, 80, 440, "33 34 35  36 37 38  39  40"},
    {7, 80, 576, "49 50  51 52 53  54 55  56"},
    {2, 296, 168, "9  10  11 12 13 14 15  16"},
    {4, 296, 304, "25 26  27 28 29  30 31 32"},
    {6, 296, 440, "41 42  43 44 45 46  47 48 "},
    {8, 296, 576, "57 58  59 60 61  62 63  64"},
    {9, 32, 168, "12 13 14  15 16  17 18 19 "},
    {10, 352, 168, "20 21  22 23 24 25  26 27"},
};
// The LED cell size: the ellipse is drawn in a 16 by 16 box, so at a pitch of 16 neighbouring LEDs
// touch. Module m's rows start at x = 168 + 136(m-1), that is 168, 304, 440 and 576, as the
// picture's terminals do.
constexpr int kLed = 17;
constexpr int kLedPitch = 16;

// Linear search; a group missing from kRows falls back to group 1's row, so the caller still gets
// a position.
const TLedRow& rowOf(int g)
{
    for (const TLedRow& r : kRows)
        if (r.group == g)
            return r;
    return kRows[0];
}

QFont arial11(bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

void drawLed(QPainter& p, QPoint at, bool on)
{
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(on ? QColor(0x00, 0xE0, 0x00) : QColor(0x00, 0x40, 0x00));
    p.drawEllipse(QRect(at, QSize(kLed - 1, kLed - 1)));
}

// Any portmode outside 1..4 leaves the module label empty.
const char* moduleText(int portmode)
{
    switch (portmode) {
    case 1: return "skonfigurowany 1 moduł - 16 wejść";
    case 2: return "skonfigurowane 2 moduły - 32 wejścia";
    case 3: return "skonfigurowane 3 moduły - 48 wejść";
    case 4: return "skonfigurowany 4 moduły - 64 wejścia";
    default: return "";
    }
}
} // namespace

// A tool window kept above the others; its fixed size fits the picture drawn at (8, 96) and the
// labels below it.
Trs::Trs(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Stan wejść koncentratora"));
    setFixedSize(741, 499);
    setFont(arial11());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    picture_ = ConcentratorPicture();

    LabelModules = new QLabel(this);
    LabelModules->setFrameStyle(QFrame::Box | QFrame::Plain);
    LabelModules->setAlignment(Qt::AlignCenter);
    LabelModules->setAutoFillBackground(true);
    LabelModules->setGeometry(248, 186, 240, 20);

    LabelClock = new QLabel(this);
    LabelClock->setGeometry(16, 396, 400, 16);
    LabelPort = new QLabel(this);
    LabelPort->setGeometry(16, 414, 400, 16);
    LabelRequests = new QLabel(this);
    LabelRequests->setGeometry(16, 432, 500, 16);
    LabelPackets = new QLabel(this);
    LabelPackets->setGeometry(16, 450, 500, 16);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setGeometry(560, 462, 75, 25);
    Button1 = new QPushButton(QStringLiteral("Button1"), this);
    Button1->setGeometry(648, 462, 75, 25);
    connect(BitBtn1, &QPushButton::clicked, this, &Trs::BitBtn1Click);
    connect(Button1, &QPushButton::clicked, this, &Trs::Button1Click);

    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &Trs::Timer1Timer);

    // Centred on the screen when first shown.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

Trs::~Trs()
{
    Timer1->stop();
    Close();
}

// The name is remembered before the attempt, so the port label shows it even after a failure. The
// module count is read under the records lock; the refresh timer starts only after a successful
// open.
bool Trs::OpenPort(const QString& portName)
{
    portName_ = portName;
    uint8_t modules;
    {
        TRecordsLock lk(RecordsMutex());
        modules = GlobalVar.portmode;
    }
    if (!Open(portName, modules))
        return false;
    Timer1->start();
    return true;
}

bool Trs::refreshing() const { return Timer1->isActive(); }

// For example, port_nr 2 with no device gives "COM2" on Windows and "/dev/ttyS1" elsewhere.
QString Trs::PortName(int port_nr, const QString& device)
{
    if (!device.isEmpty())
        return device;
#if defined(Q_OS_WIN)
    return QStringLiteral("COM") + QString::number(port_nr);
#else
    return QStringLiteral("/dev/ttyS") + QString::number(port_nr - 1);
#endif
}

void Trs::FormActivate()
{
    LabelPort->setText(QStringLiteral("Port: ") + portName_ + QStringLiteral("  TimeOut: ") +
                       QString::number(settimeout2) + QStringLiteral(" sec."));
    int mode;
    {
        TRecordsLock lk(RecordsMutex());
        mode = GlobalVar.portmode;
    }
    LabelModules->setText(QString::fromUtf8(moduleText(mode)));
}

// Runs every 200 ms once the port is open. "[C]" marks an open port. bitlink flips with each good
// frame, so the Pakiety LED changes while frames arrive; two frames between ticks leave it looking
// unchanged.
void Trs::Timer1Timer()
{
    LabelClock->setText((IsPortOpen() ? QStringLiteral("[C] ") : QStringLiteral("[] ")) + TimeToStr(Now()) +
                        QStringLiteral(" ") + QString::number(lw.load()));
    pakiety_ = bitlink.load();
    LabelRequests->setText(QStringLiteral("zapytań : ") + QString::number(licznikzapytan.load()) +
                           QStringLiteral("   odebranych bajtów: ") + QString::number(licznikbajtow.load()) +
                           QStringLiteral(" lwz: ") + QString::number(lwznowien.load()));
    LabelPackets->setText(QStringLiteral("odebrane pakiety dobre: ") + QString::number(licznikpakietow.load()) +
                          QStringLiteral(" wadliwe: ") + QString::number(licznikerr.load()));
    // The published image, not the assembler's bytes: it is whole and safe to read here.
    for (int g = 1; g <= 10; ++g)
        shown_[static_cast<size_t>(g)] = image().group(g);
    update();
}

// For example, group 3, LED 4 gives (304 + 16·3, 80) = (352, 80).
QPoint Trs::LedPos(int g, int k)
{
    const TLedRow& r = rowOf(g);
    return {r.left + kLedPitch * (k - 1), r.top};
}

bool Trs::event(QEvent* e)
{
    // Shown counts too: without a window manager a tool window may never be
    // activated, and its labels must not stay empty.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        FormActivate();
    return QWidget::event(e);
}

void Trs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(8, 96, picture_);
    p.setFont(arial11());
    p.setPen(Qt::black);
    for (const TLedRow& r : kRows) {
        // Upper rows carry their numbers above, lower rows below.
        const bool below = r.top >= 296;
        // A row at top 296 gets its text at y = 314, just under the 17-pixel LEDs; a row at top 80
        // gets it at y = 66.
        const int ty = below ? r.top + kLed + 1 : r.top - 14;
        p.setPen(Qt::black);
        p.drawText(QRect(r.left, ty, 8 * kLedPitch + 8, 13), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromUtf8(r.caption));
        for (int k = 1; k <= 8; ++k)
            drawLed(p, LedPos(r.group, k), (shown_[static_cast<size_t>(r.group)] >> (k - 1)) & 1u);
    }
    p.setPen(Qt::black);
    p.drawText(QPoint(20, 32 + 12), QStringLiteral("wejścia virtualne  100+"));
    p.drawText(QPoint(20, 352 + 12), QStringLiteral("wejścia virtualne  100+"));
    p.drawText(QPoint(312, 352 + 12), QStringLiteral("Wejścia wirtualne odpowiadają wejściom 1 do 16 z podziałem przez 4"));
    drawLed(p, PakietyLedPos(), pakiety_);
    p.drawText(PakietyLedPos() + QPoint(kLed + 4, 12), QStringLiteral("Pakiety"));
}
