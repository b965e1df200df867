#include "station_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "input_picker.h"
#include "number_field.h"

namespace andon {

namespace {

constexpr int kRowHeight = 22;
constexpr int kGap = 6;

// Section heights; the counters section exists only for a machine station.
constexpr int kHeaderHeight = 97;
constexpr int kInputsHeight = 105;
constexpr int kCountersHeight = 500;
constexpr int kEventsHeight = 112;
constexpr int kButtonBarHeight = 36;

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

int rightOf(const QWidget* w) { return w->x() + w->width() + kGap; }

// A caption standing left of a control whose top is at y: as wide as its text.
QLabel* caption(QWidget* parent, const char* utf8, int x, int y)
{
    auto* l = new QLabel(text(utf8), parent);
    l->adjustSize();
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

template <std::size_t N>
QComboBox* list(QWidget* parent, const char* name, const char* const (&items)[N], int x, int y, int w)
{
    auto* c = new QComboBox(parent);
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

StationEditor::StationEditor(int station, const StationConfig& config, QWidget* parent)
    : QDialog(parent), number_(station), config_(config)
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

    build();
    for (const Binding& b : bindings_)
        b.show(config_);
    layoutSections();
}

NumberField* StationEditor::inputField(QWidget* parent, const char* name, uint16_t StationConfig::*field, int x, int y)
{
    auto* n = new NumberField(0, kInputs, parent);
    n->setObjectName(QLatin1String(name));
    n->setGeometry(x, y, 52, kRowHeight);
    markLightYellow(n);
    auto* k = new QPushButton(QStringLiteral("K"), parent);
    k->setObjectName(QLatin1String(name) + QStringLiteral("Pick"));
    k->setGeometry(rightOf(n) - 2, y, 24, kRowHeight);
    connect(k, &QPushButton::clicked, this, [this, n] { pickInput(n); });
    bindings_.push_back({[n, field](const StationConfig& c) { n->setValue(c.*field); },
                         [n, field](StationConfig& c) { c.*field = static_cast<uint16_t>(n->settledValue()); }});
    return n;
}

NumberField* StationEditor::secondsField(QWidget* parent, const char* name, int32_t StationConfig::*field, int x,
                                         int y)
{
    auto* n = new NumberField(0, 999, parent);
    n->setObjectName(QLatin1String(name));
    n->setGeometry(x, y, 58, kRowHeight);
    bindings_.push_back({[n, field](const StationConfig& c) { n->setValue(c.*field); },
                         [n, field](StationConfig& c) { c.*field = n->settledValue(); }});
    return n;
}

namespace {
// Binds controls whose record fields differ only in type.
template <class Bindings>
void bindCheck(Bindings& bindings, QCheckBox* box, bool StationConfig::*field)
{
    bindings.push_back({[box, field](const StationConfig& c) { box->setChecked(c.*field); },
                        [box, field](StationConfig& c) { c.*field = box->isChecked(); }});
}

// The stored item index; an index the list does not have (a damaged file)
// shows no item and is written back as it was.
template <class Bindings, class Code>
void bindList(Bindings& bindings, QComboBox* box, Code StationConfig::*field)
{
    bindings.push_back({[box, field](const StationConfig& c) { box->setCurrentIndex(static_cast<int>(c.*field)); },
                        [box, field](StationConfig& c) {
                            if (box->currentIndex() >= 0)
                                c.*field = static_cast<Code>(box->currentIndex());
                        }});
}

// Typing is limited to `typingLimit` (0: no limit); a longer stored text is
// still shown whole, so "OK" without a change writes it back unchanged.
// Storing converts to code page 1250 and cuts to the field.
template <class Bindings, std::size_t N>
void bindText(Bindings& bindings, QLineEdit* e, StoredString<N> StationConfig::*field, int typingLimit)
{
    bindings.push_back({[e, field, typingLimit](const StationConfig& c) {
                            const QString s = (c.*field).get();
                            e->setMaxLength(typingLimit > 0 ? std::max<int>(typingLimit, s.size()) : 32767);
                            e->setText(s);
                            e->setCursorPosition(0);
                        },
                        [e, field](StationConfig& c) { (c.*field).set(e->text()); }});
}
} // namespace

void StationEditor::build()
{
    header_ = section(this);
    inputs_ = section(this);
    counters_ = section(this);
    events_ = section(this);
    buttonBar_ = section(this);
    buildHeader();
    buildInputs();
    buildCounters();
    buildEvents();

    buttonBar_->setGeometry(0, kHeight - kButtonBarHeight, kWidth, kButtonBarHeight);
    ok_ = new QPushButton(QStringLiteral("OK"), buttonBar_);
    ok_->setGeometry(kWidth - 2 * 85, 6, 75, 25);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Anuluj"), buttonBar_);
    cancel_->setGeometry(kWidth - 85, 6, 75, 25);
    connect(ok_, &QPushButton::clicked, this, &StationEditor::confirm);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void StationEditor::buildHeader()
{
    QWidget* p = header_;
    auto* active = check(p, "active", "Nadzorca AKTYWNY", 12, 8);
    QFont bold = active->font();
    bold.setBold(true);
    active->setFont(bold);
    active->adjustSize();
    bindCheck(bindings_, active, &StationConfig::active);

    QLabel* modeCaption = caption(p, "Tryb pracy", 320, 8);
    mode_ = list(p, "mode", kModeItems, rightOf(modeCaption), 8, 260);
    bindList(bindings_, mode_, &StationConfig::mode);
    connect(mode_, &QComboBox::currentIndexChanged, this, &StationEditor::layoutSections);

    QLabel* l = caption(p, "Nazwa", 12, 38);
    auto* name = edit(p, "name", 60, 38, 170);
    bindText(bindings_, name, &StationConfig::name, 18);
    l = caption(p, "Nazwa krótka (3 znaki)", rightOf(name) + 8, 38);
    auto* shortName = edit(p, "shortName", rightOf(l), 38, 44);
    bindText(bindings_, shortName, &StationConfig::shortName, 3);
    l = caption(p, "Wejcie sterujące wyswietlaniem ", rightOf(shortName) + 14, 38);
    inputField(p, "pageButtonInput", &StationConfig::pageButtonInput, rightOf(l), 38);

    caption(p, "Opis", 12, 67);
    auto* description = edit(p, "description", 60, 67, kWidth - 60 - 14);
    bindText(bindings_, description, &StationConfig::description, 0);
}

void StationEditor::buildInputs()
{
    QWidget* p = inputs_;
    QLabel* l = caption(p, "Wejście glówne", 12, 8);
    NumberField* main = inputField(p, "cycleInput", &StationConfig::cycleInput, rightOf(l), 8);
    auto* inverted = check(p, "cycleInputInverted", "Zaneguj stan wejścia glównego", rightOf(main) + 40, 8);
    bindCheck(bindings_, inverted, &StationConfig::cycleInputInverted);

    QGroupBox* g = group(p, "Filtr", 8, 36, kWidth - 16, 62);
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
    bindText(bindings_, unit, &StationConfig::unit, 30);
    l = caption(g, "Podstawa wyznaczenia wydajności", 12, 50);
    bindList(bindings_, list(g, "rateBase", kRateBaseItems, rightOf(l), 50, 160), &StationConfig::rateBase);

    const int half = (w - 8) / 2;
    g = group(p, "Licznik kasowalne", 8, 172, half, 76);
    l = caption(g, "Wejście kasujące", 12, 22);
    n = inputField(g, "resetInput", &StationConfig::resetInput, rightOf(l), 22);
    auto* resetInverted = check(g, "resetInputInverted", "Zaneguj", rightOf(n) + 30, 22);
    bindCheck(bindings_, resetInverted, &StationConfig::resetInputInverted);
    caption(g, "0 - to zestaw liczników wyłaczony", 12, 48);

    g = group(p, "Braki", 8 + half + 8, 172, half, 76);
    l = caption(g, "Wejście liczące braki", 12, 22);
    inputField(g, "rejectInput", &StationConfig::rejectInput, rightOf(l), 22);
    caption(g, "0 - liczenie braków wyłaczone", 12, 48);

    auto modeGroup = [this, p, w](const char* title, int y, const char* listName, const auto& items,
                                  const char* inputA, uint16_t StationConfig::*fieldA, const char* inputB,
                                  uint16_t StationConfig::*fieldB) {
        QGroupBox* box = group(p, title, 8, y, w, 76);
        QComboBox* c = list(box, listName, items, 12, 20, 480);
        QLabel* a = caption(box, "Wejście A", 12, 48);
        NumberField* fa = inputField(box, inputA, fieldA, rightOf(a), 48);
        QLabel* b = caption(box, "Wejście B", rightOf(fa) + 60, 48);
        inputField(box, inputB, fieldB, rightOf(b), 48);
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
    bindText(bindings_, edit(g, "switchOnText", 210, 20, 360), &StationConfig::switchOnText, 0);
    auto* off = check(g, "switchOffMessage", "Komunikat o wylączeniu", 12, 48);
    bindCheck(bindings_, off, &StationConfig::switchOffMessage);
    bindText(bindings_, edit(g, "switchOffText", 210, 48, 360), &StationConfig::switchOffText, 0);
    QLabel* l = caption(g, "Kolor panelu przy aktywnym wejsciu (tylko tryb 1)", 12, 76);
    bindList(bindings_, list(g, "panelColourMode", kPanelColourItems, rightOf(l), 76, 170),
             &StationConfig::panelColourMode);
}

// The events section always stands right under the last section shown above
// it; an event-only station has no counters to set.
void StationEditor::layoutSections()
{
    const bool eventsOnly = mode_->currentIndex() == static_cast<int>(StationMode::EventsOnly);
    int y = 0;
    header_->setGeometry(0, y, kWidth, kHeaderHeight);
    y += kHeaderHeight;
    inputs_->setGeometry(0, y, kWidth, kInputsHeight);
    y += kInputsHeight;
    counters_->setVisible(!eventsOnly);
    counters_->setGeometry(0, y, kWidth, kCountersHeight);
    if (!eventsOnly)
        y += kCountersHeight;
    events_->setGeometry(0, y, kWidth, kEventsHeight);
}

void StationEditor::pickInput(NumberField* field)
{
    InputPicker picker(this);
    if (picker.exec() == QDialog::Accepted && picker.chosenInput() > 0)
        field->setValue(picker.chosenInput());
}

void StationEditor::confirm()
{
    // Every field at once into the copy; the caller applies the whole record.
    for (const Binding& b : bindings_)
        b.store(config_);
    accept();
}

} // namespace andon
