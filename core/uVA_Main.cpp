/*
 * Builds and drives the main board window. The constructor lays out three stacked pages (station
 * panels, station detail, station events) and a status strip, and FormCreate claims the
 * single-instance name. The first show queues FormActivate, which places the window through
 * VA_Main_pp, loads the configuration and counters under the records lock, opens the serial port,
 * and starts the engine and Timer1. From then on, Timer1Timer copies shared GlobalVar state into
 * the page labels and handles shift changes, while stimer2 runs the per-second tasks and the
 * periodic save. Closing runs FormClose once, stopping the timer and engine before the final save.
 */
#include "uVA_Main.h"

#include "uClock.h"
#include "uKTXL.h"
#include "uMES_Shift.h"
#include "uSingleInstance.h"
#include "uVA_Engine.h"
#include "uVA_Ev.h"
#include "uVA_Main_pp.h"
#include "urs.h"
#include "usymulator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

// Indexed by station number 1..kStations, and slot 0 stays null. buildPages fills it and SetMatrix
// reads it. The destructor clears it so no pointer to the destroyed child widgets stays behind.
QWidget* PanelImages[kStations + 1] = {};

namespace {
// Sizes are in pixels, not points, so text keeps the proportions of the fixed pixel layout used
// for every widget here.
QFont arialPx(int px, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// The Window colour is painted only because autoFillBackground is set. Without it, the child
// widgets draw transparently over their parent.
void fill(QWidget* w, const QColor& c)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

// Returns a child label with absolute geometry, white top-left-aligned Arial text of px pixels.
// The parent deletes it.
QLabel* whiteLabel(QWidget* parent, int x, int y, int w, int h, int px)
{
    auto* l = new QLabel(parent);
    l->setGeometry(x, y, w, h);
    l->setFont(arialPx(px));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// colours is the list of gradient stops spliced into qlineargradient. NoFocus stops the buttons
// taking keyboard focus, so keys such as F3 keep reaching the window's keyPressEvent.
QPushButton* silverButton(QWidget* parent, const QString& text, int x, int y, int w, int h, int px = 16,
                          const char* colours = "stop:0 #f4f4f4, stop:0.5 #c8c8c8, stop:1 #9a9a9a",
                          const char* textColour = "#202020")
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, h);
    b->setFont(arialPx(px, true));
    b->setFocusPolicy(Qt::NoFocus);
    // arg() fills %1 with textColour and %2 with the gradient stops, in that order.
    b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #606060; border-radius: 3px; color: %1;"
                                    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, %2); }"
                                    "QPushButton:pressed { background: #8a8a8a; }")
                         .arg(QLatin1String(textColour), QLatin1String(colours)));
    return b;
}
} // namespace

TPanelImage::TPanelImage(int tag, QWidget* parent) : QLabel(parent), tag_(tag)
{
    setScaledContents(false);
}

// Emits the station number first, then passes the event on so QLabel's own handling still runs.
void TPanelImage::mouseDoubleClickEvent(QMouseEvent* e)
{
    emit doubleClicked(tag_);
    QLabel::mouseDoubleClickEvent(e);
}

// stimer2 gets periods for slots 1 to 4, all enabled. Only the per-second callback and slot 4
// receive handlers here.
TVA_Main::TVA_Main(TMainOptions opts, QWidget* parent) : QWidget(parent), opts_(std::move(opts))
{
    setWindowTitle(QStringLiteral("VA_Main"));
    setFont(arialPx(12));
    fill(this, Qt::black);
    resize(1024, 768);

    // Created here but started only by FormActivate, so the display loop never runs before
    // start-up has loaded its data.
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TVA_Main::Timer1Timer);

    stimer2.setPeriod(1, 180);
    stimer2.setPeriod(2, 360);
    stimer2.setPeriod(3, 1800);
    stimer2.setPeriod(4, 120);
    for (int n = 1; n <= 4; ++n)
        stimer2.setEnabled(n, true);
    stimer2.OnSec1 = [this](Tstimer*) { stimer2Sec1(); };
    stimer2.OnProg[4] = [this](Tstimer*) { stimer2Prog4(); };

    buildPages();
    FormCreate();
}

// Releases the instance name first. The VA_Main_pp pointers are cleared only when they still refer
// to this window, so a different registered window is left alone.
TVA_Main::~TVA_Main()
{
    // FormDestroy: give the instance name back.
    instance_.reset();
    TVA_Main_pp& pp = VA_Main_pp();
    if (pp.main_form == this) {
        pp.main_form = nullptr;
        pp.main_panel = nullptr;
        pp.PGC = nullptr;
    }
    for (auto& p : PanelImages)
        p = nullptr;
}

// When another instance holds the name, instanceOk_ becomes false and quit is queued with
// singleShot(0) to run once the event loop starts. FormActivate then does nothing. Otherwise, a
// raise request from a second launch brings this window forward and restores it to full screen
// when minimized.
void TVA_Main::FormCreate()
{
    if (opts_.singleInstance) {
        instance_ = std::make_unique<TSingleInstance>(
            opts_.instanceName.isEmpty() ? TSingleInstance::kDefaultName : opts_.instanceName);
        if (!instance_->acquire()) {
            instanceOk_ = false;
            instance_.reset();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return;
        }
        connect(instance_.get(), &TSingleInstance::raiseRequested, this, [this] {
            if (isMinimized())
                showFullScreen();
            raise();
            activateWindow();
        });
    }
}

// All geometry is absolute on a kBaseWidth x kBaseHeight base panel. The order of addWidget calls
// matters, because ShowPage, the button handlers and GlobalVar.ic_pg_nr all address the pages as
// indices 0, 1 and 2.
void TVA_Main::buildPages()
{
    Panel_baza = new QWidget(this);
    Panel_baza->setGeometry(0, 0, TVA_Main_pp::kBaseWidth, TVA_Main_pp::kBaseHeight);
    fill(Panel_baza, QColor(34, 34, 34));

    // Label_top belongs to the window, not the base panel, so it can sit in the margin above a
    // centred panel. It is shown only when the panel's top edge lies below y 50.
    Label_top = new QLabel(this);
    Label_top->setFont(arialPx(67));
    QPalette tp = Label_top->palette();
    tp.setColor(QPalette::WindowText, QColor(239, 239, 239));
    Label_top->setPalette(tp);
    Label_top->move(8, 0);
    Label_top->hide();

    // The page container has no tab strip: each page is the whole area.
    pg1 = new QStackedWidget(Panel_baza);
    pg1->setGeometry(0, 0, TVA_Main_pp::kBaseWidth, TVA_Main_pp::kBaseHeight);

    // Page 0: the station panels.
    auto* TabSheet1 = new QWidget;
    fill(TabSheet1, QColor(34, 34, 34));
    // Every panel starts hidden. SetMatrix later places and shows the first 4, 8 or 12.
    for (int s = 1; s <= kStations; ++s) {
        auto* img = new TPanelImage(s, TabSheet1);
        img->setObjectName(QStringLiteral("Image%1").arg(s));
        fill(img, Qt::black);
        img->hide();
        connect(img, &TPanelImage::doubleClicked, this, &TVA_Main::Image1DblClick);
        PanelImages[s] = img;
    }
    pg1->addWidget(TabSheet1);

    // h anchors the bottom strips. For example, strip1 starts at 1008 - 57 = 951, so its buttons
    // sit at the bottom of the column.
    const int h = TVA_Main_pp::kBaseHeight;
    // Page 1: station detail.
    auto* TabSheet2 = new QWidget;
    fill(TabSheet2, Qt::black);
    QWidget* col1 = buildLeftColumn(TabSheet2, HTMLabel_pi_name, Label_pi_nameA);
    auto* frame = new QFrame(col1);
    frame->setGeometry(-4, 240, 263, 161);
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QStringLiteral("QFrame { border: 2px solid rgb(200,200,200); }"));
    Image_mimg = new QLabel(col1);
    Image_mimg->setGeometry(11, 256, 238, 129);
    XiButton5 = silverButton(col1, QStringLiteral("C/T"), 17, 407, 75, 25, 13,
                             "stop:0 #ffb457, stop:0.5 #ff8c1a, stop:1 #d96a00", "#ffffff");
    // Only toggles s_table. Nothing in this file reads it.
    connect(XiButton5, &QPushButton::clicked, this, [this] { s_table = !s_table; });
    auto* strip1 = new QWidget(col1);
    strip1->setGeometry(0, h - 57, 265, 57);
    XiButton1 = silverButton(strip1, QStringLiteral("<<"), 17, 8, 75, 41, 18);
    XiButton2 = silverButton(strip1, QStringLiteral(">>"), 98, 8, 75, 41, 18);
    connect(XiButton1, &QPushButton::clicked, this, [this] { ShowPage(0); });
    connect(XiButton2, &QPushButton::clicked, this, [this] { ShowPage(2); });
    Image_pi = new QLabel(TabSheet2);
    Image_pi->setGeometry(265, 0, TVA_Main_pp::kBaseWidth - 265, h);
    fill(Image_pi, Qt::black);
    pg1->addWidget(TabSheet2);

    // Page 2: station events.
    auto* TabSheet3 = new QWidget;
    fill(TabSheet3, Qt::black);
    QWidget* col2 = buildLeftColumn(TabSheet3, HTMLabel_ev_name, Label_EV_nameA);
    auto* strip2 = new QWidget(col2);
    strip2->setGeometry(0, h - 168, 265, 168);
    XiButton3 = silverButton(strip2, QStringLiteral("1/2"), 11, 40, 75, 25, 19,
                             "stop:0 #f4f4f4, stop:0.5 #c8c8c8, stop:1 #9a9a9a", "#ffffff");
    connect(XiButton3, &QPushButton::clicked, this, [] { VaEV().GridChange(); });
    Label_start = whiteLabel(strip2, 11, 87, 119, 27, 24);
    Label_start->setWordWrap(false);
    Label_start->adjustSize();
    XiButton4 = silverButton(strip2, QStringLiteral("<<"), 11, 120, 75, 41, 18);
    connect(XiButton4, &QPushButton::clicked, this, [this] { ShowPage(1); });
    // A read-only 20 x 5 grid with no headers. VaEV().InitString prepares it during FormActivate,
    // and SvToGrid refills it from Timer1Timer.
    sg1 = new QTableWidget(20, 5, TabSheet3);
    sg1->setGeometry(265, 0, TVA_Main_pp::kBaseWidth - 265, h);
    sg1->horizontalHeader()->hide();
    sg1->verticalHeader()->hide();
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setFocusPolicy(Qt::NoFocus);
    pg1->addWidget(TabSheet3);

    // Status bar placeholder: the link or simulator state, 20 px high.
    asb1 = new QWidget(this);
    fill(asb1, QColor(45, 45, 48));
    auto* lay = new QHBoxLayout(asb1);
    lay->setContentsMargins(6, 0, 6, 0);
    auto* name = new QLabel(QStringLiteral("VantorDisplay"), asb1);
    asb1Link = new QLabel(asb1);
    for (QLabel* l : {name, asb1Link}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(220, 220, 220));
        l->setPalette(p);
        l->setFont(arialPx(12));
    }
    name->setFixedWidth(282);
    lay->addWidget(name);
    lay->addWidget(asb1Link);
    lay->addStretch();
}

// Builds the grey 265 px column shared by the detail and events pages. The two name labels are
// returned through the reference parameters, so each page keeps its own pair for Timer1Timer to
// fill.
QWidget* TVA_Main::buildLeftColumn(QWidget* page, QLabel*& name, QLabel*& nameA)
{
    auto* col = new QWidget(page);
    col->setGeometry(0, 0, 265, TVA_Main_pp::kBaseHeight);
    fill(col, QColor(111, 111, 111));
    name = whiteLabel(col, 11, 8, 251, 71, 27);
    name->setTextFormat(Qt::RichText);
    name->setWordWrap(true);
    nameA = whiteLabel(col, 8, 101, 108, 119, 107);
    return col;
}

void TVA_Main::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Recentres only once FormActivate has registered this window as main_form. Before that,
    // CenterBasePanel would move another registration's panel or do nothing.
    if (VA_Main_pp().main_form == this)
        VA_Main_pp().CenterBasePanel();
    if (asb1)
        asb1->setGeometry(0, height() - 20, width(), 20);
    // The window may reach full screen only after start-up (a window manager
    // answers later): the caption follows where the base panel ended up.
    if (first)
        Label_top->setVisible(Panel_baza->y() > 50);
}

// The first show queues FormActivate with singleShot(0), so it runs after the show completes.
// activateQueued_ stops later shows from queuing it again.
void TVA_Main::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!first && !activateQueued_) {
        activateQueued_ = true;
        QTimer::singleShot(0, this, &TVA_Main::FormActivate);
    }
}

// Runs once: first guards against re-entry, and instanceOk_ blocks it entirely when another
// instance exists. The configuration must load before SetMatrix, since m_count_mode comes from
// PanelCount. The port opens before the engine starts polling it.
void TVA_Main::FormActivate()
{
    if (first || !instanceOk_)
        return;
    first = true;

    VA_Main_pp().set_base_panel(this, Panel_baza, pg1);
    Label_top->setVisible(Panel_baza->y() > 50);
    if (asb1)
        asb1->setGeometry(0, height() - 20, width(), 20);

    {
        TRecordsLock lk(RecordsMutex());
        LoadCfg();
        GlobalVar.m_count_mode = PanelCount();
    }
    VaEV().InitString(sg1);
    VA_Main_pp().SetMatrix(GlobalVar.m_count_mode);
    Mes_shift().SetDef(0);
    Mes_shift().zdysku();

    bool loaded;
    {
        TRecordsLock lk(RecordsMutex());
        loaded = LoadDatabase();
    }
    // loadFailed_ later makes FormClose skip its save.
    if (!loaded) {
        // Neither counters file can be read: end without saving so that the
        // files stay as they are for a person to inspect or restore.
        std::fprintf(stderr, "andon-board: database.dat and _database.dat cannot be read; ending.\n");
        loadFailed_ = true;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }

    // The port opens only when portmode is non-zero and rs exists. On failure, rs->port_error is
    // set and the message goes to opts_.errorBox when one is supplied, instead of the modal box.
    if (GlobalVar.portmode != 0 && rs) {
        rs->settimeout2 = GlobalVar.port_timeout;
        const QString port = Trs::PortName(GlobalVar.port_nr, GlobalVar.port_device);
        if (!rs->OpenPort(port)) {
            const QString msg = QStringLiteral("Błąd otwarcia portu COM\n Niewłaściwy numer lub port zajęty!");
            if (opts_.errorBox)
                opts_.errorBox(msg);
            else
                QMessageBox::critical(this, QString(), msg, QMessageBox::Ok);
            rs->port_error = true;
        }
    }

    {
        TRecordsLock lk(RecordsMutex());
        VaEV().AddRestart();
    }
    // The poll callback sends only while the port is open, so a failed open just leaves polling
    // idle.
    VA_ENG().setPollRequest([] {
        if (rs && rs->IsPortOpen())
            rs->sendrs();
    });
    VA_ENG().Create_gwp();
    VA_ENG().Begin_gwp();
    Timer1->start();
    raise();
    activateWindow();
    Label_start->setText(DateTimeToStr(Now()));
    Label_start->adjustSize();
    // start_ic puts the board in input-control mode from the start. It is written under the lock
    // like the other shared GlobalVar fields.
    if (GlobalCfg.start_ic) {
        TRecordsLock lk(RecordsMutex());
        GlobalVar.pi_input_controll = true;
    }
    VaEV().GridSet(GlobalCfg.big_ev);
}

int TVA_Main::activePage() const { return pg1->currentIndex(); }

// Indices outside the page count are ignored, so a bad ic_pg_nr leaves the current page unchanged.
void TVA_Main::ShowPage(int page)
{
    if (page >= 0 && page < pg1->count())
        pg1->setCurrentIndex(page);
}

// Each tick, stimer2.testing() lets stimer2 run its callbacks. The input-control fields are then
// copied under the lock, and widgets are updated without holding it. A sv_nr outside 1..kStations,
// such as 0 before any double-click, gives st 0 and blank name labels.
void TVA_Main::Timer1Timer()
{
    stimer2.testing();

    bool inputControl;
    int requestedPage;
    int sv;
    {
        TRecordsLock lk(RecordsMutex());
        inputControl = GlobalVar.pi_input_controll;
        requestedPage = GlobalVar.ic_pg_nr;
        sv = GlobalVar.sv_nr;
    }
    // In input-control mode the page follows ic_pg_nr. stimer2Sec1 sets it back to 0 when
    // ic_ret_timer runs out.
    if (inputControl && activePage() != requestedPage)
        ShowPage(requestedPage);

    // Placeholder status bar: the port mode, with the link state once known.
    if (GlobalVar.portmode == 0 || !rs)
        asb1Link->setText(GlobalVar.port_cfg);

    const int page = activePage();
    const int st = sv >= 1 && sv <= kStations ? sv : 0;
    if (page == 1) {
        HTMLabel_pi_name->setText(st ? GlobalCfg.sv[st].name.get() : QString());
        Label_pi_nameA->setText(st ? GlobalCfg.sv[st].nazwaA.get() : QString());
    } else if (page == 2) {
        HTMLabel_ev_name->setText(st ? GlobalCfg.sv[st].name.get() : QString());
        Label_EV_nameA->setText(st ? GlobalCfg.sv[st].nazwaA.get() : QString());
        if (st)
            VaEV().SvToGrid(st);
    }

    if (Label_top->isVisible()) {
        Label_top->setText(TimeToStr(Now()) + QStringLiteral("  ") + GlobalCfg.top_text.get());
        Label_top->adjustSize();
    }

    // TimeTest raises flag_shift_change. Under the lock, stations with rz set get a summary for
    // prev_shift() before every station's counter is reset. Clearing the flag makes this run once
    // per change. flag_mc_change is only cleared here.
    TMes_shift& sh = Mes_shift();
    sh.TimeTest(Now());
    if (sh.flag_shift_change) {
        // Summaries first, so they report the shift that has just ended.
        TRecordsLock lk(RecordsMutex());
        for (int s = 1; s <= kStations; ++s) {
            if (GlobalCfg.sv[s].rz)
                VaEV().AddRZ(s, sh.prev_shift());
            VA_ENG().reset_count(s, 1);
        }
        sh.flag_shift_change = false;
    }
    if (sh.flag_mc_change)
        sh.flag_mc_change = false;
}

// Runs every second: the VaEV clock, the input-control return countdown, and the hourly bars. The
// bars are inserted at the first tick with minute 58 or 59, and fp1h latches until minutes 0 to 2.
// For example, ticks at 10:58 and 10:59 insert once, then 11:01 re-arms the latch.
void TVA_Main::stimer2Sec1()
{
    const double now = Now();
    {
        TRecordsLock lk(RecordsMutex());
        VaEV().clock();
        if (GlobalVar.pi_input_controll) {
            // ic_ret_timer counts down in seconds. Going from 1 to 0 returns the page and push
            // numbers to 0, and outside input control it is held at 0.
            if (GlobalVar.ic_ret_timer > 0) {
                --GlobalVar.ic_ret_timer;
                if (GlobalVar.ic_ret_timer == 0) {
                    GlobalVar.ic_pg_nr = 0;
                    GlobalVar.ic_push_nr = 0;
                }
            }
        } else {
            GlobalVar.ic_ret_timer = 0;
        }

        const int minute = MinuteOf(now);
        if (minute > 57 && !fp1h) {
            fp1h = true;
            oldtimeh = now;
            for (int s = 1; s <= kStations; ++s)
                VA_ENG().InsertBarData(s);
        }
        if (minute < 3)
            fp1h = false;
    }

    // Runs after the lock is released. LinkSupervision updates port_error, which the status text
    // then reports.
    if (GlobalVar.portmode != 0 && rs) {
        rs->LinkSupervision();
        const QString link = rs->port_error ? QStringLiteral("Brak transmisji !") : QStringLiteral("Transmisja OK");
        asb1Link->setText(GlobalVar.port_cfg + QStringLiteral(": ") + link);
    }
}

// The periodic save from stimer2 slot 4. It is skipped once FormClose has set endwork, so only the
// closing save runs after that.
void TVA_Main::stimer2Prog4()
{
    if (!endwork)
        SaveDatabase();
}

// Ignored in input-control mode or for stations outside 1..kStations. sv_nr is written under the
// lock, then a station with non-zero mode opens the events page and any other the detail page.
// Calling Timer1Timer directly fills the names without waiting up to 500 ms.
void TVA_Main::Image1DblClick(int station)
{
    {
        TRecordsLock lk(RecordsMutex());
        if (GlobalVar.pi_input_controll)
            return;
        if (station < 1 || station > kStations)
            return;
        GlobalVar.sv_nr = static_cast<uint8_t>(station);
    }
    ShowPage(GlobalCfg.sv[station].mode != 0 ? 2 : 1);
    Timer1Timer();
}

void TVA_Main::showInputWindow()
{
    // A non-zero portmode picks the serial-port window rs, and otherwise the simulator. A null one
    // is skipped.
    QWidget* w = GlobalVar.portmode != 0 ? static_cast<QWidget*>(rs) : static_cast<QWidget*>(symulator);
    if (w) {
        w->show();
        w->raise();
    }
}

void TVA_Main::keyPressEvent(QKeyEvent* e)
{
    // Until the status bar carries its commands: F3 shows the input window.
    if (e->key() == Qt::Key_F3) {
        showInputWindow();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TVA_Main::CloseBoard() { close(); }

// The timer and engine stop before endwork is set and the save runs, so nothing updates the
// counters meanwhile. There is no save when start-up never ran or the load failed, which leaves
// the files as they are.
void TVA_Main::FormClose()
{
    Timer1->stop();
    VA_ENG().End_gwp();
    endwork = true;
    if (first && !loadFailed_)
        SaveDatabase();
}

void TVA_Main::closeEvent(QCloseEvent* e)
{
    // closedOnce_ makes the close work and the closed signal happen once, even if close is
    // requested again. The event is always accepted.
    if (!closedOnce_) {
        closedOnce_ = true;
        FormClose();
        emit closed();
    }
    e->accept();
}
