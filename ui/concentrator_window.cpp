/*
 * Shows the live inputs of the concentrator in a fixed 741×499 tool window: the shared module
 * picture, ten rows of eight LEDs, the link counters and a packet-activity LED. Every use of the
 * link goes through the LinkSource callback, so the window follows whichever link the source
 * returns at that moment. A 200 ms timer, started by startRefreshing, calls refresh, which copies
 * the counters into labels and each group's byte from the link's published image into shown_, then
 * schedules a repaint. paintEvent draws only from shown_ and activity_, and the port and module
 * labels are filled on show and activation.
 */
#include "ui/concentrator_window.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "support/clock.h"
#include "ui/concentrator_picture.h"
#include "support/date_time.h"

namespace andon {

namespace {
// One row of eight LEDs: the input group it shows and the window position of its first LED; the
// caption is drawn as one string, so its spacing lines the numbers up with the LEDs.
struct LedRow {
    int group, top, left;
    const char* caption; // numbers of the inputs, placed above or below the row
};
// Groups in the order the window shows them; captions as the terminals read.
constexpr LedRow kRows[] = {
    // clang-format off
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
    // clang-format on
};
// Each LED fills a square of kLed - 1 = 16 pixels, equal to the pitch, so neighbouring LEDs touch
// and follow the 16-pixel terminal spacing of the picture.
constexpr int kLed = 17;
constexpr int kLedPitch = 16;

// Linear search of kRows; a group that is not listed, such as 0 or 11, falls back to the first row
// (group 1), so its LEDs land on top of group 1's.
const LedRow& rowOf(int g)
{
    for (const LedRow& r : kRows)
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

// Bright green when on, dark green when off, in a square of kLed - 1 pixels whose top-left corner
// is at.
void drawLed(QPainter& p, QPoint at, bool on)
{
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(on ? QColor(0x00, 0xE0, 0x00) : QColor(0x00, 0x40, 0x00));
    p.drawEllipse(QRect(at, QSize(kLed - 1, kLed - 1)));
}

// Label text for 1 to 4 configured modules; any other count, including 0, leaves the label empty.
const char* moduleText(int modules)
{
    switch (modules) {
    case 1: return "skonfigurowany 1 moduł - 16 wejść";
    case 2: return "skonfigurowane 2 moduły - 32 wejścia";
    case 3: return "skonfigurowane 3 moduły - 48 wejść";
    case 4: return "skonfigurowany 4 moduły - 64 wejścia";
    default: return "";
    }
}
} // namespace

// The source returns the same reference every time, so the link must outlive this window.
ConcentratorWindow::ConcentratorWindow(InputLink& link, QWidget* parent)
    : ConcentratorWindow([&link]() -> InputLink& { return link; }, parent)
{
}

ConcentratorWindow::ConcentratorWindow(LinkSource source, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), source_(std::move(source))
{
    setWindowTitle(QStringLiteral("Stan wejść koncentratora"));
    setFixedSize(741, 499);
    setFont(arial11());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Painted once here and reused by every paintEvent.
    picture_ = concentratorPicture();

    modulesLabel_ = new QLabel(this);
    modulesLabel_->setFrameStyle(QFrame::Box | QFrame::Plain);
    modulesLabel_->setAlignment(Qt::AlignCenter);
    modulesLabel_->setAutoFillBackground(true);
    modulesLabel_->setGeometry(248, 186, 240, 20);

    clockLabel_ = new QLabel(this);
    clockLabel_->setGeometry(16, 396, 400, 16);
    portLabel_ = new QLabel(this);
    portLabel_->setGeometry(16, 414, 400, 16);
    requestsLabel_ = new QLabel(this);
    requestsLabel_->setGeometry(16, 432, 500, 16);
    framesLabel_ = new QLabel(this);
    framesLabel_->setGeometry(16, 450, 500, 16);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setGeometry(560, 462, 75, 25);
    requestButton_ = new QPushButton(QStringLiteral("Button1"), this);
    requestButton_->setGeometry(648, 462, 75, 25);
    connect(okButton_, &QPushButton::clicked, this, &QWidget::close);
    // The request goes to whichever link the source returns at click time.
    connect(requestButton_, &QPushButton::clicked, this, [this] { link().sendRequest(); });

    refresh_ = new QTimer(this);
    // Created stopped: nothing refreshes until startRefreshing is called.
    refresh_->setInterval(200);
    connect(refresh_, &QTimer::timeout, this, &ConcentratorWindow::refresh);

    // Centred on the screen when first shown.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

ConcentratorWindow::~ConcentratorWindow() { refresh_->stop(); }

void ConcentratorWindow::startRefreshing() { refresh_->start(); }

bool ConcentratorWindow::refreshing() const { return refresh_->isActive(); }

// Called on show and activation only, not on each timer tick, so a changed port shows after the
// window is next shown or activated.
void ConcentratorWindow::showPortDetails()
{
    portLabel_->setText(QStringLiteral("Port: ") + link().device() + QStringLiteral("  TimeOut: ") +
                        QString::number(link().timeoutSeconds()) + QStringLiteral(" sec."));
    modulesLabel_->setText(QString::fromUtf8(moduleText(link().modules())));
}

void ConcentratorWindow::refresh()
{
    // " 0" and "lwz: 0" stand where the old window showed two counters that
    // nothing ever raised.
    clockLabel_->setText((link().isOpen() ? QStringLiteral("[C] ") : QStringLiteral("[] ")) +
                         formatTime(currentTime()) + QStringLiteral(" 0"));
    // Latched here and drawn later by paintEvent as the "Pakiety" LED.
    activity_ = link().state().activity();
    requestsLabel_->setText(QStringLiteral("zapytań : ") + QString::number(link().requestsSent()) +
                            QStringLiteral("   odebranych bajtów: ") + QString::number(link().bytesReceived()) +
                            QStringLiteral(" lwz: 0"));
    framesLabel_->setText(QStringLiteral("odebrane pakiety dobre: ") + QString::number(link().state().goodFrames()) +
                          QStringLiteral(" wadliwe: ") + QString::number(link().state().badFrames()));
    // The published image, not the assembler's bytes: it is whole and safe to read here.
    for (int g = 1; g <= 10; ++g)
        shown_[static_cast<size_t>(g)] = link().image().group(g);
    update();
}

QPoint ConcentratorWindow::ledPos(int g, int k)
{
    const LedRow& r = rowOf(g);
    // Example: group 3, LED 4 lies at (304 + 16·3, 80) = (352, 80).
    return {r.left + kLedPitch * (k - 1), r.top};
}

bool ConcentratorWindow::event(QEvent* e)
{
    // Shown counts too: without a window manager a tool window may never be
    // activated, and its labels must not stay empty.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        showPortDetails();
    return QWidget::event(e);
}

void ConcentratorWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // At (8, 96) the picture's own x is window x minus 8, as its coordinates assume.
    p.drawImage(8, 96, picture_);
    p.setFont(arial11());
    p.setPen(Qt::black);
    for (const LedRow& r : kRows) {
        // Upper rows carry their numbers above, lower rows below.
        const bool below = r.top >= 296;
        // Upper rows take their numbers 14 pixels above the LEDs, lower rows just under them:
        // group 2 at top 296 gets its caption at y 296 + 17 + 1 = 314.
        const int ty = below ? r.top + kLed + 1 : r.top - 14;
        p.setPen(Qt::black);
        p.drawText(QRect(r.left, ty, 8 * kLedPitch + 8, 13), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromUtf8(r.caption));
        for (int k = 1; k <= 8; ++k)
            drawLed(p, ledPos(r.group, k), (shown_[static_cast<size_t>(r.group)] >> (k - 1)) & 1u);
    }
    p.setPen(Qt::black);
    // Baselines 12 pixels below y 32 and y 352 set these captions level with the rows of groups 9
    // and 10.
    p.drawText(QPoint(20, 32 + 12), QStringLiteral("wejścia virtualne  100+"));
    p.drawText(QPoint(20, 352 + 12), QStringLiteral("wejścia virtualne  100+"));
    p.drawText(QPoint(312, 352 + 12),
               QStringLiteral("Wejścia wirtualne odpowiadają wejściom 1 do 16 z podziałem przez 4"));
    drawLed(p, activityLedPos(), activity_);
    p.drawText(activityLedPos() + QPoint(kLed + 4, 12), QStringLiteral("Pakiety"));
}

} // namespace andon
