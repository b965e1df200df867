/*
 * A modal dialog that edits one station's configuration record, working on a copy in config_.
 * build() lays out fixed-height sections. For each control it records a Binding: a show function
 * that puts a record field into the control and a store function that writes it back. The copied
 * flag says whether "Kopiuj ze stanowiska" carries the field over. showRecord() pushes a record
 * into every control, and edited() rebuilds a record from config_ plus every store. refresh() runs
 * on each change of a control: it enables what the chosen modes use and rewrites each input's hint
 * about missing, out-of-range or shared inputs, checked against the other stations in options_. OK
 * saves the settled record into config_. Cancel drops it without asking, while reject() asks first
 * when the record differs from the snapshot taken at construction.
 */
#include "ui/station_editor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/discard_question.h"
#include "ui/input_picker.h"
#include "records/record_files.h"
#include "ui/number_field.h"

namespace andon {

namespace {

// Every single-line control is this tall; caption() and check() centre their text in it.
constexpr int kRowHeight = 22;
// Horizontal space left by rightOf() between a control and the next one.
constexpr int kGap = 6;

// Section heights. Every section is always there; what the chosen modes
// ignore is disabled.
constexpr int kHeaderHeight = 126;
constexpr int kInputsHeight = 105;
constexpr int kCountersHeight = 500;
constexpr int kEventsHeight = 112;
constexpr int kButtonBarHeight = 36;

// Each list's items are in the order of the enum it is bound to: bindList stores the item index
// cast to the enum, so item i is value i.
const char* const kModeItems[] = {"MASZYNA ", "TYLKO REJESTRACJA ZDARZEŃ"};
const char* const kTimeModeItems[] = {"Czas naliczany jak wejście załączone", "Po impulsie doliczany czas TT"};
const char* const kRateBaseItems[] = {"3 minuty", "6 minut", "30 minut", "Pomiń wydajność"};
const char* const kStatusItems[] = {
    "Zawsze praca ( status wyłączony )",
    "Starowanie wejściem A:  Postój / Praca",
    "Starowanie wejściem A:  Praca / Awaria",
    "Starowanie wejściami A i B: Postój / Praca / Awaria / (przezbrajanie)",
};
const char* const kAndonItems[] = {
    "Wezwanie pomocy wyłączone",
    "Wezwanie pomocy wejściem A",
    "Wezwanie pomocye wejściami A i B: ( pomoc / pomoc techniczna )",
};
const char* const kPanelColourItems[] = {"Panel zawsze jasny", "Jasny / Zielony", "Jasny / Czerwony"};

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The input fields, in the order the editor keeps their controls, with the
// words a hint uses for each.
enum InputIndex { PageButton, Cycle, Reset, Reject, StatusA, StatusB, AndonA, AndonB, kInputFieldCount };
// name is the object name of the input field and the key for inputIndex(); field points to the
// record member the field edits.
struct InputFieldInfo {
    const char* name;
    const char* role;
    uint16_t StationConfig::*field;
};
// Rows follow InputIndex, since the same index picks both the row here and the controls in
// inputControls_.
const InputFieldInfo kInputFieldInfo[kInputFieldCount] = {
    {"pageButtonInput", "wejście sterujące wyświetlaniem", &StationConfig::pageButtonInput},
    {"cycleInput", "wejście główne", &StationConfig::cycleInput},
    {"resetInput", "wejście kasujące", &StationConfig::resetInput},
    {"rejectInput", "wejście braków", &StationConfig::rejectInput},
    {"statusInputA", "wejście A statusu", &StationConfig::statusInputA},
    {"statusInputB", "wejście B statusu", &StationConfig::statusInputB},
    {"andonInputA", "wejście A wezwania pomocy", &StationConfig::andonInputA},
    {"andonInputB", "wejście B wezwania pomocy", &StationConfig::andonInputB},
};

// Linear search by object name; a name not in the table gives -1.
int inputIndex(const char* name)
{
    for (int i = 0; i < kInputFieldCount; ++i)
        if (qstrcmp(kInputFieldInfo[i].name, name) == 0)
            return i;
    return -1;
}

// Whether the station's modes read the input of field `i`. An event-only
// station has no counters, status or help calls to feed.
bool usesInput(const StationConfig& c, int i)
{
    // The page-button and main inputs are always read. The rest count only for a machine station,
    // and the status and help inputs only when the chosen mode uses A, or A and B.
    const bool machine = c.mode == StationMode::Machine;
    const bool statusA = c.statusMode == StatusMode::WorkInput || c.statusMode == StatusMode::FailureInput ||
                         c.statusMode == StatusMode::TwoInputs;
    const bool andonA = c.andonMode == AndonMode::OneInput || c.andonMode == AndonMode::TwoInputs;
    switch (i) {
    case PageButton:
    case Cycle: return true;
    case Reset:
    case Reject: return machine;
    case StatusA: return machine && statusA;
    case StatusB: return machine && c.statusMode == StatusMode::TwoInputs;
    case AndonA: return machine && andonA;
    case AndonB: return machine && c.andonMode == AndonMode::TwoInputs;
    default: return false;
    }
}

// "stanowisko 3 (PK3)"
QString stationLabel(int s, const StationConfig& c)
{
    // A blank short name gives only the number: "stanowisko 3".
    const QString shortName = c.shortName.get().trimmed();
    return shortName.isEmpty() ? QStringLiteral("stanowisko %1").arg(s)
                               : QStringLiteral("stanowisko %1 (%2)").arg(QString::number(s), shortName);
}

// The x where the next control starts: a widget at x 60 and 170 wide gives 236.
int rightOf(const QWidget* w) { return w->x() + w->width() + kGap; }

// A caption standing left of a control whose top is at y: as wide as its text.
QLabel* caption(QWidget* parent, const char* utf8, int x, int y)
{
    auto* l = new QLabel(text(utf8), parent);
    l->adjustSize();
    // Centres the caption on the row: a 16-pixel-high label moves down (22 − 16) / 2 = 3.
    l->move(x, y + (kRowHeight - l->height()) / 2);
    return l;
}

QFrame* section(QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return f;
}

QGroupBox* group(QWidget* parent, const char* utf8, int x, int y, int w, int h)
{
    auto* g = new QGroupBox(text(utf8), parent);
    g->setGeometry(x, y, w, h);
    return g;
}

// N is taken from the array, so every item of the table is added, in order.
template <std::size_t N>
QComboBox* list(QWidget* parent, const char* name, const char* const (&items)[N], int x, int y, int w)
{
    auto* c = new QComboBox(parent);
    // refresh() finds controls by this object name, so it must match the names used there.
    c->setObjectName(QLatin1String(name));
    for (const char* item : items)
        c->addItem(text(item));
    c->setGeometry(x, y, w, kRowHeight);
    return c;
}

QCheckBox* check(QWidget* parent, const char* name, const char* utf8, int x, int y)
{
    auto* c = new QCheckBox(text(utf8), parent);
    c->setObjectName(QLatin1String(name));
    c->adjustSize();
    c->move(x, y + (kRowHeight - c->height()) / 2);
    return c;
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int w)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(x, y, w, kRowHeight);
    return e;
}

} // namespace

// 1 to 4 modules give 16 inputs each (3 modules give 48); any other count gives kInputs.
int inputCountOf(int modules) { return modules >= 1 && modules <= 4 ? 16 * modules : kInputs; }

StationEditor::StationEditor(int station, const StationConfig& config, StationEditorOptions options, QWidget* parent)
    : QDialog(parent), number_(station), config_(config), options_(std::move(options))
{
    setWindowTitle(QStringLiteral("Konfiguracja stanowiska nr %1").arg(station));
    setFixedSize(kWidth, kHeight);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(pal);

    // build() must come first: it creates the bindings that showRecord() walks.
    build();
    // true shows every field, the names and the active box too, not only the copied ones.
    showRecord(config_, true);
    // What "unsaved" is measured against: the record as the controls hold it
    // (a stored value out of a control's range already shows its bound).
    shown_ = edited(true);
}

// An input-number field 0..kInputs with its "K" picker button and a red hint label. A negative
// hintX or hintY puts the hint right of the button on the same row. Its controls are stored under
// its InputIndex, which refresh(), refreshHints() and pickInput() read.
NumberField* StationEditor::inputField(QWidget* parent, const char* name, uint16_t StationConfig::*field, int x, int y,
                                       int hintWidth, int hintX, int hintY)
{
    auto* n = new NumberField(0, kInputs, parent);
    n->setObjectName(QLatin1String(name));
    n->setGeometry(x, y, 52, kRowHeight);
    markLightYellow(n);
    auto* k = new QPushButton(QStringLiteral("K"), parent);
    k->setObjectName(QLatin1String(name) + QStringLiteral("Pick"));
    // Two pixels less than rightOf() so the button sits nearly against the field.
    k->setGeometry(rightOf(n) - 2, y, 24, kRowHeight);
    const int index = inputIndex(name);
    connect(k, &QPushButton::clicked, this, [this, index] { pickInput(index); });
    // Every value change re-runs refresh(), so the hints follow each keystroke or pick.
    connect(n, &QSpinBox::valueChanged, this, &StationEditor::refresh);

    auto* hint = new QLabel(parent);
    hint->setObjectName(QLatin1String(name) + QStringLiteral("Hint"));
    QFont hf = font();
    hf.setPixelSize(11);
    hint->setFont(hf);
    QPalette hp = hint->palette();
    hp.setColor(QPalette::WindowText, QColor(176, 0, 0));
    hint->setPalette(hp);
    hint->setGeometry(hintX >= 0 ? hintX : rightOf(k), hintY >= 0 ? hintY : y, hintWidth, kRowHeight);
    // quietNote stays null here; buildCounters() sets it afterwards for the reset and reject
    // fields.
    inputControls_[static_cast<size_t>(index)] = {n, k, hint, {}, nullptr};

    // Show relies on setValue(), which clamps a stored number out of range to the bound. Store
    // reads the settled value only when asked, so refresh() never rewrites text while it is being
    // typed.
    bindings_.push_back({[n, field](const StationConfig& c) { n->setValue(c.*field); },
                         [n, field](StationConfig& c, bool settle) {
                             c.*field = static_cast<uint16_t>(settle ? n->settledValue() : n->value());
                         }});
    return n;
}

NumberField* StationEditor::secondsField(QWidget* parent, const char* name, int32_t StationConfig::*field, int x, int y)
{
    // Also used for partsPerCycle, which shares the 0..999 range and int32_t field type.
    auto* n = new NumberField(0, 999, parent);
    n->setObjectName(QLatin1String(name));
    n->setGeometry(x, y, 58, kRowHeight);
    bindings_.push_back(
        {[n, field](const StationConfig& c) { n->setValue(c.*field); },
         [n, field](StationConfig& c, bool settle) { c.*field = settle ? n->settledValue() : n->value(); }});
    return n;
}

namespace {
// Binds controls whose record fields differ only in type.
template <class Bindings>
void bindCheck(Bindings& bindings, QCheckBox* box, bool StationConfig::*field, bool copied = true)
{
    // A check box has nothing to settle, so store ignores the flag; copied defaults to true.
    bindings.push_back({[box, field](const StationConfig& c) { box->setChecked(c.*field); },
                        [box, field](StationConfig& c, bool) { c.*field = box->isChecked(); }, copied});
}

// The stored item index; an index the list does not have (a damaged file)
// shows no item and is written back as it was.
template <class Bindings, class Code>
void bindList(Bindings& bindings, QComboBox* box, Code StationConfig::*field)
{
    bindings.push_back({[box, field](const StationConfig& c) { box->setCurrentIndex(static_cast<int>(c.*field)); },
                        [box, field](StationConfig& c, bool) {
                            // When no item is shown, store leaves the field alone, and edited()
                            // keeps the value it copied from config_.
                            if (box->currentIndex() >= 0)
                                c.*field = static_cast<Code>(box->currentIndex());
                        }});
}

// Typing stops at `typingLimit` characters, at most the field's N bytes: code
// page 1250 keeps one byte per character, so what is typed is what is stored.
// A longer stored text (from another program) is still shown whole, so "OK"
// without a change writes it back unchanged.
template <class Bindings, std::size_t N>
void bindText(Bindings& bindings, QLineEdit* e, StoredString<N> StationConfig::*field, bool copied = true,
              int typingLimit = static_cast<int>(N))
{
    bindings.push_back({[e, field, typingLimit](const StationConfig& c) {
                            const QString s = (c.*field).get();
                            // QLineEdit cuts text longer than maxLength, so the limit is raised to
                            // the stored length before setText().
                            e->setMaxLength(std::max<int>(typingLimit, static_cast<int>(s.size())));
                            e->setText(s);
                            // Shows the start of a long text rather than its end.
                            e->setCursorPosition(0);
                        },
                        [e, field](StationConfig& c, bool) { (c.*field).set(e->text()); }, copied});
}
} // namespace

void StationEditor::build()
{
    // Sized before the build steps, because inputField() writes into it by index.
    inputControls_.resize(kInputFieldCount);
    header_ = section(this);
    inputs_ = section(this);
    counters_ = section(this);
    events_ = section(this);
    buttonBar_ = section(this);
    buildHeader();
    buildInputs();
    buildCounters();
    buildEvents();

    int y = 0;
    // Sections stack from the top: header at 0, inputs at 126, counters at 231 and events at 731,
    // ending at 843. The button bar is anchored to the bottom instead.
    for (auto [frame, height] : {std::pair{header_, kHeaderHeight}, std::pair{inputs_, kInputsHeight},
                                 std::pair{counters_, kCountersHeight}, std::pair{events_, kEventsHeight}}) {
        frame->setGeometry(0, y, kWidth, height);
        y += height;
    }

    buttonBar_->setGeometry(0, kHeight - kButtonBarHeight, kWidth, kButtonBarHeight);
    ok_ = new QPushButton(QStringLiteral("OK"), buttonBar_);
    // Two 75-pixel buttons in 85-pixel slots at the right edge: OK at kWidth − 170, Anuluj at
    // kWidth − 85.
    ok_->setGeometry(kWidth - 2 * 85, 6, 75, 25);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Anuluj"), buttonBar_);
    cancel_->setGeometry(kWidth - 85, 6, 75, 25);
    connect(ok_, &QPushButton::clicked, this, &StationEditor::confirm);
    // "Anuluj" is the user's own choice to drop the edits: no question.
    connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });

    // Whatever a chosen mode or box makes used or ignored is shown at once.
    for (QComboBox* c : findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, &StationEditor::refresh);
    for (QCheckBox* c : findChildren<QCheckBox*>())
        connect(c, &QCheckBox::toggled, this, &StationEditor::refresh);
}

void StationEditor::buildHeader()
{
    QWidget* p = header_;
    // Passed false for copied: copying from another station leaves this station's active state.
    auto* active = check(p, "active", "Nadzorca AKTYWNY", 12, 8);
    QFont bold = active->font();
    bold.setBold(true);
    active->setFont(bold);
    active->adjustSize();
    bindCheck(bindings_, active, &StationConfig::active, false);

    QLabel* modeCaption = caption(p, "Tryb pracy", 320, 8);
    mode_ = list(p, "mode", kModeItems, rightOf(modeCaption), 8, 260);
    bindList(bindings_, mode_, &StationConfig::mode);

    QLabel* l = caption(p, "Nazwa", 12, 38);
    auto* name = edit(p, "name", 60, 38, 170);
    // Name typing stops at 18 characters and short name at 3. Like the description, neither is
    // copied from another station.
    bindText(bindings_, name, &StationConfig::name, false, 18);
    l = caption(p, "Nazwa krótka (3 znaki)", rightOf(name) + 8, 38);
    auto* shortName = edit(p, "shortName", rightOf(l), 38, 44);
    bindText(bindings_, shortName, &StationConfig::shortName, false, 3);

    copy_ = new QPushButton(text("Kopiuj ze stanowiska"), p);
    copy_->setObjectName(QStringLiteral("copyFrom"));
    copy_->setGeometry(kWidth - 14 - 180, 37, 180, kRowHeight + 2);
    // Needs copy_ set first, because the menu is made its child and attached to it.
    buildCopyMenu();

    caption(p, "Opis", 12, 67);
    auto* description = edit(p, "description", 60, 67, kWidth - 60 - 14);
    bindText(bindings_, description, &StationConfig::description, false);

    l = caption(p, "Wejcie sterujące wyswietlaniem ", 12, 96);
    inputField(p, "pageButtonInput", &StationConfig::pageButtonInput, rightOf(l), 96, 420);
}

void StationEditor::buildCopyMenu()
{
    auto* menu = new QMenu(copy_);
    menu->setObjectName(QStringLiteral("copyFromMenu"));
    // One entry per other station, numbered 1..kStations; options_.stations is indexed the same
    // way.
    for (int s = 1; s <= kStations; ++s) {
        if (s == number_)
            continue;
        const StationConfig& c = options_.stations[static_cast<size_t>(s)];
        QString item = QStringLiteral("%1: ").arg(s);
        const QString name = c.name.get().trimmed();
        item += name.isEmpty() ? QStringLiteral("bez nazwy") : name;
        const QString shortName = c.shortName.get().trimmed();
        if (!shortName.isEmpty())
            item += QStringLiteral(" (%1)").arg(shortName);
        if (!c.active)
            item += QStringLiteral(" – nie aktywny");
        item.replace(QLatin1Char('&'), QStringLiteral("&&")); // no accelerators from stored names
        QAction* a = menu->addAction(item);
        // The station number travels with the action; the triggered lambda also holds it.
        a->setData(s);
        connect(a, &QAction::triggered, this, [this, s] { copyFrom(s); });
    }
    copy_->setMenu(menu);
}

void StationEditor::buildInputs()
{
    QWidget* p = inputs_;
    QLabel* l = caption(p, "Wejście glówne", 12, 8);
    inputField(p, "cycleInput", &StationConfig::cycleInput, rightOf(l), 8, 250);
    auto* inverted = check(p, "cycleInputInverted", "Zaneguj stan wejścia glównego", 460, 8);
    bindCheck(bindings_, inverted, &StationConfig::cycleInputInverted);

    QGroupBox* g = group(p, "Filtr", 8, 36, kWidth - 16, 62);
    // One "Filtr" row: caption, seconds field and "sec." laid left to right at x.
    auto delay = [this, g](const char* label, const char* name, int32_t StationConfig::*field, int x) {
        QLabel* c = caption(g, label, x, 26);
        NumberField* n = secondsField(g, name, field, rightOf(c), 26);
        caption(g, "sec.", rightOf(n), 26);
    };
    delay("opóźnienia załączenia", "onDelaySeconds", &StationConfig::onDelaySeconds, 12);
    delay("opóźnienia wyłączenia", "offDelaySeconds", &StationConfig::offDelaySeconds, 262);
    delay("blokady", "blockSeconds", &StationConfig::blockSeconds, 512);
}

void StationEditor::buildCounters()
{
    QWidget* p = counters_;
    const int w = kWidth - 16;

    QGroupBox* g = group(p, "Czas pracy,  mikro postoje", 8, 4, w, 80);
    QLabel* l = caption(g, "Sposób naliczania czasu", 12, 22);
    bindList(bindings_, list(g, "timeMode", kTimeModeItems, rightOf(l), 22, 300), &StationConfig::timeMode);
    l = caption(g, "Czas TT dla trybu doliczania", 12, 50);
    NumberField* n = secondsField(g, "taktSeconds", &StationConfig::taktSeconds, rightOf(l), 50);
    caption(g, "sec.", rightOf(n), 50);
    l = caption(g, "Czas mikro postojów", 390, 50);
    n = secondsField(g, "microStopSeconds", &StationConfig::microStopSeconds, rightOf(l), 50);
    caption(g, "sec.", rightOf(n), 50);

    g = group(p, "Licznik cykli", 8, 88, w, 80);
    auto* counts = check(g, "showCounters", "Licz cykle / produkt ", 12, 22);
    bindCheck(bindings_, counts, &StationConfig::showCounters);
    l = caption(g, "Przelicznik  na impuls (krotność)", 200, 22);
    n = secondsField(g, "partsPerCycle", &StationConfig::partsPerCycle, rightOf(l), 22);
    l = caption(g, "jednostka", rightOf(n) + 14, 22);
    auto* unit = edit(g, "unit", rightOf(l), 22, w - rightOf(l) - 12);
    bindText(bindings_, unit, &StationConfig::unit);
    l = caption(g, "Podstawa wyznaczenia wydajności", 12, 50);
    bindList(bindings_, list(g, "rateBase", kRateBaseItems, rightOf(l), 50, 160), &StationConfig::rateBase);
    // What performance and the targets are measured against; 0 leaves the
    // station without them. One decimal, as the OEE needs no finer step.
    l = caption(g, "Idealny czas cyklu [s]", 400, 50);
    // A float field, so it gets its own binding rather than secondsField().
    auto* ideal = new DecimalField(0.0, static_cast<double>(kMaxIdealCycleSeconds), 1, g);
    ideal->setObjectName(QStringLiteral("idealCycleSeconds"));
    ideal->setGeometry(rightOf(l), 50, 70, kRowHeight);
    ideal->setToolTip(text("najszybszy trwały cykl"));
    QLabel* hint = caption(g, "najszybszy trwały cykl", rightOf(ideal), 50);
    hint->setObjectName(QStringLiteral("idealCycleSecondsHint"));
    QPalette hp = hint->palette();
    hp.setColor(QPalette::WindowText, QColor(96, 96, 96));
    hint->setPalette(hp);
    bindings_.push_back({[ideal](const StationConfig& c) { ideal->setValue(c.idealCycleSeconds); },
                         [ideal](StationConfig& c, bool settle) {
                             const double v = settle ? ideal->settledValue() : ideal->value();
                             // The shown tenths, so a stored 12.5 comes back as the same float.
                             c.idealCycleSeconds = static_cast<float>(std::round(v * 10.0) / 10.0);
                         }});

    // The line under the reset and reject inputs says what 0 means, or, when
    // there is one, the input's hint.
    const int half = (w - 8) / 2;
    g = group(p, "Licznik kasowalne", 8, 172, half, 76);
    l = caption(g, "Wejście kasujące", 12, 22);
    // The hint goes under the field at (12, 48), the same place as the quiet note below;
    // refreshHints() shows one or the other.
    n = inputField(g, "resetInput", &StationConfig::resetInput, rightOf(l), 22, half - 24, 12, 48);
    auto* resetInverted = check(g, "resetInputInverted", "Zaneguj", rightOf(n) + 30, 22);
    bindCheck(bindings_, resetInverted, &StationConfig::resetInputInverted);
    inputControls_[Reset].quietNote = caption(g, "0 - to zestaw liczników wyłaczony", 12, 48);

    g = group(p, "Braki", 8 + half + 8, 172, half, 76);
    l = caption(g, "Wejście liczące braki", 12, 22);
    inputField(g, "rejectInput", &StationConfig::rejectInput, rightOf(l), 22, half - 24, 12, 48);
    inputControls_[Reject].quietNote = caption(g, "0 - liczenie braków wyłaczone", 12, 48);

    // Builds a mode group with its list and inputs A and B, and returns the list for bindList().
    // items is generic, so any of the item tables fits.
    auto modeGroup = [this, p, w](const char* title, int y, const char* listName, const auto& items, const char* inputA,
                                  uint16_t StationConfig::*fieldA, const char* inputB,
                                  uint16_t StationConfig::*fieldB) {
        QGroupBox* box = group(p, title, 8, y, w, 76);
        QComboBox* c = list(box, listName, items, 12, 20, 480);
        QLabel* a = caption(box, "Wejście A", 12, 48);
        inputField(box, inputA, fieldA, rightOf(a), 48, 196);
        QLabel* b = caption(box, "Wejście B", 360, 48);
        // B's hint starts right of its button with width 0 and is widened below.
        inputField(box, inputB, fieldB, rightOf(b), 48, 0);
        QLabel* hintB = inputControls_[static_cast<size_t>(inputIndex(inputB))].hint;
        // Widens B's hint to the group's right edge less a 12-pixel margin.
        hintB->resize(w - 12 - hintB->x(), hintB->height());
        return c;
    };
    bindList(bindings_,
             modeGroup("Status", 252, "statusMode", kStatusItems, "statusInputA", &StationConfig::statusInputA,
                       "statusInputB", &StationConfig::statusInputB),
             &StationConfig::statusMode);
    bindList(bindings_,
             modeGroup("Andon", 332, "andonMode", kAndonItems, "andonInputA", &StationConfig::andonInputA,
                       "andonInputB", &StationConfig::andonInputB),
             &StationConfig::andonMode);

    g = group(p, "Komunikaty", 8, 412, w, 80);
    auto* resume = check(g, "resumeMessage", "Komunikat o wznowieniu", 12, 22);
    bindCheck(bindings_, resume, &StationConfig::resumeMessage);
    l = caption(g, "Czas wznowienia", rightOf(resume) + 30, 22);
    n = secondsField(g, "resumeSeconds", &StationConfig::resumeSeconds, rightOf(l), 22);
    caption(g, "sec.", rightOf(n), 22);
    auto* summary = check(g, "shiftSummary", "Podsumowanie zmiany roboczej", 12, 50);
    bindCheck(bindings_, summary, &StationConfig::shiftSummary);
}

void StationEditor::buildEvents()
{
    QWidget* p = events_;
    QGroupBox* g = group(p, "Zdarzenia On Off", 8, 4, kWidth - 16, 104);
    auto* on = check(g, "switchOnMessage", "Komunikat o zalączeniu", 12, 20);
    bindCheck(bindings_, on, &StationConfig::switchOnMessage);
    bindText(bindings_, edit(g, "switchOnText", 210, 20, 360), &StationConfig::switchOnText);
    auto* off = check(g, "switchOffMessage", "Komunikat o wylączeniu", 12, 48);
    bindCheck(bindings_, off, &StationConfig::switchOffMessage);
    bindText(bindings_, edit(g, "switchOffText", 210, 48, 360), &StationConfig::switchOffText);
    QLabel* l = caption(g, "Kolor panelu przy aktywnym wejsciu (tylko tryb 1)", 12, 76);
    bindList(bindings_, list(g, "panelColourMode", kPanelColourItems, rightOf(l), 76, 170),
             &StationConfig::panelColourMode);
}

// With namesToo false (a copy) only bindings marked copied are shown, so name, short name,
// description and the active box stay as they are.
void StationEditor::showRecord(const StationConfig& record, bool namesToo)
{
    // One refresh after all the controls have their values, not one per control.
    showing_ = true;
    for (const Binding& b : bindings_)
        if (namesToo || b.copied)
            b.show(record);
    // Cleared before the single refresh(), which would otherwise return at once.
    showing_ = false;
    refresh();
}

StationConfig StationEditor::edited(bool settle)
{
    // Starting from config_ keeps every field without a binding, and every list field left alone,
    // as stored.
    StationConfig r = config_;
    for (const Binding& b : bindings_)
        b.store(r, settle);
    return r;
}

void StationEditor::copyFrom(int from)
{
    // A number out of range or this station's own does nothing, just as the menu never lists
    // itself.
    if (!isStation(from) || from == number_)
        return;
    showRecord(options_.stations[static_cast<size_t>(from)], false);
}

bool StationEditor::hasUnsavedEdits()
{
    const StationConfig now = edited(true);
    // Bytewise against the snapshot from construction: an edit changed and then changed back
    // counts as no edit.
    return std::memcmp(&now, &shown_, sizeof now) != 0;
}

QString StationEditor::hint(const char* inputField) const
{
    const int i = inputIndex(inputField);
    // The full hint, not the shortened one on screen; an unknown field name gives an empty string.
    return i >= 0 ? inputControls_[static_cast<size_t>(i)].hintText : QString();
}

void StationEditor::refresh()
{
    if (showing_)
        return;
    // Unsettled, so typed text is read as the spin box already holds it and is not clamped while
    // the user types.
    const StationConfig now = edited(false);
    const bool machine = now.mode == StationMode::Machine;
    // An event-only station disables the whole counters section, its lists and boxes included.
    counters_->setEnabled(machine);
    for (int i = 0; i < kInputFieldCount; ++i) {
        const InputControl& c = inputControls_[static_cast<size_t>(i)];
        const bool used = usesInput(now, i);
        c.field->setEnabled(used);
        c.pick->setEnabled(used);
    }
    auto enable = [this](const char* name, bool on) {
        if (QWidget* w = findChild<QWidget*>(QLatin1String(name)))
            w->setEnabled(on);
    };
    // The takt time is read only in the mode that adds TT per pulse.
    enable("taktSeconds", now.timeMode == TimeMode::TaktPerCycle);
    enable("resumeSeconds", now.resumeMessage);
    enable("switchOnText", now.switchOnMessage);
    enable("switchOffText", now.switchOffMessage);
    // The panel colour list is enabled only for an event-only station.
    enable("panelColourMode", !machine);
    refreshHints(now);
}

void StationEditor::refreshHints(const StationConfig& now)
{
    for (int i = 0; i < kInputFieldCount; ++i) {
        InputControl& c = inputControls_[static_cast<size_t>(i)];
        // The field's input number, read through the member pointer of its row.
        const int input = now.*kInputFieldInfo[i].field;
        QStringList says;
        // An unused field gets no hint, so switching a mode off also clears its warnings.
        if (usesInput(now, i)) {
            if (input == 0 && (i == StatusA || i == StatusB))
                says << QStringLiteral("wybrany tryb statusu wymaga wejścia %1")
                            .arg(QLatin1String(i == StatusA ? "A" : "B"));
            if (input == 0 && (i == AndonA || i == AndonB))
                says << QStringLiteral("wybrany tryb wezwania wymaga wejścia %1")
                            .arg(QLatin1String(i == AndonA ? "A" : "B"));
            // Checked against the number of inputs the concentrator has (options_.inputCount), not
            // kInputs.
            if (input > options_.inputCount)
                says << QStringLiteral("koncentrator ma tylko %1").arg(inputsCounted(options_.inputCount));
            if (input != 0) {
                QStringList twice;
                // Other fields of this station that use the same input; a field that is not used
                // does not count.
                for (int j = 0; j < kInputFieldCount; ++j)
                    if (j != i && usesInput(now, j) && now.*kInputFieldInfo[j].field == input)
                        twice << text(kInputFieldInfo[j].role);
                if (!twice.isEmpty())
                    says << QStringLiteral("to samo co %1").arg(twice.join(QStringLiteral(", ")));
                QStringList others;
                for (int s = 1; s <= kStations; ++s) {
                    const StationConfig& o = options_.stations[static_cast<size_t>(s)];
                    // Only other active stations count; one that is not active may share an input
                    // without a hint.
                    if (s == number_ || !o.active)
                        continue;
                    for (int j = 0; j < kInputFieldCount; ++j)
                        if (usesInput(o, j) && o.*kInputFieldInfo[j].field == input) {
                            others << stationLabel(s, o);
                            // Each station is named once, however many of its fields use the
                            // input.
                            break;
                        }
                }
                if (!others.isEmpty())
                    says << QStringLiteral("używa też %1").arg(others.join(QStringLiteral(", ")));
            }
        }
        // Several findings read as one line, separated by "; ".
        c.hintText = says.join(QStringLiteral("; "));
        // Too long for its place: cut with "…", the whole text in the tooltip.
        c.hint->setText(c.hint->fontMetrics().elidedText(c.hintText, Qt::ElideRight, c.hint->width()));
        c.hint->setToolTip(c.hintText);
        c.hint->setVisible(!c.hintText.isEmpty());
        // The reset and reject groups show their note on what 0 means only while no hint takes its
        // place.
        if (c.quietNote)
            c.quietNote->setVisible(c.hintText.isEmpty());
    }
}

// Opens the input picker for one field. Each input is described by its other users: fields of this
// station other than the one being picked, and fields of the other active stations.
void StationEditor::pickInput(int field)
{
    // Who uses each input besides the field being picked for.
    const StationConfig now = edited(false);
    PerInput<QStringList> users{};
    for (int j = 0; j < kInputFieldCount; ++j) {
        const unsigned n = now.*kInputFieldInfo[j].field;
        // isInputNumber() keeps 0 and numbers beyond the inputs out of users[].
        if (j != field && usesInput(now, j) && isInputNumber(n))
            users[n] << QStringLiteral("to stanowisko: %1").arg(text(kInputFieldInfo[j].role));
    }
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& o = options_.stations[static_cast<size_t>(s)];
        if (s == number_ || !o.active)
            continue;
        for (int j = 0; j < kInputFieldCount; ++j) {
            const unsigned n = o.*kInputFieldInfo[j].field;
            if (usesInput(o, j) && isInputNumber(n))
                users[n] << QStringLiteral("%1: %2").arg(stationLabel(s, o), text(kInputFieldInfo[j].role));
        }
    }
    PerInput<QString> usedBy{};
    for (int n = 1; n <= kInputs; ++n)
        usedBy[static_cast<size_t>(n)] = users[static_cast<size_t>(n)].join(QLatin1Char('\n'));

    NumberField* target = inputControls_[static_cast<size_t>(field)].field;
    InputPicker picker(target->value(), usedBy, options_.inputCount, this);
    // Only a real choice changes the field; its valueChanged signal then runs refresh().
    if (picker.exec() == QDialog::Accepted && picker.chosenInput() > 0)
        target->setValue(picker.chosenInput());
}

// QDialog routes Escape here too, so only Anuluj closes without the question.
void StationEditor::reject()
{
    if (hasUnsavedEdits()) {
        // A confirmDiscard option replaces the standard question; false keeps the dialog open.
        const bool discard =
            options_.confirmDiscard ? options_.confirmDiscard() : askToDiscardEdits(this, windowTitle());
        if (!discard)
            return;
    }
    QDialog::reject();
}

void StationEditor::confirm()
{
    // Every field at once into the copy; the caller applies the whole record.
    config_ = edited(true);
    // accept() comes after config_ holds the settled record, so whoever reads it after the dialog
    // closes gets every typed value clamped.
    accept();
}

} // namespace andon
