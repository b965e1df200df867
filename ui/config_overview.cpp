/*
 * Runs the station configuration dialog: twelve tiles in a 4×3 grid, each showing one station as
 * rich text, with a button that opens the station editor, plus the global settings, a restart
 * reminder and a sign for the state of the configuration file. Every read of the board takes its
 * lock, copies what it needs and releases it before any widget or modal dialog is touched. Edits
 * are applied through applyAndSave, which hands a change function to the board, refreshes the
 * storage sign and reports a failed save. Stored names and descriptions pass through
 * textStylingOnly, which keeps only text-styling tags, before a rich-text label shows them.
 */
#include "ui/config_overview.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "support/app_folder.h"
#include "board/board.h"
#include "ui/global_settings_dialog.h"
#include "records/record_files.h"
#include "ui/station_editor.h"

namespace andon {

namespace {

constexpr int kTileWidth = 252;
constexpr int kTileHeight = 137;
// Tile s sits in column (s-1) % 4 and row (s-1) / 4: station 6 lands at (279, 159).
constexpr int kTileX[4] = {16, 279, 542, 805};
constexpr int kTileY[3] = {16, 159, 302};

// Inactive stations get a darker tile, active ones a light one.
const QColor kInactiveTile(128, 128, 128);
const QColor kActiveTile(216, 216, 216);

// Tags that only style text. Anything else a stored text may hold (images,
// tables with backgrounds, style sheets, links) could make the label reach
// for a resource, locally or across the network, and is dropped.
bool isTextStylingTag(const QString& tag)
{
    static const QStringList kTags = {QStringLiteral("b"),   QStringLiteral("i"),     QStringLiteral("u"),
                                      QStringLiteral("s"),   QStringLiteral("em"),    QStringLiteral("strong"),
                                      QStringLiteral("big"), QStringLiteral("small"), QStringLiteral("sub"),
                                      QStringLiteral("sup"), QStringLiteral("br"),    QStringLiteral("font")};
    return kTags.contains(tag);
}

// The attributes kept on <font>, with values that can only name a colour,
// a size or a typeface.
QString fontAttributes(const QString& attributes)
{
    // Matches name=value with a double-quoted, single-quoted or bare value; at most one of
    // captures 2 to 4 is non-empty, so joining them gives the value.
    static const QRegularExpression kAttribute(
        QStringLiteral(R"re(([A-Za-z-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"));
    // An optional # and 1 to 20 letters or digits, as in a colour name or hex code; spaces, quotes
    // and other punctuation never pass.
    static const QRegularExpression kColour(QStringLiteral(R"(^#?[A-Za-z0-9]{1,20}$)"));
    // One digit with an optional sign, such as 3 or +2.
    static const QRegularExpression kSize(QStringLiteral(R"(^[+-]?[0-9]$)"));
    static const QRegularExpression kFace(QStringLiteral(R"(^[A-Za-z0-9 ,-]{1,40}$)"));
    QString out;
    auto it = kAttribute.globalMatch(attributes);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Names are lowercased and kept values are re-quoted with double quotes. Example:
        // COLOR='red' onclick="x" size=12 yields color="red"; onclick is not listed, and 12 has
        // two digits.
        const QString name = m.captured(1).toLower();
        const QString value = m.captured(2) + m.captured(3) + m.captured(4);
        const bool ok = (name == QLatin1String("color") && kColour.match(value).hasMatch()) ||
                        (name == QLatin1String("size") && kSize.match(value).hasMatch()) ||
                        (name == QLatin1String("face") && kFace.match(value).hasMatch());
        if (ok)
            out += QStringLiteral(" %1=\"%2\"").arg(name, value);
    }
    return out;
}

} // namespace

// Walks the markup one character at a time. At each "<" it tries a tag anchored there. A listed
// tag is rebuilt from its lowercased name alone (font keeps its checked attributes); any other tag
// is dropped, but the text between tags stays. Stray "<" and ">" become entities. Example: "<B
// onclick=x>A</b><img src=y>" becomes "<b>A</b>".
QString textStylingOnly(const QString& markup)
{
    // [^<>]* keeps a tag from spanning another "<": in "<b <i>" the first "<" matches nothing and
    // is escaped, while "<i>" still matches.
    static const QRegularExpression kTag(QStringLiteral(R"(<\s*(/?)\s*([A-Za-z][A-Za-z0-9]*)([^<>]*)>)"));
    QString out;
    out.reserve(markup.size());
    qsizetype i = 0;
    while (i < markup.size()) {
        const QChar c = markup.at(i);
        if (c == u'<') {
            const QRegularExpressionMatch m =
                kTag.match(markup, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                const QString tag = m.captured(2).toLower();
                if (isTextStylingTag(tag)) {
                    const bool closing = !m.captured(1).isEmpty();
                    out += QLatin1Char('<') + (closing ? QStringLiteral("/") : QString()) + tag;
                    if (!closing && tag == QLatin1String("font"))
                        out += fontAttributes(m.captured(3));
                    out += QLatin1Char('>');
                }
                // Skips the whole tag whether it was kept or dropped.
                i += m.capturedLength();
                continue;
            }
            out += QStringLiteral("&lt;"); // a "<" that opens no tag is text
        } else if (c == u'>') {
            out += QStringLiteral("&gt;");
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// An inactive station shows only "nie aktywny". Otherwise the tile shows the bold name, the larger
// short name, the description, a mode line for Machine and EventsOnly stations, and the input
// summary in small type. Stored texts go through textStylingOnly; the summary is escaped as plain
// text.
QString tileText(const StationConfig& c)
{
    if (!c.active)
        return QStringLiteral("nie aktywny");
    QString t = QStringLiteral("<b>") + textStylingOnly(c.name.get()) + QStringLiteral("</b>");
    t += QStringLiteral("<span style=\"font-size:20px\">&nbsp;&nbsp;") + textStylingOnly(c.shortName.get()) +
         QStringLiteral("</span>");
    t += QStringLiteral("<br>") + textStylingOnly(c.description.get()) + QStringLiteral("<br><br>");
    if (c.mode == StationMode::Machine)
        t += QStringLiteral("<i>Licznik cykli i czasu pracy</i><br>");
    else if (c.mode == StationMode::EventsOnly)
        t += QStringLiteral("<i>Tylko rejestracja zdarzeń</i><br>");
    // pre-wrap keeps the double spaces between the parts of the summary.
    t += QStringLiteral("<span style=\"font-size:9px; white-space:pre-wrap\">") + inputSummary(c).toHtmlEscaped() +
         QStringLiteral("</span>");
    return t;
}

// The tiles and widgets are made once here; refreshTiles and refreshStorageSign fill them now and
// after every edit.
ConfigOverview::ConfigOverview(Board& board, ConfigOverviewOptions options, QWidget* parent)
    : QDialog(parent), board_(board), options_(std::move(options))
{
    setWindowTitle(QStringLiteral("Konfiguracja stanowisk"));
    setFixedSize(kWidth, kHeight);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);

    // Stations count from 1, so index 0 of the tile arrays stays empty.
    for (int s = 1; s <= kStations; ++s) {
        auto* tile = new QFrame(this);
        tile->setFrameStyle(QFrame::Panel | QFrame::Raised);
        tile->setGeometry(kTileX[(s - 1) % 4], kTileY[(s - 1) / 4], kTileWidth, kTileHeight);
        tile->setAutoFillBackground(true);
        auto* label = new QLabel(tile);
        label->setGeometry(16, 16, 229, 86);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The label takes no clicks or selection and opens no links.
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setOpenExternalLinks(false);
        auto* change = new QPushButton(QStringLiteral("zmień"), tile);
        change->setGeometry(160, 104, 75, 25);
        // s is captured by value, so each button edits its own station.
        connect(change, &QPushButton::clicked, this, [this, s] { editStation(s); });
        tiles_[static_cast<size_t>(s)] = tile;
        tileLabels_[static_cast<size_t>(s)] = label;
        changeButtons_[static_cast<size_t>(s)] = change;
    }

    panelCount_ = new QLabel(this);
    // Only placed here; its size follows the text through adjustSize in refreshTiles.
    panelCount_->move(16, 456);

    reminder_ = new QLabel(this);
    QFont rf = font();
    rf.setPixelSize(13);
    reminder_->setFont(rf);
    QPalette rp = reminder_->palette();
    rp.setColor(QPalette::WindowText, QColor(128, 0, 128));
    reminder_->setPalette(rp);
    reminder_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // Bottom alignment lets a longer list of restart needs grow upward from the buttons.
    reminder_->setGeometry(150, 444, 640, 82);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(16, 497, 75, 25);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    globalSettings_ = new QPushButton(QStringLiteral("Ustawienia globalne"), this);
    globalSettings_->setGeometry(805, 480, 252, 42);
    QFont gf = font();
    gf.setPixelSize(14);
    globalSettings_->setFont(gf);
    connect(globalSettings_, &QPushButton::clicked, this, &ConfigOverview::editGlobalSettings);

    createStorageSign();
    refreshTiles();
}

// Rebuilds every tile's colour, text and tooltip, then the panel count and the restart reminder.
void ConfigOverview::refreshTiles()
{
    // Copies of what the tiles show, so no lock is held while they are drawn.
    std::array<QString, kStations + 1> texts;
    std::array<bool, kStations + 1> active{};
    int panels;
    {
        RecordsLock lk = board_.lock();
        const BoardState& st = board_.state(lk);
        for (int s = 1; s <= kStations; ++s) {
            texts[static_cast<size_t>(s)] = tileText(st.station(s));
            active[static_cast<size_t>(s)] = st.station(s).active;
        }
        // The panel count the current configuration asks for, not the one the running wall uses.
        panels = panelCount(st.config);
    }
    for (int s = 1; s <= kStations; ++s) {
        QFrame* tile = tiles_[static_cast<size_t>(s)];
        QPalette p = tile->palette();
        p.setColor(QPalette::Window, active[static_cast<size_t>(s)] ? kActiveTile : kInactiveTile);
        tile->setPalette(p);
        QLabel* label = tileLabels_[static_cast<size_t>(s)];
        label->setText(texts[static_cast<size_t>(s)]);
        // A long description pushes the last lines out of the tile; the
        // tooltip shows the whole text.
        label->setToolTip(active[static_cast<size_t>(s)] ? texts[static_cast<size_t>(s)] : QString());
    }
    // What the wall will show after a restart; the running wall keeps the
    // arrangement it started with.
    panelCount_->setText(QStringLiteral("widocznych paneli %1").arg(panels));
    panelCount_->adjustSize();
    refreshReminder();
}

namespace {
// Any scheme other than 1 names the 6-14-22 shifts.
QString shiftSchemeName(int scheme) { return scheme == 1 ? QStringLiteral("7-15-23") : QStringLiteral("6-14-22"); }
QString yesNo(bool on) { return on ? QStringLiteral("tak") : QStringLiteral("nie"); }
} // namespace

// Lists, as readable lines, each setting that takes effect only after a restart. Panel count is
// compared with the running wall, start-screen and shift settings with the configuration at start,
// and station status with the live state. Example: a wall started with 3 panels whose
// configuration now gives 4 yields "teraz 3, po restarcie 4". Both start-screen settings share one
// line. An empty list means nothing waits for a restart.
QStringList restartNeeds(const BoardConfig& atStart, const BoardState& now)
{
    QStringList needs;
    const BoardConfig& c = now.config;
    // The wall keeps the panels it was arranged with.
    if (panelCount(c) != now.live.panelCount)
        needs << QStringLiteral("liczba paneli na ścianie: teraz %1, po restarcie %2")
                     .arg(now.live.panelCount)
                     .arg(panelCount(c));
    QStringList display;
    if (c.startWithButtonNavigation != atStart.startWithButtonNavigation)
        display << QStringLiteral("sterowanie wejściami – %1").arg(yesNo(c.startWithButtonNavigation));
    if (c.largeEventLayout != atStart.largeEventLayout)
        display << QStringLiteral("duży widok rejestru zdarzeń – %1").arg(yesNo(c.largeEventLayout));
    if (!display.isEmpty())
        needs << QStringLiteral("ekran po uruchomieniu: ") + display.join(QStringLiteral(", "));
    if (c.shiftScheme != atStart.shiftScheme)
        needs << QStringLiteral("zmiany robocze: teraz %1, po restarcie %2")
                     .arg(shiftSchemeName(atStart.shiftScheme), shiftSchemeName(c.shiftScheme));
    // A station without status inputs is set to work once, at start; one
    // switched to that mode since keeps the status it had. (The other way
    // round its inputs take over at once.)
    QStringList waiting;
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& st = now.station(s);
        // Only active stations in AlwaysWork whose live status is not yet Work are listed.
        if (st.active && st.statusMode == StatusMode::AlwaysWork && now.liveOf(s).status != StationStatus::Work)
            waiting << QString::number(s);
    }
    if (!waiting.isEmpty())
        needs << QStringLiteral("status „Praca” stanowisk bez wejść statusu (nr %1): teraz inny, po restarcie „Praca”")
                     .arg(waiting.join(QStringLiteral(", ")));
    return needs;
}

// Computes the list under the lock, then sets the text outside it, each line led by a dash.
void ConfigOverview::refreshReminder()
{
    QStringList needs;
    {
        RecordsLock lk = board_.lock();
        needs = restartNeeds(board_.configAtStart(), board_.state(lk));
    }
    if (needs.isEmpty()) {
        reminder_->setText(QStringLiteral("Zmiany działają od razu, restart nie jest potrzebny."));
    } else {
        for (QString& line : needs)
            line.prepend(QStringLiteral("– "));
        reminder_->setText(QStringLiteral("Zrestartuj program, aby zadziałały:\n") + needs.join(QLatin1Char('\n')));
    }
}

// Out-of-range station numbers are ignored. The station and all others are copied under the lock,
// which is released before the modal editor runs. On accept only this station's entry is replaced.
// The tiles are refreshed on cancel too.
void ConfigOverview::editStation(int station)
{
    if (!isStation(station))
        return;
    // The editor also sees the other stations: to copy from, and for the
    // inputs they use.
    StationConfig current;
    StationEditorOptions options;
    {
        RecordsLock lk = board_.lock();
        const BoardState& st = board_.state(lk);
        current = st.station(station);
        for (int s = 1; s <= kStations; ++s)
            options.stations[static_cast<size_t>(s)] = st.station(s);
    }
    // The input count follows the module count in the port settings.
    options.inputCount = inputCountOf(board_.portSettings().modules);
    StationEditor editor(station, current, std::move(options), this);
    if (editor.exec() == QDialog::Accepted) {
        const StationConfig edited = editor.station();
        applyAndSave([&edited, station](BoardConfig& c) { c.stations[static_cast<size_t>(station)] = edited; });
    }
    refreshTiles();
}

// Only the reminder is refreshed after the dialog, not the tiles.
void ConfigOverview::editGlobalSettings()
{
    GlobalSettings current;
    {
        RecordsLock lk = board_.lock();
        current = globalSettingsOf(board_.state(lk).config);
    }
    GlobalSettingsDialog dialog(current, this);
    if (dialog.exec() == QDialog::Accepted) {
        const GlobalSettings edited = dialog.settings();
        applyAndSave([&edited](BoardConfig& c) { applyGlobalSettings(edited, c); });
    }
    refreshReminder();
}

// The storage sign is refreshed whether or not the save succeeded, so it is current before any
// error box appears.
void ConfigOverview::applyAndSave(const std::function<void(BoardConfig&)>& change)
{
    QString reason;
    const bool saved = board_.applyConfiguration(change, &reason);
    refreshStorageSign();
    if (!saved)
        showSaveError(reason);
}

// The message names the file and its full native path; when options_.errorBox is set, it receives
// the message instead of a modal box.
void ConfigOverview::showSaveError(const QString& reason)
{
    const QString msg =
        QStringLiteral("Nie udało się zapisać konfiguracji do pliku %1\n(%2).\n\nPrzyczyna: %3\n\n"
                       "Zmiany obowiązują do zamknięcia programu; po ponownym uruchomieniu zostanie wczytana "
                       "konfiguracja zapisana wcześniej.")
            .arg(kConfigFile, QDir::toNativeSeparators(appFolder() + kConfigFile), reason);
    if (options_.errorBox)
        options_.errorBox(msg);
    else
        QMessageBox::critical(this, QStringLiteral("Błąd zapisu konfiguracji"), msg, QMessageBox::Ok);
}

// ---- whether vacfg.dat holds what is shown -----------------------------------------

void ConfigOverview::createStorageSign()
{
    // Below the third column of tiles, beside the global settings.
    storageSign_ = new QLabel(this);
    storageSign_->setGeometry(542, 446, 252, 48);
    storageSign_->setWordWrap(true);
    storageSign_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so file names in the sign show as written.
    storageSign_->setTextFormat(Qt::PlainText);
    storageSign_->setStyleSheet(
        QStringLiteral("QLabel { color: #a00000; background: #fff0c0; border: 1px solid #a00000; padding: 0px 3px; }"));
    saveAgain_ = new QPushButton(QStringLiteral("Zapisz ponownie"), this);
    saveAgain_->setGeometry(542, 497, 130, 25);
    connect(saveAgain_, &QPushButton::clicked, this, &ConfigOverview::saveAgain);
    refreshStorageSign();
}

// A failed save takes precedence over a file that differs from what is shown. Any load state other
// than Unreadable reads as a wrong size, and an empty copy path reports that no original was kept.
// With neither case, the sign is hidden. The save-again button shows only after a failed save.
void ConfigOverview::refreshStorageSign()
{
    const ConfigStorage& st = board_.configStorage();
    QString sign;
    if (st.saveFailed)
        sign = QStringLiteral("Plik %1 jest nieaktualny: zapis się nie powiódł. Zmiany obowiązują do zamknięcia "
                              "programu.")
                   .arg(kConfigFile);
    else if (st.fileOutOfDate())
        sign = QStringLiteral("Konfiguracja na ekranie nie jest tą z pliku %1 (%2). %3")
                   .arg(kConfigFile,
                        st.load.state == ConfigFileState::Unreadable ? QStringLiteral("plik nieczytelny")
                                                                     : QStringLiteral("zły rozmiar"),
                        st.load.copyPath.isEmpty()
                            ? QStringLiteral("Brak kopii oryginału.")
                            : QStringLiteral("Oryginał: %1").arg(QFileInfo(st.load.copyPath).fileName()));
    storageSign_->setText(sign);
    // The whole account: reasons, sizes, where the original went.
    storageSign_->setToolTip(board_.configStorageText(false));
    storageSign_->setVisible(!sign.isEmpty());
    saveAgain_->setVisible(st.saveFailed);
}

// Writes the current configuration unchanged, then updates the sign and reports a failure as
// applyAndSave does.
void ConfigOverview::saveAgain()
{
    QString reason;
    const bool saved = board_.saveConfiguration(&reason);
    refreshStorageSign();
    if (!saved)
        showSaveError(reason);
}

} // namespace andon
