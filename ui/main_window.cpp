/*
 * Builds the display window: three stacked pages (the wall of twelve station panels, one station's
 * detail and its events), a top caption and a status bar, all drawn from the Board's state.
 * Nothing is drawn until Board::started, which lays the window out, loads the artwork and creates
 * the renderer. After that each tick or change hands over a copied board state, and showTick fills
 * only the page in view. Status bar clicks and the F3 and F6 keys both go through
 * runStatusCommand.
 */
#include "ui/main_window.h"

#include "board/board.h"
#include "engine/button_navigation.h"
#include "support/clock.h"
#include "ui/concentrator_window.h"
#include "ui/config_overview.h"
#include "support/date_time.h"
#include "ui/event_grid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace andon {

namespace {
QFont arialPx(int px, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

void fill(QWidget* w, const QColor& c)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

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

// The short name in the left column: 107-pixel type, smaller only when the
// name would not fit the column, and the label as large as its text, so no
// glyph is cut at its edge.
void showShortName(QLabel* label, const QString& text)
{
    // Measured once per name shown, not on every tick.
    if (label->property("fullText").toString() == text && !label->property("fullText").isNull())
        return;
    label->setProperty("fullText", text);
    // The room is the 265-pixel column less an 8-pixel margin on each side: 249 pixels.
    constexpr int kLeft = 8;
    constexpr int kRoom = 265 - 2 * kLeft;
    constexpr int kLargest = 107;
    constexpr int kSmallest = 20;
    auto inkWidth = [](const QFontMetrics& m, const QString& t) {
        // Takes the larger of the advance and the inked extent, as a glyph may reach past its
        // advance.
        return std::max(m.horizontalAdvance(t), m.tightBoundingRect(t).right() + 1);
    };
    QFont font = arialPx(kLargest);
    QString shown = text;
    // Each step scales the size by room over measured width; 400 pixels of ink at size 107 give
    // 107 * 249 / 400 = 66. There are up to four steps because ink width does not scale exactly
    // with size, and the size never goes below 20.
    for (int step = 0; step < 4; ++step) {
        const int width = inkWidth(QFontMetrics(font), text);
        if (width <= kRoom || font.pixelSize() <= kSmallest)
            break;
        font.setPixelSize(std::max(kSmallest, font.pixelSize() * kRoom / width));
    }
    const QFontMetrics m(font);
    // If the text is still too wide at the final size, it is cut with an ellipsis 2 pixels inside
    // the room.
    if (inkWidth(m, text) > kRoom)
        shown = m.elidedText(text, Qt::ElideRight, kRoom - 2);
    label->setFont(font);
    label->setText(shown);
    // Tall enough for the lowest inked pixel as well as the font's own height, so deep descenders
    // are not clipped.
    const int height = std::max(m.height(), m.ascent() + m.tightBoundingRect(shown).bottom() + 1);
    label->setGeometry(kLeft, 101, std::min(kRoom, inkWidth(m, shown) + 2), height + 2);
}

// The station's name at the top of the left column: smaller type when it
// would need more lines than its box holds.
void showStationName(QLabel* label, const QString& text)
{
    // The isNull check lets the first call draw even an empty name, since a missing property reads
    // as an empty string.
    if (label->property("fullText").toString() == text && !label->property("fullText").isNull())
        return;
    label->setProperty("fullText", text);
    label->setText(text);
    // Working down from 27 pixels, the first size whose wrapped text fits the label's height wins;
    // if none fits, 12 stays.
    for (int px = 27; px >= 12; --px) {
        label->setFont(arialPx(px));
        if (label->heightForWidth(label->width()) <= label->height())
            break;
    }
}

QPushButton* silverButton(QWidget* parent, const QString& text, int x, int y, int w, int h, int px = 16,
                          const char* colours = "stop:0 #f4f4f4, stop:0.5 #c8c8c8, stop:1 #9a9a9a",
                          const char* textColour = "#202020")
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, h);
    b->setFont(arialPx(px, true));
    // Clicks never move the keyboard focus onto these buttons.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #606060; border-radius: 3px; color: %1;"
                                    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, %2); }"
                                    "QPushButton:pressed { background: #8a8a8a; }")
                         .arg(QLatin1String(textColour), QLatin1String(colours)));
    return b;
}
} // namespace

PanelView::PanelView(int station, QWidget* parent) : QWidget(parent), station_(station)
{
    // Every pixel comes from the panel's picture: no background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelView::showState(const Renderer& renderer, const BoardState& state, const RenderContext& ctx)
{
    // The canvas redraws its picture and returns only the area that changed; the widget repaints
    // just that area, and nothing when it is empty.
    const QRegion changed = canvas_.update(renderer, state, station_, ctx);
    if (!changed.isEmpty())
        update(changed);
}

void PanelView::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QImage& picture = canvas_.image();
    for (const QRect& r : e->region()) {
        // A damaged rectangle is copied only when it lies wholly inside the picture, which may be
        // smaller than the widget or still empty.
        if (picture.rect().contains(r))
            p.drawImage(r.topLeft(), picture, r);
        else
            p.fillRect(r, Qt::black); // not drawn yet
    }
}

void PanelView::mouseDoubleClickEvent(QMouseEvent* e)
{
    emit doubleClicked(station_);
    QWidget::mouseDoubleClickEvent(e);
}

MainWindow::MainWindow(Board& board, MainWindowOptions options, QWidget* parent)
    : QWidget(parent), board_(board), options_(std::move(options))
{
    setWindowTitle(QStringLiteral("VA_Main"));
    setFont(arialPx(12));
    fill(this, Qt::black);
    resize(1024, 768);

    buildPages();
    // The window follows the board; it never drives it.
    connect(&board_, &Board::started, this, &MainWindow::onBoardStarted);
    connect(&board_, &Board::ticked, this, &MainWindow::showTick);
    // A change between ticks is drawn at once.
    connect(&board_, &Board::changed, this, &MainWindow::showTick);
    // Queued: the board's start never waits for a person to read a box.
    connect(&board_, &Board::portFailed, this, &MainWindow::showPortError, Qt::QueuedConnection);
}

MainWindow::~MainWindow() = default;

void MainWindow::setInputWindows(QWidget* simulator, ConcentratorWindow* concentrator)
{
    // Either may stay null; showInputWindow and onBoardStarted check before using them.
    simulatorWindow_ = simulator;
    concentratorWindow_ = concentrator;
}

std::array<QWidget*, kStations + 1> MainWindow::panelWidgets() const
{
    // Slot 0 stays null, so station s sits at index s, as in panels_.
    std::array<QWidget*, kStations + 1> w{};
    for (int s = 1; s <= kStations; ++s)
        w[static_cast<size_t>(s)] = panels_[static_cast<size_t>(s)];
    return w;
}

void MainWindow::buildPages()
{
    baseArea_ = new QWidget(this);
    baseArea_->setGeometry(0, 0, WallLayout::kBaseWidth, WallLayout::kBaseHeight);
    fill(baseArea_, QColor(34, 34, 34));

    // A child of the window, not of the base area, so it can show in the space above a centred
    // base area.
    topCaption_ = new QLabel(this);
    topCaption_->setFont(arialPx(67));
    QPalette tp = topCaption_->palette();
    tp.setColor(QPalette::WindowText, QColor(239, 239, 239));
    topCaption_->setPalette(tp);
    topCaption_->move(8, 0);
    topCaption_->hide();

    // The page container has no tab strip: each page is the whole area.
    pages_ = new QStackedWidget(baseArea_);
    pages_->setGeometry(0, 0, WallLayout::kBaseWidth, WallLayout::kBaseHeight);

    // The wall of station panels.
    auto* wall = new QWidget;
    fill(wall, QColor(34, 34, 34));
    for (int s = 1; s <= kStations; ++s) {
        auto* view = new PanelView(s, wall);
        view->setObjectName(QStringLiteral("panel%1").arg(s));
        // Hidden here; placing them is left to WallLayout::arrangePanels after start.
        view->hide();
        connect(view, &PanelView::doubleClicked, this, &MainWindow::openStation);
        panels_[static_cast<size_t>(s)] = view;
    }
    // Over the panels; clicks pass through to them.
    wallNotice_ = new QLabel(wall);
    wallNotice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    wallNotice_->hide();
    // The wall, detail and events pages are added in this order because showPage and activePage
    // cast Page values straight to stack indexes.
    pages_->addWidget(wall);

    const int h = WallLayout::kBaseHeight;
    // Station detail.
    auto* detail = new QWidget;
    fill(detail, Qt::black);
    // Both station pages get the same left column; its name labels come back through the reference
    // parameters.
    QWidget* col1 = buildLeftColumn(detail, detailName_, detailShortName_);
    auto* frame = new QFrame(col1);
    // The frame starts at x = -4 and is 263 wide, so its left border lies outside the column and
    // is clipped.
    frame->setGeometry(-4, 240, 263, 161);
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QStringLiteral("QFrame { border: 2px solid rgb(200,200,200); }"));
    stationPicture_ = new QLabel(col1);
    stationPicture_->setGeometry(11, 256, 238, 129);
    // A larger picture is cut at the right and bottom, a smaller one sits top-left.
    stationPicture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    chartsTableButton_ = silverButton(col1, QStringLiteral("C/T"), 17, 407, 75, 25, 13,
                                      "stop:0 #ffb457, stop:0.5 #ff8c1a, stop:1 #d96a00");
    // Toggled without a redraw; the new setting shows at the next tick or change.
    connect(chartsTableButton_, &QPushButton::clicked, this, [this] { showTables_ = !showTables_; });
    // Only a station with a resettable set has a choice: without one the OEE
    // box always stands in the third column.
    oeeButton_ = silverButton(col1, QStringLiteral("OEE"), 98, 407, 75, 25, 13);
    oeeButton_->hide();
    connect(oeeButton_, &QPushButton::clicked, this, [this] {
        showOee_ = !showOee_;
        // Redrawn at once from a fresh snapshot, without waiting for the next tick.
        redraw();
    });
    auto* strip1 = new QWidget(col1);
    strip1->setGeometry(0, h - 57, 265, 57);
    backButton_ = silverButton(strip1, QStringLiteral("<<"), 17, 8, 75, 41, 18);
    nextButton_ = silverButton(strip1, QStringLiteral(">>"), 98, 8, 75, 41, 18);
    connect(backButton_, &QPushButton::clicked, this, [this] { showPage(Page::Wall); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { showPage(Page::Events); });
    detailView_ = new QLabel(detail);
    detailView_->setGeometry(265, 0, WallLayout::kBaseWidth - 265, h);
    fill(detailView_, Qt::black);
    pages_->addWidget(detail);

    // Station events.
    auto* events = new QWidget;
    fill(events, Qt::black);
    QWidget* col2 = buildLeftColumn(events, eventsName_, eventsShortName_);
    auto* strip2 = new QWidget(col2);
    strip2->setGeometry(0, h - 168, 265, 168);
    layoutButton_ = silverButton(strip2, QStringLiteral("1/2"), 11, 40, 75, 25, 19);
    startLabel_ = whiteLabel(strip2, 11, 87, 119, 27, 24);
    startLabel_->setWordWrap(false);
    startLabel_->adjustSize();
    eventsBackButton_ = silverButton(strip2, QStringLiteral("<<"), 11, 120, 75, 41, 18);
    connect(eventsBackButton_, &QPushButton::clicked, this, [this] { showPage(Page::Detail); });
    eventGrid_ = new EventGrid(events);
    eventGrid_->setGeometry(265, 0, WallLayout::kBaseWidth - 265, h);
    connect(layoutButton_, &QPushButton::clicked, eventGrid_, &EventGrid::toggleLayout);
    pages_->addWidget(events);

    // Placed along the window's bottom edge in resizeEvent and onBoardStarted.
    statusBar_ = new StatusBar(this);
    connect(statusBar_, &StatusBar::panelClicked, this, &MainWindow::runStatusCommand);
}

QWidget* MainWindow::buildLeftColumn(QWidget* page, QLabel*& name, QLabel*& shortName)
{
    auto* col = new QWidget(page);
    col->setGeometry(0, 0, 265, WallLayout::kBaseHeight);
    fill(col, QColor(111, 111, 111));
    name = whiteLabel(col, 11, 8, 251, 71, 27);
    name->setTextFormat(Qt::RichText);
    name->setWordWrap(true);
    // showShortName sets the short name's font and geometry again for each new name.
    shortName = whiteLabel(col, 8, 101, 108, 119, 107);
    return col;
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layout_.centreBaseArea();
    // The bar is created only in buildPages, which runs after the constructor's resize, hence the
    // check.
    if (statusBar_)
        statusBar_->setGeometry(0, height() - StatusBar::kHeight, width(), StatusBar::kHeight);
    // The window may reach full screen only after start-up (a window manager
    // answers later): the caption follows where the base area ended up.
    if (started_)
        topCaption_->setVisible(baseArea_->y() > 50);
}

void MainWindow::onBoardStarted()
{
    // started may arrive more than once; only the first lays the window out and creates the
    // renderer.
    if (started_)
        return;
    started_ = true;

    layout_.fitToScreen(this, baseArea_, options_.screen);
    pages_->setCurrentIndex(static_cast<int>(Page::Wall));
    topCaption_->setVisible(baseArea_->y() > 50);
    if (statusBar_)
        statusBar_->setGeometry(0, height() - StatusBar::kHeight, width(), StatusBar::kHeight);

    artwork_ = Artwork::load();
    renderer_ = std::make_unique<Renderer>(artwork_);
    int panels;
    {
        // The panel count is read under the records lock, and leaving the block releases the lock
        // before the panels are arranged.
        RecordsLock lk = board_.lock();
        panels = board_.state(lk).live.panelCount;
    }
    WallLayout::arrangePanels(panelWidgets(), panels);

    // The window refreshes either way: a port that failed at the start is
    // retried and may come back.
    if (board_.portSettings().usesConcentrator() && concentratorWindow_)
        concentratorWindow_->startRefreshing();
    raise();
    activateWindow();
    // The moment the board started, shown on the events page.
    startLabel_->setText(formatDateTime(currentTime()));
    startLabel_->adjustSize();
    // Read from the configuration at start, so a change to this setting takes effect at the next
    // start; the 1/2 button still switches in between.
    eventGrid_->setLargeLayout(board_.configAtStart().largeEventLayout);
}

void MainWindow::showPortError(const QString& message)
{
    // An errorBox given in the options replaces the modal critical box.
    if (options_.errorBox)
        options_.errorBox(message);
    else
        QMessageBox::critical(this, QString(), message, QMessageBox::Ok);
}

Page MainWindow::activePage() const { return static_cast<Page>(pages_->currentIndex()); }

void MainWindow::showPage(Page page)
{
    const int i = static_cast<int>(page);
    // An index outside the stack's pages is ignored.
    if (i >= 0 && i < pages_->count())
        pages_->setCurrentIndex(i);
}

void MainWindow::redraw()
{
    BoardTick t;
    t.state = board_.snapshot();
    t.now = currentTime();
    // The current blink phase is kept, so a redraw between ticks does not make blinking parts
    // flip.
    t.blinkOn = blinkOn_;
    showTick(t);
}

void MainWindow::showTick(const BoardTick& tick)
{
    // Ticks before start, or without a state copy, draw nothing; the renderer exists only after
    // start.
    if (!started_ || !tick.state)
        return;
    blinkOn_ = tick.blinkOn;
    // The board copied the records under the lock; draw and fill the widgets from the copy.
    const std::shared_ptr<const BoardState>& snap = tick.state;
    const LiveState& live = snap->live;
    // st is 0 when no valid station is selected; the detail and events pages then show empty
    // names.
    const int st = isStation(live.selectedStation) ? live.selectedStation : 0;
    // Under button navigation the live state may ask for a page; it is switched to only when
    // another page is in view.
    if (const std::optional<Page> requested = ButtonNavigation::pageToShow(live);
        requested && activePage() != *requested)
        showPage(*requested);

    StatusBar::Content bar;
    bar.link = board_.linkText();
    bar.simulator = !board_.portSettings().usesConcentrator();
    bar.buttonNavigation = live.buttonNavigation;
    bar.returnSeconds = snap->config.returnSeconds;
    bar.returnSecondsLeft = live.returnSecondsLeft;
    bar.shift = board_.shifts().shiftAt(currentTime());
    bar.now = tick.now;
    bar.plant = board_.statusNotes();
    statusBar_->refresh(bar);

    RenderContext ctx;
    ctx.now = tick.now;
    ctx.blinkOn = tick.blinkOn;
    ctx.showTables = showTables_;
    ctx.showOee = showOee_;
    // Read after the possible page change above, so a requested page is drawn in this same tick.
    const Page page = activePage();
    showWallNotice(Renderer::wallNotice(*snap));
    if (page == Page::Wall && renderer_) {
        // Only the panels the layout shows; the others are never seen.
        for (int s = 1; s <= kStations && s <= live.panelCount; ++s)
            panels_[static_cast<size_t>(s)]->showState(*renderer_, *snap, ctx);
    } else if (page == Page::Detail) {
        showStationName(detailName_, st ? snap->station(st).name.get() : QString());
        showShortName(detailShortName_, st ? snap->station(st).shortName.get() : QString());
        // A resetInput of 0 means none is configured, and the OEE button hides.
        oeeButton_->setVisible(st && snap->station(st).resetInput != 0);
        // The detail picture is rendered at the view's own size on every tick while this page
        // shows.
        if (st && renderer_)
            detailView_->setPixmap(QPixmap::fromImage(renderer_->drawDetailPage(*snap, st, ctx, detailView_->size())));
        showStationPicture(st);
    } else if (page == Page::Events) {
        showStationName(eventsName_, st ? snap->station(st).name.get() : QString());
        showShortName(eventsShortName_, st ? snap->station(st).shortName.get() : QString());
        if (st) {
            // Copies entries 1..60 of the station's event list: the grid's index 0 holds the
            // list's entry 1, so entry 0 is never shown.
            std::array<EventEntry, EventGrid::kShown> events{};
            for (int n = 0; n < EventGrid::kShown; ++n)
                events[static_cast<size_t>(n)] = snap->countersOf(st).events[n + 1];
            eventGrid_->showEvents(events, snap->station(st));
        }
    }

    // The caption shows only when the base area left room above it, and it puts the current time
    // before the configured text.
    if (topCaption_->isVisible()) {
        topCaption_->setText(formatTime(ctx.now) + QStringLiteral("  ") + snap->config.topCaption.get());
        topCaption_->adjustSize();
    }
}

void MainWindow::showWallNotice(const WallNotice& notice)
{
    // Drawn again only when it changes; nothing at all while all is well.
    if (notice == shownNotice_)
        return;
    shownNotice_ = notice;
    // An empty notice hides the label; any other notice is drawn as an image at the rectangle the
    // renderer gives and raised above the panels.
    if (notice.empty()) {
        wallNotice_->hide();
        return;
    }
    wallNotice_->setGeometry(Renderer::wallNoticeRect(notice));
    wallNotice_->setPixmap(QPixmap::fromImage(Renderer::drawWallNotice(notice)));
    wallNotice_->raise();
    wallNotice_->show();
}

void MainWindow::showStationPicture(int station)
{
    // Loaded once per station shown, not on every tick.
    if (station == pictureStation_)
        return;
    pictureStation_ = station;
    const QImage& picture = artwork_.stationPicture(station);
    // A null picture clears the label, so no earlier station's picture stays.
    if (picture.isNull())
        stationPicture_->clear();
    else
        stationPicture_->setPixmap(QPixmap::fromImage(picture));
}

void MainWindow::openStation(int station)
{
    StationMode mode = StationMode::Machine;
    // The board may refuse the station, and then neither the page nor the drawing changes; it also
    // reports the station's mode.
    if (!board_.selectStation(station, &mode))
        return;
    // Stations not in machine mode open straight on their events page; machine stations open on
    // the detail page.
    showPage(mode != StationMode::Machine ? Page::Events : Page::Detail);
    redraw();
}

void MainWindow::showInputWindow()
{
    // The port settings decide which window opens: the concentrator window when a concentrator is
    // used, otherwise the simulator window.
    QWidget* w =
        board_.portSettings().usesConcentrator() ? static_cast<QWidget*>(concentratorWindow_) : simulatorWindow_;
    if (w) {
        w->show();
        w->raise();
    }
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    // Keys for two of the status bar's commands.
    switch (e->key()) {
    // clang-format off
    case Qt::Key_F3:
        runStatusCommand(StatusBar::InputWindow);
        return;
    case Qt::Key_F6:
        runStatusCommand(StatusBar::Config);
        return;
    default:
        QWidget::keyPressEvent(e);
        // clang-format on
    }
}

void MainWindow::closeBoard() { close(); }

void MainWindow::openConfiguration()
{
    // Only once the configuration is loaded, or a save from the windows would
    // replace the file with defaults.
    if (!started_ || !board_.countersLoaded())
        return;
    // The overview runs modally; exec() keeps the event loop running, so ticks still reach the
    // window meanwhile.
    ConfigOverview(board_, {}, this).exec();
}

void MainWindow::runStatusCommand(int panel)
{
    switch (panel) {
    // clang-format off
    case StatusBar::InputWindow:
        showInputWindow();
        break;
    case StatusBar::Navigation:
        // The board toggles navigation; the window shows the result at the next tick or change.
        board_.toggleButtonNavigation();
        break;
    // clang-format on
    case StatusBar::Config:
        // An openConfiguration given in the options replaces the built-in overview.
        if (options_.openConfiguration)
            options_.openConfiguration();
        else
            openConfiguration();
        break;
    case StatusBar::Minimise: showMinimized(); break;
    case StatusBar::Windowed:
        // A normal window with a frame, resizable, for service work.
        setWindowFlags(Qt::Window);
        // Changing the window flags hides the window, so it has to be shown again.
        showNormal();
        break;
    case StatusBar::Close: closeBoard(); break;
    default: break;
    }
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Close may be requested more than once; only the first stops the board and emits closed.
    if (!closedOnce_) {
        closedOnce_ = true;
        board_.stop();
        emit closed();
    }
    // The close is always accepted; nothing here keeps the window open.
    e->accept();
}

} // namespace andon
