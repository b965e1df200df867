// The configuration windows over a real Board in a temporary program folder:
// the station editor, the overview with its tiles, the global settings, and
// what reaches "vacfg.dat".
#include "common/board_folder.h"
#include "modal_dialog.h"

#include "board/board.h"
#include "ui/config_overview.h"
#include "ui/global_settings_dialog.h"
#include "ui/input_picker.h"
#include "ui/main_window.h"
#include "ui/number_field.h"
#include "records/record_files.h"
#include "ui/station_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace andon;

// ---- helpers ------------------------------------------------------------------

// Key presses, as a user types them.
void typeText(QWidget* w, const QString& text)
{
    // Each character becomes a press and a release with key code 0 and the character as text. The
    // widget handles it as typing, so validators and length limits act as they do for a user,
    // unlike setText.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Replaces a number field's text by typing.
void typeNumber(NumberField* f, const QString& text)
{
    // Selecting all and pressing Delete empties the field, so the typed text replaces it; typing
    // an empty text leaves the field empty.
    f->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(f, &del);
    typeText(f, text);
}

// Looks a child up by object name. A missing one is recorded as a failure naming the control, and
// the caller still receives the null pointer.
template <class W>
W* control(QWidget& dialog, const char* name)
{
    W* w = dialog.findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Each call gives a fresh record with setConfigDefaults applied, so no case sees another's
// changes.
std::unique_ptr<BoardConfig> defaultConfig()
{
    auto c = std::make_unique<BoardConfig>();
    setConfigDefaults(*c);
    return c;
}

// Compares the whole record byte by byte, reserved bytes included. Fields that have no control
// must therefore come back exactly as they were.
bool sameBytes(const StationConfig& a, const StationConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Renders through QTextDocument, so tags drop out and only the text a user would read remains.
QString plainTextOf(const QString& richText)
{
    QTextDocument d;
    d.setHtml(richText);
    return d.toPlainText();
}

// The eight input number fields and their record fields.
struct InputFieldCase {
    const char* name;
    uint16_t StationConfig::*field;
};
// The names are the editor's object names; each field's K button is the same name with "Pick"
// appended.
const InputFieldCase kInputFields[] = {
    {"pageButtonInput", &StationConfig::pageButtonInput}, {"cycleInput", &StationConfig::cycleInput},
    {"resetInput", &StationConfig::resetInput},           {"rejectInput", &StationConfig::rejectInput},
    {"statusInputA", &StationConfig::statusInputA},       {"statusInputB", &StationConfig::statusInputB},
    {"andonInputA", &StationConfig::andonInputA},         {"andonInputB", &StationConfig::andonInputB},
};

struct SecondsFieldCase {
    const char* name;
    int32_t StationConfig::*field;
    int defaultValue;
};
// defaultValue is what a default station shows in that control; the first editor test checks it.
// partsPerCycle sits here too, being an int32_t field.
const SecondsFieldCase kSecondsFields[] = {
    {"onDelaySeconds", &StationConfig::onDelaySeconds, 0},      {"offDelaySeconds", &StationConfig::offDelaySeconds, 0},
    {"blockSeconds", &StationConfig::blockSeconds, 0},          {"taktSeconds", &StationConfig::taktSeconds, 10},
    {"microStopSeconds", &StationConfig::microStopSeconds, 10}, {"partsPerCycle", &StationConfig::partsPerCycle, 1},
    {"resumeSeconds", &StationConfig::resumeSeconds, 600},
};

struct FlagCase {
    const char* name;
    bool StationConfig::*field;
};
// Every flag is false on a default station.
const FlagCase kFlags[] = {
    {"active", &StationConfig::active},
    {"cycleInputInverted", &StationConfig::cycleInputInverted},
    {"showCounters", &StationConfig::showCounters},
    {"resetInputInverted", &StationConfig::resetInputInverted},
    {"resumeMessage", &StationConfig::resumeMessage},
    {"shiftSummary", &StationConfig::shiftSummary},
    {"switchOnMessage", &StationConfig::switchOnMessage},
    {"switchOffMessage", &StationConfig::switchOffMessage},
};

// A station where every field holds a value of its own, so a control bound
// to the wrong field shows the wrong value.
StationConfig busyStation()
{
    auto cfg = defaultConfig();
    StationConfig c = cfg->stations[4];
    c.active = true;
    c.mode = StationMode::Machine;
    c.name.set(QStringLiteral("Wtryskarka Łódź"));
    c.shortName.set(QStringLiteral("WŁ2"));
    c.unit.set(QStringLiteral("szt."));
    c.description.set(QStringLiteral("Linia 2, gniazdo żółte"));
    // Inputs follow kInputFields order: page button 11, cycle 12, reset 13, reject 14, status A
    // 15, status B 16, andon A 17, andon B 18. The hint tests rely on cycle input 12.
    uint16_t input = 11;
    for (const InputFieldCase& f : kInputFields)
        c.*f.field = input++;
    // onDelay 101, offDelay 102, block 103, takt 104, microStop 105, partsPerCycle 106, resume
    // 107.
    int32_t seconds = 101;
    for (const SecondsFieldCase& f : kSecondsFields)
        c.*f.field = seconds++;
    c.cycleInputInverted = true;
    c.showCounters = true;
    c.resumeMessage = true;
    c.switchOffMessage = true;
    c.timeMode = TimeMode::TaktPerCycle;
    c.rateBase = RateBase::ThirtyMinutes;
    c.statusMode = StatusMode::TwoInputs;
    c.andonMode = AndonMode::OneInput;
    c.panelColourMode = PanelColourMode::LightOrRed;
    c.switchOnText.set(QStringLiteral("Start pieca"));
    c.switchOffText.set(QStringLiteral("Stop pieca"));
    c.idealCycleSeconds = 12.5f;
    c.cycleTimeMode = 7; // no control: must come back as it was
    // A non-zero reserved byte lets sameBytes catch an editor that rebuilds the whole record from
    // its controls.
    c.reserved541[100] = 0x5a;
    return c;
}

// A station whose modes use every field, so that every control is enabled.
StationConfig everyFieldInUse(StationConfig c)
{
    // The panel colour list stays disabled even so, as the disabled-fields test shows; the
    // file-byte test switches to events-only for it.
    c.mode = StationMode::Machine;
    c.timeMode = TimeMode::TaktPerCycle;
    c.statusMode = StatusMode::TwoInputs;
    c.andonMode = AndonMode::TwoInputs;
    c.resumeMessage = true;
    c.switchOnMessage = true;
    c.switchOffMessage = true;
    return c;
}

// ---- station editor ---------------------------------------------------------------

TEST(StationEditor, OpensOnTheDefaultsLaidOutForAMachine)
{
    auto cfg = defaultConfig();
    StationEditor ed(3, cfg->stations[3]);
    // The section geometries below stack: header 0–126, inputs 126–231, counters 231–731, events
    // from 731.
    EXPECT_EQ(ed.size(), QSize(758, 912));
    EXPECT_FALSE(control<QCheckBox>(ed, "active")->isChecked());
    EXPECT_EQ(control<QComboBox>(ed, "mode")->currentText(), QStringLiteral("MASZYNA "));
    for (const InputFieldCase& f : kInputFields)
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), 0) << f.name;
    for (const SecondsFieldCase& f : kSecondsFields)
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), f.defaultValue) << f.name;
    for (const FlagCase& f : kFlags)
        EXPECT_FALSE(control<QCheckBox>(ed, f.name)->isChecked()) << f.name;
    for (const char* list : {"mode", "timeMode", "rateBase", "statusMode", "andonMode", "panelColourMode"})
        EXPECT_EQ(control<QComboBox>(ed, list)->currentIndex(), 0) << list;
    for (const char* text : {"name", "shortName", "unit", "description", "switchOnText", "switchOffText"})
        EXPECT_TRUE(control<QLineEdit>(ed, text)->text().isEmpty()) << text;

    EXPECT_TRUE(ed.countersSection()->isVisibleTo(&ed));
    EXPECT_TRUE(ed.countersSection()->isEnabled());
    EXPECT_EQ(ed.headerSection()->geometry(), QRect(0, 0, 758, 126));
    EXPECT_EQ(ed.inputsSection()->geometry(), QRect(0, 126, 758, 105));
    EXPECT_EQ(ed.countersSection()->geometry(), QRect(0, 231, 758, 500));
    EXPECT_EQ(ed.eventsSection()->geometry(), QRect(0, 731, 758, 112));
}

// The editor's view of a board where every other station has the defaults.
StationEditorOptions defaultOptions()
{
    auto cfg = defaultConfig();
    StationEditorOptions o;
    for (int s = 1; s <= kStations; ++s)
        o.stations[static_cast<size_t>(s)] = cfg->stations[static_cast<size_t>(s)];
    return o;
}

// The sample station of the README's picture: a press on a 32-input
// concentrator whose inputs say something beside three fields.
StationEditorOptions sampleOptions()
{
    // Station 2 is active with cycle input 2 on a 32-input concentrator. With sampleStation this
    // gives three hints: reject input 2 is station 2's, andon A 40 lies beyond 32, and status B is
    // 0 under the two-input status mode.
    StationEditorOptions o = defaultOptions();
    StationConfig& other = o.stations[2];
    other.active = true;
    other.shortName.set(QStringLiteral("WT2"));
    other.cycleInput = 2;
    other.name.set(QStringLiteral("Wtryskarka 2"));
    o.inputCount = 32;
    return o;
}

StationConfig sampleStation()
{
    auto cfg = defaultConfig();
    StationConfig c = cfg->stations[1];
    c.active = true;
    c.name.set(QStringLiteral("Prasa hydrauliczna"));
    c.shortName.set(QStringLiteral("PH1"));
    c.description.set(QStringLiteral("Hala A, linia 1"));
    c.unit.set(QStringLiteral("szt."));
    c.cycleInput = 1;
    c.pageButtonInput = 20;
    c.resetInput = 21;
    c.rejectInput = 2;
    c.statusMode = StatusMode::TwoInputs;
    c.statusInputA = 31;
    c.statusInputB = 0;
    c.andonMode = AndonMode::OneInput;
    c.andonInputA = 40;
    c.timeMode = TimeMode::TaktPerCycle;
    c.showCounters = true;
    c.idealCycleSeconds = 8.5f;
    c.resumeMessage = true;
    c.switchOnMessage = true;
    c.switchOnText.set(QStringLiteral("Załączenie pieca"));
    c.switchOffText.set(QStringLiteral("Wyłączenie pieca"));
    return c;
}

TEST(StationEditor, ControlsCaptionsAndHintsStandClearOfEachOther)
{
    StationEditor ed(1, sampleStation(), sampleOptions());
    ed.show();
    // Only when ANDON_SHOT_DIR is set is a picture of the editor saved there; otherwise the test
    // writes nothing.
    const QByteArray shots = qgetenv("ANDON_SHOT_DIR");
    if (!shots.isEmpty())
        ed.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/station-editor.png"));

    // What a user reads or works: the direct children of the sections and groups.
    std::vector<QWidget*> items;
    // The items kept are direct children of a group box, or of a frame lying directly on the
    // dialog. They must be visible, and group boxes themselves are skipped, being containers
    // rather than items.
    for (QWidget* w : ed.findChildren<QWidget*>()) {
        QWidget* p = w->parentWidget();
        const bool inPlace = qobject_cast<QGroupBox*>(p) || (qobject_cast<QFrame*>(p) && p->parentWidget() == &ed);
        if (inPlace && w->isVisibleTo(&ed) && !qobject_cast<QGroupBox*>(w))
            items.push_back(w);
    }
    // Guards against the overlap check passing because no items were found.
    ASSERT_GT(items.size(), 60u);
    auto name = [](QWidget* w) {
        const auto* l = qobject_cast<QLabel*>(w);
        // For messages: the object name, or the label's text when an unnamed label is involved.
        return (w->objectName().isEmpty() && l ? l->text() : w->objectName()).toStdString();
    };
    for (QWidget* w : items) {
        // Geometry is relative to the parent, so the item must lie wholly inside its parent's
        // rectangle.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name(w) << " leaves its box";
        for (QWidget* v : items) {
            // The pointer comparison checks each pair once. Only siblings are compared, since
            // their geometries share one coordinate system.
            if (v < w && v->parentWidget() == w->parentWidget()) {
                EXPECT_FALSE(v->geometry().intersects(w->geometry())) << name(v) << " and " << name(w) << " overlap";
            }
        }
    }
}

TEST(StationEditor, ListsHoldTheirItemsInStoredOrder)
{
    struct Case {
        const char* list;
        QStringList items;
    };
    // Each list's item index is the stored value, so items must appear in this exact order with
    // these exact texts, trailing space included.
    const Case cases[] = {
        {"mode", {QStringLiteral("MASZYNA "), QStringLiteral("TYLKO REJESTRACJA ZDARZEŃ")}},
        {"timeMode",
         {QStringLiteral("Czas naliczany jak wejście załączone"), QStringLiteral("Po impulsie doliczany czas TT")}},
        {"rateBase",
         {QStringLiteral("3 minuty"), QStringLiteral("6 minut"), QStringLiteral("30 minut"),
          QStringLiteral("Pomiń wydajność")}},
        {"statusMode",
         {QStringLiteral("Zawsze praca ( status wyłączony )"), QStringLiteral("Starowanie wejściem A:  Postój / Praca"),
          QStringLiteral("Starowanie wejściem A:  Praca / Awaria"),
          QStringLiteral("Starowanie wejściami A i B: Postój / Praca / Awaria / (przezbrajanie)")}},
        {"andonMode",
         {QStringLiteral("Wezwanie pomocy wyłączone"), QStringLiteral("Wezwanie pomocy wejściem A"),
          QStringLiteral("Wezwanie pomocye wejściami A i B: ( pomoc / pomoc techniczna )")}},
        {"panelColourMode",
         {QStringLiteral("Panel zawsze jasny"), QStringLiteral("Jasny / Zielony"), QStringLiteral("Jasny / Czerwony")}},
    };
    auto cfg = defaultConfig();
    StationEditor ed(1, cfg->stations[1]);
    for (const Case& c : cases) {
        QComboBox* box = control<QComboBox>(ed, c.list);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, c.items) << c.list;
        // A non-editable list admits only its listed items.
        EXPECT_FALSE(box->isEditable()) << c.list;
    }
}

TEST(StationEditor, EachControlShowsItsOwnFieldAndOkWithoutChangesKeepsEveryByte)
{
    const StationConfig c = busyStation();
    StationEditor ed(4, c);
    for (const InputFieldCase& f : kInputFields)
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), c.*f.field) << f.name;
    for (const SecondsFieldCase& f : kSecondsFields)
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), c.*f.field) << f.name;
    for (const FlagCase& f : kFlags)
        EXPECT_EQ(control<QCheckBox>(ed, f.name)->isChecked(), c.*f.field) << f.name;
    // The stored enums map to list positions: TaktPerCycle 1, ThirtyMinutes 2, TwoInputs 3,
    // OneInput 1, LightOrRed 2, matching the order checked in the previous test.
    EXPECT_EQ(control<QComboBox>(ed, "timeMode")->currentIndex(), 1);
    EXPECT_EQ(control<QComboBox>(ed, "rateBase")->currentIndex(), 2);
    EXPECT_EQ(control<QComboBox>(ed, "statusMode")->currentIndex(), 3);
    EXPECT_EQ(control<QComboBox>(ed, "andonMode")->currentIndex(), 1);
    EXPECT_EQ(control<QComboBox>(ed, "panelColourMode")->currentIndex(), 2);
    EXPECT_EQ(control<QLineEdit>(ed, "name")->text(), QStringLiteral("Wtryskarka Łódź"));
    EXPECT_EQ(control<QLineEdit>(ed, "shortName")->text(), QStringLiteral("WŁ2"));
    EXPECT_EQ(control<QLineEdit>(ed, "unit")->text(), QStringLiteral("szt."));
    EXPECT_EQ(control<QLineEdit>(ed, "description")->text(), QStringLiteral("Linia 2, gniazdo żółte"));
    EXPECT_EQ(control<QLineEdit>(ed, "switchOnText")->text(), QStringLiteral("Start pieca"));
    EXPECT_EQ(control<QLineEdit>(ed, "switchOffText")->text(), QStringLiteral("Stop pieca"));

    // OK without touching any control must give back the very record passed in, including the
    // field without a control and the reserved byte.
    ed.okButton()->click();
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_TRUE(sameBytes(ed.station(), c));
}

TEST(StationEditor, StoredValuesOutsideTheRangesShowAsTheNearestBound)
{
    StationConfig c = busyStation();
    // Out-of-range values: cycle input 300 shows as 64, on-delay -5 as 0, and resume 5000 as 999.
    // OK then stores those bounds, while the over-long name survives untouched.
    c.cycleInput = 300;
    c.onDelaySeconds = -5;
    c.resumeSeconds = 5000;
    c.name.set(QString(40, u'N')); // longer than the editor lets anyone type
    StationEditor ed(4, c);
    EXPECT_EQ(control<NumberField>(ed, "cycleInput")->value(), 64);
    EXPECT_EQ(control<NumberField>(ed, "onDelaySeconds")->value(), 0);
    EXPECT_EQ(control<NumberField>(ed, "resumeSeconds")->value(), 999);
    ed.okButton()->click();
    EXPECT_EQ(ed.station().cycleInput, 64);
    EXPECT_EQ(ed.station().onDelaySeconds, 0);
    EXPECT_EQ(ed.station().resumeSeconds, 999);
    EXPECT_EQ(ed.station().name.get(), QString(40, u'N')); // shown whole, kept whole
}

TEST(StationEditor, TypedNumbersSettleInTheirRange)
{
    struct Case {
        const char* field;
        const char* typed;
        int stored;
    };
    // 80 clips to 64; 007 reads as 7; 1500 clips to 999; an empty field stores 0; "1x2" stores 12
    // because the letter cannot be typed.
    const Case cases[] = {
        {"cycleInput", "80", 64},    {"andonInputB", "64", 64},       {"resetInput", "", 0},
        {"statusInputA", "007", 7},  {"onDelaySeconds", "1500", 999}, {"partsPerCycle", "0", 0},
        {"resumeSeconds", "abc", 0}, // letters cannot be typed: the emptied field counts as 0
        {"taktSeconds", "1x2", 12},
    };
    for (const Case& k : cases) {
        auto cfg = defaultConfig();
        StationEditor ed(2, everyFieldInUse(cfg->stations[2]));
        typeNumber(control<NumberField>(ed, k.field), QString::fromLatin1(k.typed));
        ed.okButton()->click();
        const StationConfig& s = ed.station();
        // -1 would mean the control is in neither table, which fails the comparison.
        int stored = -1;
        for (const InputFieldCase& f : kInputFields)
            if (qstrcmp(f.name, k.field) == 0)
                stored = s.*f.field;
        for (const SecondsFieldCase& f : kSecondsFields)
            if (qstrcmp(f.name, k.field) == 0)
                stored = s.*f.field;
        EXPECT_EQ(stored, k.stored) << k.field << " typed " << k.typed;
    }
}

TEST(StationEditor, NumberTypedOutOfRangeShowsTheBoundWhenTheFieldIsLeft)
{
    // A bare field with the input range 0..64, outside any editor.
    NumberField f(0, 64);
    typeNumber(&f, QStringLiteral("80"));
    EXPECT_EQ(f.text(), QStringLiteral("80")); // typing is not refused
    // Leaving the field is what brings a typed value back into range; until then the text stays as
    // typed.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&f, &out);
    EXPECT_EQ(f.text(), QStringLiteral("64"));
    EXPECT_EQ(f.value(), 64);
}

TEST(StationEditor, TextsStopAtTheirStoredSizeWhileTyping)
{
    // What the field shows after typing is what is stored: typing stops at
    // the field's size (one byte per character in code page 1250), the name
    // and short name earlier, at what the wall has room for.
    struct Case {
        const char* field;
        QString typed;
        QString stored;
        bool shownAsStored = true;
    };
    // Limits per case: name 18, short name 3, unit 30, description 200, switch texts 50. Polish
    // letters take one byte each, so 50 'ł' fill a switch text and 'ść' is dropped. 199 'ż' plus
    // 'ź' fill the description, so 'ć' is dropped. A character outside the code page is stored as
    // '?', and the shown text is not compared then.
    const QString eighteen = QStringLiteral("Prasa hydrauliczna"); // 18 characters
    const QString long250 = QString(200, u'x') + QString(50, u'y');
    const Case cases[] = {
        {"name", eighteen, eighteen},
        {"name", eighteen + QStringLiteral("XY"), eighteen},
        {"shortName", QStringLiteral("ABCD"), QStringLiteral("ABC")},
        {"unit", QString(35, u'u'), QString(30, u'u')},
        {"description", long250, QString(200, u'x')},
        {"switchOnText", QString(60, u'o'), QString(50, u'o')},
        {"switchOffText", QStringLiteral("Koniec zmiany żółtej"), QStringLiteral("Koniec zmiany żółtej")},
        {"switchOffText", QString(50, u'ł') + QStringLiteral("ść"), QString(50, u'ł')},
        {"description", QString(199, u'ż') + QStringLiteral("źć"), QString(199, u'ż') + QStringLiteral("ź")},
        {"name", QStringLiteral("Piec 名"), QStringLiteral("Piec ?"), false}, // outside code page 1250
    };
    for (const Case& k : cases) {
        auto cfg = defaultConfig();
        StationEditor ed(2, everyFieldInUse(cfg->stations[2]));
        // Typing rather than setText, so the length limit acts while typing.
        typeText(control<QLineEdit>(ed, k.field), k.typed);
        if (k.shownAsStored) {
            EXPECT_EQ(control<QLineEdit>(ed, k.field)->text(), k.stored) << k.field;
        }
        ed.okButton()->click();
        const StationConfig& s = ed.station();
        const QString name = QLatin1String(k.field);
        // Picks the record field by control name; any name not listed falls to switchOffText.
        const QString stored = name == QLatin1String("name")           ? s.name.get()
                               : name == QLatin1String("shortName")    ? s.shortName.get()
                               : name == QLatin1String("unit")         ? s.unit.get()
                               : name == QLatin1String("description")  ? s.description.get()
                               : name == QLatin1String("switchOnText") ? s.switchOnText.get()
                                                                       : s.switchOffText.get();
        EXPECT_EQ(stored, k.stored) << k.field;
    }
}

TEST(StationEditor, EventsOnlyModeDisablesTheCountersInPlaceAndKeepsTheirValues)
{
    auto cfg = defaultConfig();
    StationEditor ed(5, everyFieldInUse(cfg->stations[5]));
    QComboBox* mode = control<QComboBox>(ed, "mode");
    // Takt and the counters box are set before the mode changes, so the test can see they survive
    // a round trip through events-only.
    typeNumber(control<NumberField>(ed, "taktSeconds"), QStringLiteral("25"));
    control<QCheckBox>(ed, "showCounters")->setChecked(true);

    // Index 1 is events-only in the mode list's stored order.
    mode->setCurrentIndex(1);
    EXPECT_TRUE(ed.countersSection()->isVisibleTo(&ed));
    EXPECT_FALSE(ed.countersSection()->isEnabled());
    EXPECT_FALSE(control<NumberField>(ed, "taktSeconds")->isEnabled());
    // 126 + 105 + 500 = 731, the same events section position as in the default layout.
    EXPECT_EQ(ed.eventsSection()->y(), 126 + 105 + 500); // nothing moves
    mode->setCurrentIndex(0);
    EXPECT_TRUE(ed.countersSection()->isEnabled());
    EXPECT_TRUE(control<NumberField>(ed, "taktSeconds")->isEnabled());
    EXPECT_EQ(control<NumberField>(ed, "taktSeconds")->value(), 25);
    EXPECT_TRUE(control<QCheckBox>(ed, "showCounters")->isChecked());
    ed.okButton()->click();
    EXPECT_EQ(ed.station().mode, StationMode::Machine);
    EXPECT_EQ(ed.station().taktSeconds, 25);
    EXPECT_TRUE(ed.station().showCounters);

    // A stored event-only station opens with the counters disabled, and its
    // counter settings come back as they were.
    StationConfig eventsOnly = busyStation();
    eventsOnly.mode = StationMode::EventsOnly;
    StationEditor ed2(6, eventsOnly);
    EXPECT_FALSE(ed2.countersSection()->isEnabled());
    ed2.okButton()->click();
    EXPECT_TRUE(sameBytes(ed2.station(), eventsOnly));
}

// The ideal cycle time in tenths of a second: what is typed settles into
// 0.0..9999.9, 0 leaves it unset, and an event-only station, which counts no
// cycles, has the field disabled with the rest of the counters.
TEST(StationEditor, IdealCycleTimeTakesTenthsWithinItsRangeAndIsDisabledForEventsOnly)
{
    auto cfg = defaultConfig();
    {
        StationConfig c = cfg->stations[2];
        c.idealCycleSeconds = 12.5f;
        StationEditor ed(2, c);
        auto* field = control<DecimalField>(ed, "idealCycleSeconds");
        EXPECT_EQ(field->value(), 12.5);
        // The text uses the current locale's notation with one decimal.
        EXPECT_EQ(field->text(), QLocale().toString(12.5, 'f', 1));
        EXPECT_TRUE(field->isEnabled());
        EXPECT_EQ(control<QLabel>(ed, "idealCycleSecondsHint")->text(), QStringLiteral("najszybszy trwały cykl"));
        control<QComboBox>(ed, "mode")->setCurrentIndex(1);
        EXPECT_FALSE(field->isEnabled());
    }
    struct Case {
        const char* typed; // in the Polish notation; a second decimal cannot be typed
        float stored;
    };
    // 42,35 stores 42.3 because the second decimal cannot be typed. 15000 clips to 9999.9. "7x5"
    // gives 75 because the letter is refused. An empty field stores 0.
    const Case cases[] = {{"0", 0.0f},        {"0,1", 0.1f}, {"42,35", 42.3f}, {"9999,9", 9999.9f},
                          {"15000", 9999.9f}, {"", 0.0f},    {"7x5", 75.0f}};
    for (const Case& k : cases) {
        StationEditor ed(2, cfg->stations[2]);
        auto* field = control<DecimalField>(ed, "idealCycleSeconds");
        field->selectAll();
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(field, &del);
        // The comma in each case is swapped for the locale's decimal point, so the cases type
        // correctly in any locale.
        typeText(field, QString::fromUtf8(k.typed).replace(u',', QLocale().decimalPoint()));
        ed.okButton()->click();
        // The stored float must equal the float literal exactly, as the field rounds to tenths.
        EXPECT_EQ(ed.station().idealCycleSeconds, k.stored) << k.typed;
    }
}

TEST(StationEditor, EachKButtonPutsThePickedInputIntoItsOwnFieldOnly)
{
    for (const InputFieldCase& f : kInputFields) {
        auto cfg = defaultConfig();
        StationConfig original = cfg->stations[7];
        // The two-input status and andon modes enable all eight input fields and their K buttons.
        original.statusMode = StatusMode::TwoInputs;
        original.andonMode = AndonMode::TwoInputs;
        StationEditor ed(7, original);
        QPushButton* k = control<QPushButton>(ed, (std::string(f.name) + "Pick").c_str());
        ASSERT_NE(k, nullptr);

        // The picker is handled from inside the exec started by the click, so the handler must be
        // queued before the click.
        whenShown<InputPicker>([](InputPicker& p) { p.inputButton(17)->click(); });
        k->click();
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), 17) << f.name;
        for (const InputFieldCase& other : kInputFields) {
            if (other.field != f.field) {
                EXPECT_EQ(control<NumberField>(ed, other.name)->value(), 0) << f.name << " changed " << other.name;
            }
        }

        // Cancelling the picker keeps what the field already holds.
        whenShown<InputPicker>([](InputPicker& p) { p.cancelButton()->click(); });
        k->click();
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), 17) << f.name;

        // Nothing reaches the record until "OK".
        ed.cancelButton()->click();
        EXPECT_EQ(ed.result(), QDialog::Rejected);
        EXPECT_TRUE(sameBytes(ed.station(), original)) << f.name;
    }
}

TEST(StationEditor, CopyFromAnotherStationTakesAllButThisStationsNamesAndActiveBox)
{
    auto cfg = defaultConfig();
    StationEditorOptions options = defaultOptions();
    const StationConfig source = everyFieldInUse(busyStation());
    // Station 3 holds a busy source with every field in use. Station 7 gets a name containing '&',
    // to check how the menu shows it.
    options.stations[3] = source;
    options.stations[7].name.set(QStringLiteral("Piec & suszarnia"));

    StationConfig target = cfg->stations[5];
    target.name.set(QStringLiteral("Montaż B"));
    target.shortName.set(QStringLiteral("MB"));
    target.description.set(QStringLiteral("Hala C"));
    target.cycleTimeMode = 3; // no control: stays this station's
    int asked = 0;
    // Counts the discard questions. Copying must not ask, and the test expects zero questions at
    // the end.
    options.confirmDiscard = [&asked] {
        ++asked;
        return true;
    };
    StationEditor ed(5, target, options);

    // The menu offers every other station by number, name and short name.
    QMenu* menu = ed.copyButton()->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ed.copyButton()->text(), QStringLiteral("Kopiuj ze stanowiska"));
    QStringList items;
    QAction* fromThree = nullptr;
    for (QAction* a : menu->actions()) {
        items << a->text();
        if (a->data().toInt() == 3)
            fromThree = a;
    }
    // One entry per station except the edited station 5, which never appears as "5: ".
    EXPECT_EQ(items.size(), kStations - 1);
    EXPECT_FALSE(items.join(QLatin1Char('|')).contains(QStringLiteral("5: ")));
    EXPECT_TRUE(items.contains(QStringLiteral("3: Wtryskarka Łódź (WŁ2)")))
        << items.join(QLatin1Char('|')).toStdString();
    // The '&' shows doubled in the item text, since a single '&' in an action's text marks a
    // shortcut. Inactive stations are flagged "– nie aktywny", and a station without a name shows
    // as "bez nazwy".
    EXPECT_TRUE(items.contains(QStringLiteral("7: Piec && suszarnia – nie aktywny")));
    EXPECT_TRUE(items.contains(QStringLiteral("8: bez nazwy – nie aktywny")));
    ASSERT_NE(fromThree, nullptr);

    // Picks station 3 from the menu by its data value.
    fromThree->trigger();
    EXPECT_EQ(control<QComboBox>(ed, "statusMode")->currentIndex(), 3);
    // The copied inputs are station 3's: the hints say so at once.
    EXPECT_TRUE(ed.hint("cycleInput").contains(QStringLiteral("używa też stanowisko 3 (WŁ2)")))
        << ed.hint("cycleInput").toStdString();
    // The copy counts as an unsaved edit, as typing does.
    EXPECT_TRUE(ed.hasUnsavedEdits());

    ed.okButton()->click();
    const StationConfig& r = ed.station();
    for (const FlagCase& f : kFlags)
        EXPECT_EQ(r.*f.field, (f.field == &StationConfig::active ? target : source).*f.field) << f.name;
    for (const InputFieldCase& f : kInputFields)
        EXPECT_EQ(r.*f.field, source.*f.field) << f.name;
    for (const SecondsFieldCase& f : kSecondsFields)
        EXPECT_EQ(r.*f.field, source.*f.field) << f.name;
    EXPECT_EQ(r.mode, source.mode);
    EXPECT_EQ(r.timeMode, source.timeMode);
    EXPECT_EQ(r.rateBase, source.rateBase);
    EXPECT_EQ(r.statusMode, source.statusMode);
    EXPECT_EQ(r.andonMode, source.andonMode);
    EXPECT_EQ(r.panelColourMode, source.panelColourMode);
    EXPECT_EQ(r.unit.get(), source.unit.get());
    EXPECT_EQ(r.switchOnText.get(), source.switchOnText.get());
    EXPECT_EQ(r.switchOffText.get(), source.switchOffText.get());
    EXPECT_EQ(r.name.get(), QStringLiteral("Montaż B"));
    EXPECT_EQ(r.shortName.get(), QStringLiteral("MB"));
    EXPECT_EQ(r.description.get(), QStringLiteral("Hala C"));
    // The field without a control and the reserved bytes stay the target's. Byte 100 is 0 here,
    // not the source's 0x5a.
    EXPECT_EQ(r.cycleTimeMode, 3);
    EXPECT_EQ(r.reserved541[100], 0);
    EXPECT_EQ(asked, 0);
}

TEST(StationEditor, FieldsTheChosenModesIgnoreAreDisabledInPlace)
{
    struct Case {
        const char* setting;
        std::function<void(StationConfig&)> set;
        std::vector<const char*> disabled;
    };
    // Each case changes one setting of a station with every field in use and lists exactly the
    // controls it disables. "every field used" still disables the panel colour list.
    const Case cases[] = {
        {"every field used", [](StationConfig&) {}, {"panelColourMode"}},
        {"status always work",
         [](StationConfig& c) { c.statusMode = StatusMode::AlwaysWork; },
         {"panelColourMode", "statusInputA", "statusInputAPick", "statusInputB", "statusInputBPick"}},
        {"status by input A",
         [](StationConfig& c) { c.statusMode = StatusMode::WorkInput; },
         {"panelColourMode", "statusInputB", "statusInputBPick"}},
        {"failure by input A",
         [](StationConfig& c) { c.statusMode = StatusMode::FailureInput; },
         {"panelColourMode", "statusInputB", "statusInputBPick"}},
        {"no help calls",
         [](StationConfig& c) { c.andonMode = AndonMode::None; },
         {"panelColourMode", "andonInputA", "andonInputAPick", "andonInputB", "andonInputBPick"}},
        {"help by input A",
         [](StationConfig& c) { c.andonMode = AndonMode::OneInput; },
         {"panelColourMode", "andonInputB", "andonInputBPick"}},
        {"time while input on",
         [](StationConfig& c) { c.timeMode = TimeMode::WhileInputOn; },
         {"panelColourMode", "taktSeconds"}},
        {"no resume message", [](StationConfig& c) { c.resumeMessage = false; }, {"panelColourMode", "resumeSeconds"}},
        {"no switch-on message",
         [](StationConfig& c) { c.switchOnMessage = false; },
         {"panelColourMode", "switchOnText"}},
        {"no switch-off message",
         [](StationConfig& c) { c.switchOffMessage = false; },
         {"panelColourMode", "switchOffText"}},
        // clang-format off
        {"events only", [](StationConfig& c) { c.mode = StationMode::EventsOnly; },
         {"timeMode", "taktSeconds", "microStopSeconds", "showCounters", "partsPerCycle", "unit", "rateBase",
          "resetInput", "resetInputPick", "resetInputInverted", "rejectInput", "rejectInputPick", "statusMode",
          "statusInputA", "statusInputAPick", "statusInputB", "statusInputBPick", "andonMode", "andonInputA",
          "andonInputAPick", "andonInputB", "andonInputBPick", "resumeMessage", "resumeSeconds", "shiftSummary",
          "idealCycleSeconds"}},
        // clang-format on
    };
    // Every named control is shown; exactly the listed ones are disabled.
    auto check = [](StationEditor& ed, const Case& k, const char* how) {
        // Skips unnamed widgets, Qt's own "qt_" children, hint labels and the copy menu; every
        // other named control is checked.
        for (QWidget* w : ed.findChildren<QWidget*>()) {
            const QString n = w->objectName();
            if (n.isEmpty() || n.startsWith(QLatin1String("qt_")) || n.endsWith(QLatin1String("Hint")) ||
                n == QLatin1String("copyFromMenu"))
                continue;
            const bool off = std::any_of(k.disabled.begin(), k.disabled.end(),
                                         [&n](const char* d) { return n == QLatin1String(d); });
            EXPECT_EQ(w->isEnabled(), !off) << k.setting << ", " << how << ": " << n.toStdString();
            EXPECT_TRUE(w->isVisibleTo(&ed)) << k.setting << ", " << how << ": " << n.toStdString();
        }
    };
    for (const Case& k : cases) {
        const StationConfig all = everyFieldInUse(busyStation());
        StationConfig changed = all;
        k.set(changed);
        // Opened with the setting already stored.
        StationEditor opened(4, changed);
        check(opened, k, "opened so");

        // Opened with everything in use, then switched through the controls. Both routes must
        // enable and disable the same controls.
        StationEditor switched(4, all);
        // The enum value is the list index, since the lists hold items in stored order.
        control<QComboBox>(switched, "mode")->setCurrentIndex(static_cast<int>(changed.mode));
        control<QComboBox>(switched, "statusMode")->setCurrentIndex(static_cast<int>(changed.statusMode));
        control<QComboBox>(switched, "andonMode")->setCurrentIndex(static_cast<int>(changed.andonMode));
        control<QComboBox>(switched, "timeMode")->setCurrentIndex(static_cast<int>(changed.timeMode));
        control<QCheckBox>(switched, "resumeMessage")->setChecked(changed.resumeMessage);
        control<QCheckBox>(switched, "switchOnMessage")->setChecked(changed.switchOnMessage);
        control<QCheckBox>(switched, "switchOffMessage")->setChecked(changed.switchOffMessage);
        check(switched, k, "switched while open");
    }
}

TEST(StationEditor, HintsBesideTheInputsSayWhatLooksWrongWithoutStoppingOk)
{
    // Station 4 with inputs 11..18 (page button, cycle, reset, reject,
    // status A/B, andon A/B) on a 64-input concentrator; station 3 "PK3"
    // active with cycle input 30, station 6 "X6" inactive with cycle input 31,
    // station 8 "EV" event-only with reset input 32 (not used there).
    struct Case {
        const char* situation;
        std::function<void(StationConfig&, StationEditorOptions&)> set;
        const char* field;
        QString hint; // empty: no hint
    };
    // An empty hint means no hint. Where several fields share an input, the hint names them in
    // field order, for example reset input then andon B for cycle input 12.
    const Case cases[] = {
        {"nothing wrong", [](StationConfig&, StationEditorOptions&) {}, "cycleInput", {}},
        {"twice in the station", [](StationConfig& c, StationEditorOptions&) { c.resetInput = 12; }, "cycleInput",
         QStringLiteral("to samo co wejście kasujące")},
        {"twice, seen from the other field", [](StationConfig& c, StationEditorOptions&) { c.resetInput = 12; },
         "resetInput", QStringLiteral("to samo co wejście główne")},
        {"three times", [](StationConfig& c, StationEditorOptions&) { c.resetInput = c.andonInputB = 12; },
         "cycleInput", QStringLiteral("to samo co wejście kasujące, wejście B wezwania pomocy")},
        {"twice, but B is unused in that status mode",
         [](StationConfig& c, StationEditorOptions&) {
             c.statusMode = StatusMode::WorkInput;
             c.statusInputB = 12;
         },
         "cycleInput",
         {}},
        {"used by another active station", [](StationConfig& c, StationEditorOptions&) { c.andonInputA = 30; },
         "andonInputA", QStringLiteral("używa też stanowisko 3 (PK3)")},
        // clang-format off
        {"used by an inactive station", [](StationConfig& c, StationEditorOptions&) { c.andonInputA = 31; },
         "andonInputA", {}},
        {"in a field another station's mode ignores", [](StationConfig& c, StationEditorOptions&) { c.rejectInput = 32; },
         "rejectInput", {}},
        // clang-format on
        {"beyond 32 inputs",
         [](StationConfig& c, StationEditorOptions& o) {
             c.rejectInput = 33;
             o.inputCount = 32;
         },
         "rejectInput", QStringLiteral("koncentrator ma tylko 32 wejścia")},
        {"the last of 32 inputs",
         [](StationConfig& c, StationEditorOptions& o) {
             c.rejectInput = 32;
             o.inputCount = 32;
         },
         "rejectInput",
         {}},
        {"beyond 16 inputs", [](StationConfig&, StationEditorOptions& o) { o.inputCount = 16; }, "andonInputB",
         QStringLiteral("koncentrator ma tylko 16 wejść")},
        {"status B missing", [](StationConfig& c, StationEditorOptions&) { c.statusInputB = 0; }, "statusInputB",
         QStringLiteral("wybrany tryb statusu wymaga wejścia B")},
        {"status A missing", [](StationConfig& c, StationEditorOptions&) { c.statusInputA = 0; }, "statusInputA",
         QStringLiteral("wybrany tryb statusu wymaga wejścia A")},
        {"andon A missing",
         [](StationConfig& c, StationEditorOptions&) {
             c.andonMode = AndonMode::OneInput;
             c.andonInputA = 0;
         },
         "andonInputA", QStringLiteral("wybrany tryb wezwania wymaga wejścia A")},
        {"no status inputs needed",
         [](StationConfig& c, StationEditorOptions&) {
             c.statusMode = StatusMode::AlwaysWork;
             c.statusInputA = 0;
         },
         "statusInputA",
         {}},
        {"no reject counting", [](StationConfig& c, StationEditorOptions&) { c.rejectInput = 0; }, "rejectInput", {}},
        {"all at once",
         [](StationConfig& c, StationEditorOptions& o) {
             // Page button 40 breaks three rules at once. Their parts are joined by "; " in this
             // order: the concentrator's range, the same station, another station.
             c.pageButtonInput = 40;
             c.cycleInput = 40;
             o.stations[3].cycleInput = 40;
             o.inputCount = 32;
         },
         "pageButtonInput",
         QStringLiteral("koncentrator ma tylko 32 wejścia; to samo co wejście główne; używa też stanowisko 3 (PK3)")},
    };
    for (const Case& k : cases) {
        StationEditorOptions o = defaultOptions();
        o.stations[3].active = true;
        o.stations[3].shortName.set(QStringLiteral("PK3"));
        o.stations[3].cycleInput = 30;
        o.stations[6].shortName.set(QStringLiteral("X6"));
        o.stations[6].cycleInput = 31;
        o.stations[8].active = true;
        o.stations[8].mode = StationMode::EventsOnly;
        o.stations[8].resetInput = 32;
        StationConfig c = everyFieldInUse(busyStation());
        k.set(c, o);
        // Shown so that isVisible reflects whether the hint label is displayed.
        StationEditor ed(4, c, o);
        ed.show();
        EXPECT_EQ(ed.hint(k.field), k.hint) << k.situation;
        auto* label = ed.findChild<QLabel*>(QLatin1String(k.field) + QStringLiteral("Hint"));
        ASSERT_NE(label, nullptr) << k.field;
        // The label shows only when there is a hint, and its tooltip carries the full hint text.
        EXPECT_EQ(label->isVisible(), !k.hint.isEmpty()) << k.situation;
        EXPECT_EQ(label->toolTip(), k.hint) << k.situation;
        ed.okButton()->click();
        EXPECT_EQ(ed.result(), QDialog::Accepted) << k.situation; // a hint never stops "OK"
    }
}

TEST(StationEditor, HintsFollowTheTyping)
{
    StationConfig c = everyFieldInUse(busyStation());
    StationEditor ed(4, c);
    ed.show();
    // The explanation beside the reject input is found by its text, since it has no object name.
    QLabel* note = nullptr;
    for (QLabel* l : ed.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("0 - liczenie braków wyłaczone"))
            note = l;
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    // Reject input 12 now matches busyStation's cycle input 12, so both fields get a hint naming
    // the other.
    typeNumber(control<NumberField>(ed, "rejectInput"), QStringLiteral("12"));
    EXPECT_EQ(ed.hint("rejectInput"), QStringLiteral("to samo co wejście główne"));
    EXPECT_EQ(ed.hint("cycleInput"), QStringLiteral("to samo co wejście braków"));
    EXPECT_FALSE(note->isVisible()); // the hint takes the explanation's line
    control<QComboBox>(ed, "statusMode")->setCurrentIndex(0);
    // Reject input 0 turns reject counting off: both hints clear and the explanation shows again.
    typeNumber(control<NumberField>(ed, "rejectInput"), QStringLiteral("0"));
    EXPECT_TRUE(ed.hint("rejectInput").isEmpty());
    EXPECT_TRUE(ed.hint("cycleInput").isEmpty());
    EXPECT_TRUE(note->isVisible());
}

// ---- unsaved edits ------------------------------------------------------------------

TEST(ConfigDialogs, EscAndTheCloseBoxAskBeforeEditsAreLostAnulujAndEnterDoNot)
{
    // Both configuration dialogues behave alike; each gets a text field to
    // edit and a question that answers as the case says.
    struct Dialog {
        // make receives the question the dialog asks before edits are lost; cancel finds that
        // dialog's "Anuluj" button.
        const char* name;
        std::function<std::unique_ptr<QDialog>(std::function<bool()>)> make;
        const char* textField;
        std::function<QPushButton*(QDialog&)> cancel;
    };
    auto cfg = defaultConfig();
    const StationConfig station = everyFieldInUse(cfg->stations[2]);
    const Dialog dialogs[] = {
        {"station editor",
         [&station](std::function<bool()> ask) {
             StationEditorOptions o;
             o.confirmDiscard = std::move(ask);
             return std::unique_ptr<QDialog>(new StationEditor(2, station, o));
         },
         "name", [](QDialog& d) { return static_cast<StationEditor&>(d).cancelButton(); }},
        {"global settings",
         [](std::function<bool()> ask) {
             // The global settings dialog takes its question through a setter rather than through
             // options.
             auto* d = new GlobalSettingsDialog(GlobalSettings{});
             d->setConfirmDiscard(std::move(ask));
             return std::unique_ptr<QDialog>(d);
         },
         "topCaption", [](QDialog& d) { return static_cast<GlobalSettingsDialog&>(d).cancelButton(); }},
    };
    enum class Way { Esc, CloseBox, Anuluj, Enter };
    struct Case {
        const char* what;
        bool edit;
        Way way;
        bool answer; // what the question answers
        int asked;   // times the question is asked
        bool open;   // the dialogue still open afterwards
        int result;  // when closed
    };
    // With edits, a true answer closes the dialog Rejected and a false answer keeps it open.
    // Without edits nothing is asked. Anuluj and Enter never ask.
    const Case cases[] = {
        {"Esc without edits", false, Way::Esc, false, 0, false, QDialog::Rejected},
        {"Esc, edits kept", true, Way::Esc, false, 1, true, 0},
        {"Esc, edits dropped", true, Way::Esc, true, 1, false, QDialog::Rejected},
        {"close box, edits kept", true, Way::CloseBox, false, 1, true, 0},
        {"close box, edits dropped", true, Way::CloseBox, true, 1, false, QDialog::Rejected},
        {"close box without edits", false, Way::CloseBox, false, 0, false, QDialog::Rejected},
        {"Anuluj drops without asking", true, Way::Anuluj, false, 0, false, QDialog::Rejected},
        {"Enter confirms", true, Way::Enter, false, 0, false, QDialog::Accepted},
    };
    for (const Dialog& d : dialogs) {
        for (const Case& k : cases) {
            int asked = 0;
            // A fresh dialog and counter for each case.
            auto dialog = d.make([&asked, &k] {
                ++asked;
                return k.answer;
            });
            dialog->show();
            auto* field = dialog->findChild<QLineEdit*>(QLatin1String(d.textField));
            ASSERT_NE(field, nullptr) << d.name;
            // Esc and Return are clicked on this field, so it needs focus as it would have while
            // the user types.
            field->setFocus();
            if (k.edit)
                typeText(field, QStringLiteral("Z"));
            switch (k.way) {
            case Way::Esc: QTest::keyClick(field, Qt::Key_Escape); break;
            case Way::CloseBox: dialog->close(); break;
            case Way::Anuluj: d.cancel(*dialog)->click(); break;
            case Way::Enter: QTest::keyClick(field, Qt::Key_Return); break;
            }
            EXPECT_EQ(asked, k.asked) << d.name << ": " << k.what;
            EXPECT_EQ(dialog->isVisible(), k.open) << d.name << ": " << k.what;
            if (!k.open) {
                // The result is only checked for closed dialogs; the open cases carry 0 there.
                EXPECT_EQ(dialog->result(), k.result) << d.name << ": " << k.what;
            }
        }
    }
}

TEST(StationEditor, EnterInANumberFieldTakesWhatIsTypedAndConfirms)
{
    auto cfg = defaultConfig();
    StationEditor ed(2, everyFieldInUse(cfg->stations[2]));
    ed.show();
    NumberField* f = control<NumberField>(ed, "cycleInput");
    f->setFocus();
    // 80 is beyond the 64 limit, and Enter confirms without the field losing focus first; the
    // stored value is still the bound, 64.
    typeNumber(f, QStringLiteral("80"));
    QTest::keyClick(f, Qt::Key_Enter);
    EXPECT_FALSE(ed.isVisible());
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_EQ(ed.station().cycleInput, 64);
}

// ---- input picker from the editor ------------------------------------------------

TEST(StationEditor, PickerShowsTheFieldsInputAndTheInputsInUse)
{
    auto cfg = defaultConfig();
    StationEditorOptions o = defaultOptions();
    o.stations[3].active = true;
    o.stations[3].shortName.set(QStringLiteral("PK3"));
    // Station 3 is active and uses input 9. Station 6 is inactive, so its input 10 counts as free.
    // Status input B (5) is unused under WorkInput, so it is free too. Input 33 lies beyond the 32
    // inputs.
    o.stations[3].cycleInput = 9;
    o.stations[6].cycleInput = 10; // inactive: free
    o.inputCount = 32;
    StationConfig c = everyFieldInUse(cfg->stations[4]);
    c.cycleInput = 2;
    c.resetInput = 21;
    c.statusMode = StatusMode::WorkInput;
    c.statusInputB = 5; // not used in this status mode: free
    StationEditor ed(4, c, o);

    struct Probe {
        int input;
        QColor colour; // invalid: the usual button
        const char* tip;
        bool enabled;
    };
    const Probe probes[] = {
        {21, InputPicker::kCurrentColour, "", true},
        {2, InputPicker::kUsedColour, "to stanowisko: wejście główne", true},
        {9, InputPicker::kUsedColour, "stanowisko 3 (PK3): wejście główne", true},
        {10, QColor(), "", true},
        {5, QColor(), "", true},
        {1, QColor(), "", true},
        {33, QColor(), "brak modułu", false},
    };
    bool shown = false;
    // The probes run in the picker opened from the reset field, whose current input is 21.
    whenShown<InputPicker>([&](InputPicker& p) {
        shown = true;
        const QColor usual = p.cancelButton()->palette().color(QPalette::Button);
        for (const Probe& k : probes) {
            QPushButton* b = p.inputButton(k.input);
            EXPECT_EQ(b->palette().color(QPalette::Button), k.colour.isValid() ? k.colour : usual) << k.input;
            EXPECT_TRUE(b->toolTip().contains(QString::fromUtf8(k.tip)))
                << k.input << ": " << b->toolTip().toStdString();
            EXPECT_EQ(b->isEnabled(), k.enabled) << k.input;
        }
        // Focus starts on the current input, not on input 1.
        EXPECT_EQ(p.focusWidget(), p.inputButton(21));
        EXPECT_TRUE(p.legend()->text().contains(QStringLiteral("bieżące wejście")));
        // The legend lists the inputs already in use: this station's 2 and station 3's 9.
        EXPECT_TRUE(p.legend()->text().contains(QStringLiteral("już używane: 2, 9")));
        p.cancelButton()->click();
    });
    control<QPushButton>(ed, "resetInputPick")->click();
    EXPECT_TRUE(shown);

    // A field without an input: focus on "anuluj".
    shown = false;
    whenShown<InputPicker>([&](InputPicker& p) {
        shown = true;
        EXPECT_EQ(p.focusWidget(), p.cancelButton());
        EXPECT_TRUE(p.legend()->text().startsWith(QStringLiteral("bez wejścia")));
        p.cancelButton()->click();
    });
    control<QPushButton>(ed, "rejectInputPick")->click();
    EXPECT_TRUE(shown);
}

// ---- every caption stands beside its own control ---------------------------------

// The control a caption names on screen: a check box or radio button named
// for the control is its own caption; a group's title names the group's
// list; any other caption names the nearest field to its right on the same
// row, or with `below` the nearest one under it.
QWidget* controlOfCaption(QWidget& dialog, const char* group, const char* caption, const char* control, bool below)
{
    // Captions are compared trimmed, so padding spaces in the dialog's texts do not matter.
    const QString wanted = QString::fromUtf8(caption).trimmed();
    auto textOf = [](QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            return g->title();
        return QString();
    };
    auto groupOf = [](QWidget* w) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* g = qobject_cast<QGroupBox*>(p))
                return g->title().trimmed();
        return QString();
    };
    std::vector<QWidget*> found;
    // Every widget whose label, button text or group title equals the caption. With a group given,
    // the nearest enclosing group box's title must also match it.
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (textOf(w).trimmed() == wanted && (!group || groupOf(w) == QString::fromUtf8(group)))
            found.push_back(w);
    // A caption must match exactly one widget; otherwise nothing is returned and the case fails.
    EXPECT_EQ(found.size(), 1u) << caption;
    if (found.size() != 1)
        return nullptr;
    QWidget* c = found.front();
    // A button whose own text is the caption is the control, but only if its name is the expected
    // one. Otherwise its neighbour is searched, as for "Komunikat o zalączeniu" and its text
    // field.
    if (qobject_cast<QAbstractButton*>(c) && c->objectName() == QLatin1String(control))
        return c;
    // A group box title names the list inside the group.
    if (auto* g = qobject_cast<QGroupBox*>(c))
        return g->findChild<QComboBox*>();
    QWidget* best = nullptr;
    // Only the caption's siblings that are spin boxes, line edits or lists can be its control.
    for (QWidget* w : c->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!qobject_cast<QAbstractSpinBox*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w))
            continue;
        const QRect r = w->geometry();
        const QRect k = c->geometry();
        // Right of the caption: its left edge at or past the caption's right edge, with its
        // vertical centre within the caption's rows. Below: its top at or under the caption's
        // bottom, overlapping it horizontally. The nearest such widget wins.
        const bool beside = below ? r.top() >= k.bottom() && r.left() < k.right() && r.right() > k.left()
                                  : r.left() >= k.right() && r.center().y() >= k.top() && r.center().y() <= k.bottom();
        if (beside && (!best || (below ? r.top() < best->y() : r.left() < best->x())))
            best = w;
    }
    return best;
}

struct CaptionCase {
    const char* group; // the caption's group box, where a caption is not unique
    const char* caption;
    const char* control;
    bool below = false;
};

void expectCaptionsBesideTheirControls(QWidget& dialog, const std::vector<CaptionCase>& cases)
{
    // Shown first so that every widget has its final geometry.
    dialog.show();
    for (const CaptionCase& k : cases) {
        QWidget* c = controlOfCaption(dialog, k.group, k.caption, k.control, k.below);
        // "nothing" stands in the message when no control was found.
        EXPECT_EQ(c ? c->objectName().toStdString() : std::string("nothing"), k.control)
            << (k.group ? k.group : "") << " / " << k.caption;
    }
}

TEST(StationEditor, EveryCaptionStandsBesideItsOwnControl)
{
    // The group disambiguates repeated captions such as "Wejście A". Two switch captions appear
    // twice: once for the check box they label, once for the text field to its right.
    const std::vector<CaptionCase> cases = {
        {nullptr, "Nadzorca AKTYWNY", "active"},
        {nullptr, "Tryb pracy", "mode"},
        {nullptr, "Nazwa", "name"},
        {nullptr, "Nazwa krótka (3 znaki)", "shortName"},
        {nullptr, "Opis", "description"},
        {nullptr, "Wejcie sterujące wyswietlaniem", "pageButtonInput"},
        {nullptr, "Wejście glówne", "cycleInput"},
        {nullptr, "Zaneguj stan wejścia glównego", "cycleInputInverted"},
        {"Filtr", "opóźnienia załączenia", "onDelaySeconds"},
        {"Filtr", "opóźnienia wyłączenia", "offDelaySeconds"},
        {"Filtr", "blokady", "blockSeconds"},
        {"Czas pracy,  mikro postoje", "Sposób naliczania czasu", "timeMode"},
        {"Czas pracy,  mikro postoje", "Czas TT dla trybu doliczania", "taktSeconds"},
        {"Czas pracy,  mikro postoje", "Czas mikro postojów", "microStopSeconds"},
        {"Licznik cykli", "Licz cykle / produkt", "showCounters"},
        {"Licznik cykli", "Przelicznik  na impuls (krotność)", "partsPerCycle"},
        {"Licznik cykli", "jednostka", "unit"},
        {"Licznik cykli", "Podstawa wyznaczenia wydajności", "rateBase"},
        {"Licznik cykli", "Idealny czas cyklu [s]", "idealCycleSeconds"},
        {"Licznik kasowalne", "Wejście kasujące", "resetInput"},
        {"Licznik kasowalne", "Zaneguj", "resetInputInverted"},
        {"Braki", "Wejście liczące braki", "rejectInput"},
        {nullptr, "Status", "statusMode"},
        {"Status", "Wejście A", "statusInputA"},
        {"Status", "Wejście B", "statusInputB"},
        {nullptr, "Andon", "andonMode"},
        {"Andon", "Wejście A", "andonInputA"},
        {"Andon", "Wejście B", "andonInputB"},
        {"Komunikaty", "Komunikat o wznowieniu", "resumeMessage"},
        {"Komunikaty", "Czas wznowienia", "resumeSeconds"},
        {"Komunikaty", "Podsumowanie zmiany roboczej", "shiftSummary"},
        {"Zdarzenia On Off", "Komunikat o zalączeniu", "switchOnMessage"},
        {"Zdarzenia On Off", "Komunikat o zalączeniu", "switchOnText"},
        {"Zdarzenia On Off", "Komunikat o wylączeniu", "switchOffMessage"},
        {"Zdarzenia On Off", "Komunikat o wylączeniu", "switchOffText"},
        {"Zdarzenia On Off", "Kolor panelu przy aktywnym wejsciu (tylko tryb 1)", "panelColourMode"},
    };
    StationEditor ed(1, sampleStation(), sampleOptions());
    expectCaptionsBesideTheirControls(ed, cases);
}

TEST(GlobalSettingsDialog, EveryCaptionStandsBesideItsOwnControl)
{
    // The top caption's field lies under its caption, hence below = true.
    const std::vector<CaptionCase> cases = {
        {nullptr, "przejdz w tryb sterowania wejsciami", "startWithButtonNavigation"},
        {nullptr, "ustaw duzy widok rejestru zdarzen", "largeEventLayout"},
        {nullptr, "Czas powrotu do ekranu glownego", "returnSeconds"},
        {nullptr, "górny napis (jeli widoczny)", "topCaption", true},
        {"Schemat zmian roboczych", "1 zmiana: 6-14,  2 zmiana 14-22, 3 zmiana 22-6", "shiftScheme0"},
        {"Schemat zmian roboczych", "1 zmiana: 7-15,  2 zmiana 15-23, 3 zmiana 23-7", "shiftScheme1"},
        {"Kolory OEE", "zielony od OEE [%]", "oeeGood"},
        {"Kolory OEE", "żółty od OEE [%] (niżej czerwony)", "oeeFair"},
    };
    GlobalSettingsDialog d(GlobalSettings{});
    expectCaptionsBesideTheirControls(d, cases);
}

// ---- overview -------------------------------------------------------------------

class ConfigWindows : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
        // The board is made after the folder exists. Loading without "vacfg.dat" leaves the
        // defaults, and the first test expects no file to appear.
        board = std::make_unique<Board>();
        board->loadConfiguration();
    }
    std::unique_ptr<ConfigOverview> makeOverview()
    {
        ConfigOverviewOptions o;
        o.errorBox = [this](const QString& m) { errors << m; };
        return std::make_unique<ConfigOverview>(*board, o);
    }
    StationConfig live(int s)
    {
        // A copy taken under the records lock, so it does not change while the test reads it.
        RecordsLock lk = board->lock();
        return board->state(lk).station(s);
    }
    // Edits the live configuration under the lock without going through any window, as a change
    // "behind the overview's back".
    template <class F>
    void changeLive(F change)
    {
        RecordsLock lk = board->lock();
        change(board->state(lk).config);
    }
    // The configuration file as the board would load it.
    std::unique_ptr<BoardConfig> fromFile()
    {
        auto c = std::make_unique<BoardConfig>();
        // loadConfig's result state is ignored here; a missing or bad file gives whatever
        // loadConfig leaves in the fresh record.
        loadConfig(*c);
        return c;
    }
    static bool isActiveTile(ConfigOverview& o, int s)
    {
        // An active tile is told by its background colour alone; an inactive one also by its label
        // text.
        return o.tile(s)->palette().color(QPalette::Window) == QColor(216, 216, 216);
    }
    static bool isInactiveTile(ConfigOverview& o, int s)
    {
        return o.tile(s)->palette().color(QPalette::Window) == QColor(128, 128, 128) &&
               o.tileLabel(s)->text() == QStringLiteral("nie aktywny");
    }

    std::unique_ptr<Board> board;
    QStringList errors;
};

TEST_F(ConfigWindows, WithoutAFileEveryTileIsInactiveAndFourPanelsShow)
{
    auto o = makeOverview();
    // Four columns 263 px apart and three rows 143 px apart. Station 6 lies in column (6-1)%4 = 1
    // and row (6-1)/4 = 1, giving x 279 and y 159.
    EXPECT_EQ(o->size(), QSize(1073, 530));
    const int xs[] = {16, 279, 542, 805};
    const int ys[] = {16, 159, 302};
    for (int s = 1; s <= kStations; ++s) {
        EXPECT_TRUE(isInactiveTile(*o, s)) << s;
        EXPECT_EQ(o->tile(s)->geometry(), QRect(xs[(s - 1) % 4], ys[(s - 1) / 4], 252, 137)) << s;
        EXPECT_EQ(o->changeButton(s)->text(), QStringLiteral("zmień"));
        EXPECT_EQ(o->changeButton(s)->geometry(), QRect(160, 104, 75, 25));
    }
    // No active station still gives four panels, one full row.
    EXPECT_EQ(o->panelCountLabel()->text(), QStringLiteral("widocznych paneli 4"));
    EXPECT_EQ(o->reminder()->text(), QStringLiteral("Zmiany działają od razu, restart nie jest potrzebny."));
    EXPECT_EQ(o->reminder()->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    EXPECT_EQ(o->globalSettingsButton()->geometry(), QRect(805, 480, 252, 42));

    // Closing the overview saves nothing.
    o->okButton()->click();
    EXPECT_EQ(o->result(), QDialog::Accepted);
    EXPECT_FALSE(exists("vacfg.dat"));
}

TEST_F(ConfigWindows, ConfirmedEditorAppliesTheStationAndSavesAtOnce)
{
    auto o = makeOverview();
    whenShown<StationEditor>([](StationEditor& ed) {
        EXPECT_EQ(ed.stationNumber(), 9);
        ed.findChild<QCheckBox*>(QStringLiteral("active"))->setChecked(true);
        typeText(ed.findChild<QLineEdit*>(QStringLiteral("name")), QStringLiteral("Prasa 9"));
        typeNumber(ed.findChild<NumberField*>(QStringLiteral("cycleInput")), QStringLiteral("80"));
        ed.okButton()->click();
    });
    // Station 9 opens its editor, which runs the queued handler and returns once OK is clicked.
    o->changeButton(9)->click();

    EXPECT_TRUE(isActiveTile(*o, 9));
    EXPECT_TRUE(o->tileLabel(9)->text().startsWith(QStringLiteral("<b>Prasa 9</b>")));
    // Station 9 lies on the third row, so the count shown rises to 12 panels.
    EXPECT_EQ(o->panelCountLabel()->text(), QStringLiteral("widocznych paneli 12"));
    EXPECT_TRUE(live(9).active);
    // The 80 typed settled at 64, both in the live record and in the file.
    EXPECT_EQ(live(9).cycleInput, 64);
    ASSERT_TRUE(exists("vacfg.dat"));
    EXPECT_EQ(read("vacfg.dat").size(), 117892);
    auto file = fromFile();
    EXPECT_TRUE(file->stations[9].active);
    EXPECT_EQ(file->stations[9].name.get(), QStringLiteral("Prasa 9"));
    EXPECT_EQ(file->stations[9].cycleInput, 64);
    EXPECT_TRUE(errors.isEmpty());
    {
        // The running wall keeps the arrangement it started with.
        RecordsLock lk = board->lock();
        EXPECT_EQ(board->state(lk).live.panelCount, 4);
    }

    // "OK" without a change still saves (the same bytes).
    QFile::remove(path("vacfg.dat"));
    whenShown<StationEditor>([](StationEditor& ed) { ed.okButton()->click(); });
    o->changeButton(9)->click();
    ASSERT_TRUE(exists("vacfg.dat"));
    EXPECT_TRUE(sameBytes(fromFile()->stations[9], live(9)));
}

TEST_F(ConfigWindows, CancelledEditorLeavesRecordAndFileButRefreshesTheTiles)
{
    auto o = makeOverview();
    whenShown<StationEditor>([](StationEditor& ed) {
        ed.findChild<QCheckBox*>(QStringLiteral("active"))->setChecked(true);
        ed.okButton()->click();
    });
    o->changeButton(2)->click();
    // The file written by the first confirmed editor; the cancelled one must leave it byte for
    // byte.
    const QByteArray before = read("vacfg.dat");
    ASSERT_EQ(before.size(), 117892);
    const StationConfig live2 = live(2);

    // Station 5 is switched on behind the overview's back; the cancelled
    // editor still refreshes every tile.
    changeLive([](BoardConfig& c) { c.stations[5].active = true; });
    whenShown<StationEditor>([](StationEditor& ed) {
        ed.findChild<QCheckBox*>(QStringLiteral("active"))->setChecked(false);
        typeText(ed.findChild<QLineEdit*>(QStringLiteral("name")), QStringLiteral("zmiana"));
        ed.cancelButton()->click();
    });
    o->changeButton(2)->click();
    EXPECT_EQ(read("vacfg.dat"), before);
    EXPECT_TRUE(sameBytes(live(2), live2));
    EXPECT_TRUE(isActiveTile(*o, 2));
    EXPECT_TRUE(isActiveTile(*o, 5));
    // Stations 2 and 5 are active; station 5 on the second row gives 8 panels.
    EXPECT_EQ(o->panelCountLabel()->text(), QStringLiteral("widocznych paneli 8"));
}

TEST_F(ConfigWindows, TilesShowTheStationsOwnMarkupAndSummary)
{
    changeLive([](BoardConfig& c) {
        StationConfig& s = c.stations[1];
        s.active = true;
        s.name.set(QStringLiteral("Piec <b>2</b>"));
        s.shortName.set(QStringLiteral("P2"));
        s.description.set(QStringLiteral("Hala <i>B</i>"));
        s.cycleInput = 1;
        s.pageButtonInput = 2;
        s.resetInput = 3;
        s.rejectInput = 4;
        s.statusMode = StatusMode::TwoInputs;
        s.statusInputA = 5;
        s.statusInputB = 6;
        s.andonMode = AndonMode::TwoInputs;
        s.andonInputA = 7;
        s.andonInputB = 8;
        StationConfig& e = c.stations[2];
        e.active = true;
        e.mode = StationMode::EventsOnly;
        e.cycleInput = 9;
    });
    auto o = makeOverview();
    const QString t1 = o->tileLabel(1)->text();
    // The summary letters follow the inputs set above: G cycle, D page button, R reset, B reject,
    // SA/SB status, AA/AB andon.
    EXPECT_TRUE(t1.contains(QStringLiteral("G:1  D:2  R:3  B:4  SA:5  SB:6  AA:7  AB:8"))) << t1.toStdString();
    EXPECT_TRUE(t1.contains(QStringLiteral("<i>Licznik cykli i czasu pracy</i>")));
    const QString shown1 = plainTextOf(t1);
    EXPECT_TRUE(shown1.startsWith(QStringLiteral("Piec 2"))) << shown1.toStdString(); // <b> is markup, not text
    EXPECT_TRUE(shown1.contains(QStringLiteral("P2")));
    EXPECT_TRUE(shown1.contains(QStringLiteral("Hala B")));
    // The label is rich text, so the stored markup is rendered rather than shown as tags.
    EXPECT_EQ(o->tileLabel(1)->textFormat(), Qt::RichText);
    const QString t2 = o->tileLabel(2)->text();
    EXPECT_TRUE(t2.contains(QStringLiteral("<i>Tylko rejestracja zdarzeń</i>")));
    // An events-only tile still shows its cycle input as G.
    EXPECT_TRUE(t2.contains(QStringLiteral("G:9")));
}

TEST_F(ConfigWindows, StoredMarkupCannotLoadAnyResource)
{
    // A red picture beside the program: shown, it would colour the tile.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString pic = path("red.png");
    ASSERT_TRUE(red.save(pic));
    // The same picture given as a file URL; the later cases use the bare path.
    const QString url = QUrl::fromLocalFile(pic).toString();

    // Each case tries a different way of loading a picture: a remote and a local img, upper case
    // with size, an unquoted source, a table background, and a style background followed by an img
    // with a slash instead of a space.
    const QString cases[] = {
        QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">"),
        QStringLiteral("<img src=\"%1\">").arg(url),
        QStringLiteral("<IMG SRC='%1' width=40 height=40>").arg(pic),
        QStringLiteral("<img src=%1>").arg(pic),
        QStringLiteral("<table background=\"%1\" width=80 height=40><tr><td>x</td></tr></table>").arg(pic),
        QStringLiteral("<font color=red style=\"background-image:url(%1)\">x</font><img/src=\"%1\">").arg(pic),
    };

    std::vector<QUrl> requested;
    // Every resource the default provider is asked for is recorded and nothing is returned. Any
    // load attempt shows up in requested, and no picture can be drawn through this path.
    QTextDocument::setDefaultResourceProvider([&requested](const QUrl& u) {
        requested.push_back(u);
        return QVariant();
    });
    // Counts only pixels that are exactly pure red, the picture's fill.
    auto countRed = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == qRgb(255, 0, 0);
        return n;
    };
    for (const QString& markup : cases) {
        changeLive([&markup](BoardConfig& c) {
            c.stations[1].active = true;
            c.stations[1].description.set(markup);
        });
        // A plain rich-text label shows the danger is real for the picture cases.
        requested.clear();
        // A plain rich-text label given the same markup serves as the control case.
        QLabel plain;
        plain.setTextFormat(Qt::RichText);
        plain.setText(markup);
        plain.resize(229, 86);
        const int plainRed = countRed(plain.grab().toImage());
        const bool plainAsked = !requested.empty();

        requested.clear();
        auto o = makeOverview();
        const int tileRed = countRed(o->tileLabel(1)->grab().toImage());
        // The message, which reads the first request, is only built when the check fails, that is
        // when requested holds something.
        EXPECT_TRUE(requested.empty()) << markup.toStdString() << " asked for "
                                       << requested.front().toString().toStdString();
        EXPECT_EQ(tileRed, 0) << markup.toStdString();
        // The tile's text must keep no "src" in any letter case.
        EXPECT_FALSE(o->tileLabel(1)->text().contains(QStringLiteral("src"), Qt::CaseInsensitive));
        // Each case must do something in the plain label, either asking for a resource or painting
        // red. Otherwise it would prove nothing about the tile.
        EXPECT_TRUE(plainAsked || plainRed > 0) << "case shows no danger: " << markup.toStdString();
    }
    // The default provider is put back, so later tests get the usual resource loading.
    QTextDocument::setDefaultResourceProvider({});
}

// ---- global settings ----------------------------------------------------------------

TEST_F(ConfigWindows, GlobalSettingsStoreBoundedReturnTimeAndCutCaption)
{
    struct Case {
        const char* typedSeconds;
        int storedSeconds;
    };
    // The return time settles into 30..9999: 10 rises to 30, 12345 falls to 9999, and an empty
    // field also gives 30, unlike the station fields where empty stores 0.
    const Case cases[] = {{"10", 30}, {"60", 60}, {"12345", 9999}, {"", 30}, {"9999", 9999}};
    // setText rather than typing, yet the field still cuts the text to 200 characters at once.
    const QString longCaption = QString(200, u'Ż') + QStringLiteral("reszta za długa");
    for (const Case& k : cases) {
        auto o = makeOverview();
        whenShown<GlobalSettingsDialog>([&k, &longCaption](GlobalSettingsDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("ustawienia globalne"));
            d.startWithButtonNavigation()->setChecked(true);
            d.largeEventLayout()->setChecked(true);
            typeNumber(d.returnSeconds(), QString::fromLatin1(k.typedSeconds));
            d.topCaption()->setText(longCaption);
            EXPECT_EQ(d.topCaption()->text(), QString(200, u'Ż')); // what shows is what is stored
            d.okButton()->click();
        });
        o->globalSettingsButton()->click();
        auto file = fromFile();
        EXPECT_EQ(file->returnSeconds, k.storedSeconds) << k.typedSeconds;
        EXPECT_TRUE(file->startWithButtonNavigation);
        EXPECT_TRUE(file->largeEventLayout);
        EXPECT_EQ(file->topCaption.get(), QString(200, u'Ż'));
        RecordsLock lk = board->lock();
        EXPECT_EQ(board->state(lk).config.returnSeconds, k.storedSeconds);
    }

    // Cancelled: nothing written, nothing changed.
    const QByteArray before = read("vacfg.dat");
    auto o = makeOverview();
    whenShown<GlobalSettingsDialog>([](GlobalSettingsDialog& d) {
        EXPECT_EQ(d.returnSeconds()->value(), 9999); // opens on the stored values
        EXPECT_TRUE(d.startWithButtonNavigation()->isChecked());
        d.startWithButtonNavigation()->setChecked(false);
        typeNumber(d.returnSeconds(), QStringLiteral("45"));
        d.cancelButton()->click();
    });
    o->globalSettingsButton()->click();
    EXPECT_EQ(read("vacfg.dat"), before);
    RecordsLock lk = board->lock();
    EXPECT_TRUE(board->state(lk).config.startWithButtonNavigation);
    EXPECT_EQ(board->state(lk).config.returnSeconds, 9999);
}

TEST_F(ConfigWindows, OeeThresholdsOpenAsInForceAndAreStoredAndReadBack)
{
    struct Case {
        const char* good;
        const char* fair;
        OeeThresholds shownNext; // as the dialogue opens again, and in force
    };
    // 150 caps at 100 and 0 rises to 1; the other pairs store as typed.
    const Case cases[] = {{"90", "70", {90, 70}}, {"150", "0", {100, 1}}, {"85", "60", {85, 60}}};
    // A file written before the thresholds holds zero there: the defaults.
    OeeThresholds shown{85, 60};
    for (const Case& k : cases) {
        auto o = makeOverview();
        whenShown<GlobalSettingsDialog>([&k, &shown](GlobalSettingsDialog& d) {
            EXPECT_EQ(d.oeeGood()->value(), shown.good);
            EXPECT_EQ(d.oeeFair()->value(), shown.fair);
            typeNumber(d.oeeGood(), QString::fromLatin1(k.good));
            typeNumber(d.oeeFair(), QString::fromLatin1(k.fair));
            d.okButton()->click();
        });
        o->globalSettingsButton()->click();
        EXPECT_EQ(oeeThresholds(*fromFile()), k.shownNext) << k.good << "/" << k.fair;
        RecordsLock lk = board->lock();
        EXPECT_EQ(oeeThresholds(board->state(lk).config), k.shownNext) << k.good << "/" << k.fair;
        // The next dialog must open on what the previous one stored.
        shown = k.shownNext;
    }
}

TEST_F(ConfigWindows, ShiftSchemeIsStoredAndRulesTheCalendarAfterARestart)
{
    auto o = makeOverview();
    whenShown<GlobalSettingsDialog>([](GlobalSettingsDialog& d) {
        EXPECT_TRUE(d.shiftScheme(0)->isChecked());
        d.shiftScheme(1)->setChecked(true);
        d.okButton()->click();
    });
    o->globalSettingsButton()->click();
    ASSERT_EQ(read("vacfg.dat").size(), 117892);
    // The test reads the scheme from byte 117086 of the file; choosing the second scheme leaves 1
    // there.
    EXPECT_EQ(read("vacfg.dat").at(117086), 1);

    struct Case {
        int storedScheme; // the byte in the file
        int hour, minute;
        int shift;
    };
    // Scheme 1 changes shift at 7, 15 and 23, so 6:59 still belongs to shift 3. Scheme 0 changes
    // at 6, 14 and 22.
    const Case cases[] = {
        {1, 6, 59, 3}, {1, 7, 0, 1},   {1, 14, 59, 1}, {1, 15, 0, 2}, {1, 22, 59, 2}, {1, 23, 0, 3},
        {0, 6, 0, 1},  {0, 13, 59, 1}, {0, 14, 0, 2},  {0, 22, 0, 3}, {7, 6, 0, 1}, // a value no window writes counts as the first scheme
    };
    for (const Case& k : cases) {
        QByteArray bytes = read("vacfg.dat");
        // The byte is patched in the file itself, so the value reaches the board only through
        // loading at a restart.
        bytes[117086] = static_cast<char>(k.storedScheme);
        write("vacfg.dat", bytes);
        Board restarted;
        restarted.loadConfiguration();
        // The shift state is loaded after the configuration that holds the scheme.
        restarted.loadShiftState();
        EXPECT_EQ(restarted.shifts().shiftAt(encodeDateTime(2024, 3, 4, k.hour, k.minute, 0)), k.shift)
            << "scheme byte " << k.storedScheme << " at " << k.hour << ":" << k.minute;
    }
}

// ---- what waits for a restart ---------------------------------------------------------

TEST(RestartReminder, NamesOnlyWhatDiffersFromWhatTheBoardStartedWith)
{
    struct Case {
        const char* change;
        std::function<void(BoardState&)> set;
        QStringList needs;
    };
    // Panels cover rows up to the last active station: station 5 gives 8, station 2 stays at 4.
    // Only active stations with no status inputs that are not working are listed, and an added
    // status input removes the note.
    const Case cases[] = {
        {"nothing", [](BoardState&) {}, {}},
        {"a station on the second row",
         [](BoardState& s) { s.station(5).active = true; },
         {QStringLiteral("liczba paneli na ścianie: teraz 4, po restarcie 8")}},
        {"a station on the first row", [](BoardState& s) { s.station(2).active = true; }, {}},
        {"the third row emptied",
         [](BoardState& s) { s.live.panelCount = 12; },
         {QStringLiteral("liczba paneli na ścianie: teraz 12, po restarcie 4")}},
        {"start with button navigation",
         [](BoardState& s) { s.config.startWithButtonNavigation = true; },
         {QStringLiteral("ekran po uruchomieniu: sterowanie wejściami – tak")}},
        {"both start-up settings",
         [](BoardState& s) {
             s.config.startWithButtonNavigation = true;
             s.config.largeEventLayout = true;
         },
         {QStringLiteral("ekran po uruchomieniu: sterowanie wejściami – tak, duży widok rejestru zdarzeń – tak")}},
        {"shift scheme",
         [](BoardState& s) { s.config.shiftScheme = 1; },
         {QStringLiteral("zmiany robocze: teraz 6-14-22, po restarcie 7-15-23")}},
        {"status inputs dropped while the station stands",
         [](BoardState& s) {
             s.station(3).active = true;
             s.liveOf(3).status = StationStatus::PlannedStop;
             s.station(4).active = true;
             s.liveOf(4).status = StationStatus::Failure;
         },
         {QStringLiteral("status „Praca” stanowisk bez wejść statusu (nr 3, 4): teraz inny, po restarcie „Praca”")}},
        {"status inputs dropped while the station works", [](BoardState& s) { s.station(3).active = true; }, {}},
        {"status inputs dropped on an inactive station",
         [](BoardState& s) { s.liveOf(3).status = StationStatus::PlannedStop; },
         {}},
        {"status inputs added",
         [](BoardState& s) {
             s.station(3).active = true;
             s.station(3).statusMode = StatusMode::WorkInput;
             s.liveOf(3).status = StationStatus::PlannedStop;
         },
         {}},
        {"everything",
         [](BoardState& s) {
             s.station(9).active = true;
             s.liveOf(9).status = StationStatus::Setup;
             s.config.largeEventLayout = true;
             s.config.shiftScheme = 1;
         },
         {QStringLiteral("liczba paneli na ścianie: teraz 4, po restarcie 12"),
          QStringLiteral("ekran po uruchomieniu: duży widok rejestru zdarzeń – tak"),
          QStringLiteral("zmiany robocze: teraz 6-14-22, po restarcie 7-15-23"),
          QStringLiteral("status „Praca” stanowisk bez wejść statusu (nr 9): teraz inny, po restarcie „Praca”")}},
    };
    for (const Case& k : cases) {
        // As loading leaves a board without a file: nothing active, no status
        // inputs, so every station works.
        auto state = std::make_unique<BoardState>();
        // Cleared and then given the defaults, with every station working and four panels, as a
        // board without a file starts.
        state->clear();
        setConfigDefaults(state->config);
        for (int s = 1; s <= kStations; ++s)
            state->liveOf(s).status = StationStatus::Work;
        state->live.panelCount = 4;
        // A copy of the configuration before the change is what the board "started with".
        const auto atStart = std::make_unique<BoardConfig>(state->config);
        k.set(*state);
        EXPECT_EQ(restartNeeds(*atStart, *state), k.needs) << k.change;
    }
}

TEST_F(ConfigWindows, ReminderFollowsTheChangesAndTheirUndoing)
{
    const QString nothing = QStringLiteral("Zmiany działają od razu, restart nie jest potrzebny.");
    auto o = makeOverview();
    EXPECT_EQ(o->reminder()->text(), nothing);
    // Opens the global settings from the overview and confirms the given scheme.
    auto setScheme = [&o](int scheme) {
        whenShown<GlobalSettingsDialog>([scheme](GlobalSettingsDialog& d) {
            d.shiftScheme(scheme)->setChecked(true);
            d.okButton()->click();
        });
        o->globalSettingsButton()->click();
    };
    setScheme(1);
    EXPECT_EQ(o->reminder()->text(), QStringLiteral("Zrestartuj program, aby zadziałały:\n"
                                                    "– zmiany robocze: teraz 6-14-22, po restarcie 7-15-23"));
    whenShown<StationEditor>([](StationEditor& ed) {
        ed.findChild<QCheckBox*>(QStringLiteral("active"))->setChecked(true);
        ed.okButton()->click();
    });
    o->changeButton(6)->click();
    // Two waiting changes are listed panels first, then shifts, each on its own line after the
    // heading.
    EXPECT_EQ(o->reminder()->text(), QStringLiteral("Zrestartuj program, aby zadziałały:\n"
                                                    "– liczba paneli na ścianie: teraz 4, po restarcie 8\n"
                                                    "– zmiany robocze: teraz 6-14-22, po restarcie 7-15-23"));
    setScheme(0);
    whenShown<StationEditor>([](StationEditor& ed) {
        ed.findChild<QCheckBox*>(QStringLiteral("active"))->setChecked(false);
        ed.okButton()->click();
    });
    o->changeButton(6)->click();
    // Undoing both the scheme and the activation brings the reminder back to its plain text.
    EXPECT_EQ(o->reminder()->text(), nothing);

    // A restarted board starts with what was saved: nothing waits.
    setScheme(1);
    // A new board loads the saved scheme 1, so what it started with equals what is saved.
    board = std::make_unique<Board>();
    board->loadConfiguration();
    EXPECT_EQ(makeOverview()->reminder()->text(), nothing);
}

// ---- every control reaches its own bytes of the file --------------------------------

// Where a record field lies, from its member pointer.
template <class Record, class T>
std::pair<std::size_t, std::size_t> placeOf(T Record::*member)
{
    // A static value-initialised record serves as the base. The field's offset is its distance
    // from the record's start, and its length is the member type's size; a uint16_t field gives
    // (offset, 2).
    static const Record r{};
    const auto at = reinterpret_cast<const char*>(&(r.*member)) - reinterpret_cast<const char*>(&r);
    return {static_cast<std::size_t>(at), sizeof(T)};
}

// The bytes in which two files differ.
std::vector<std::size_t> changedBytes(const QByteArray& a, const QByteArray& b)
{
    std::vector<std::size_t> out;
    // Only the common length is compared. The files here are written whole, so both have the same
    // size.
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            out.push_back(static_cast<std::size_t>(i));
    return out;
}

// Offsets are shown relative to base, so messages give positions within the station rather than
// within the file.
QString describe(const std::vector<std::size_t>& bytes, std::size_t base)
{
    QStringList s;
    for (std::size_t b : bytes)
        s << QString::number(static_cast<long long>(b) - static_cast<long long>(base));
    return s.join(QLatin1Char(','));
}

TEST_F(ConfigWindows, OneChangedControlChangesOnlyItsOwnFieldInTheFile)
{
    // Each case changes one control as a user would and names the field it
    // must reach; every other byte of the file must stay as it was. A station
    // where every field is used, so that every control is enabled.
    using Change = std::function<void(QWidget*)>;
    const Change toggle = [](QWidget* w) { qobject_cast<QAbstractButton*>(w)->click(); };
    const Change nextItem = [](QWidget* w) {
        auto* c = qobject_cast<QComboBox*>(w);
        c->setCurrentIndex((c->currentIndex() + 1) % c->count());
    };
    const Change oneMore = [](QWidget* w) {
        auto* n = qobject_cast<NumberField*>(w);
        // The value always changes: one up, or one down at the maximum. Cycle input 12 becomes 13,
        // a value of 64 becomes 63.
        typeNumber(n, QString::number(n->value() < n->maximum() ? n->value() + 1 : n->value() - 1));
    };
    // Select all then type, so "Nowy" replaces the text as a user's typing would.
    const Change retype = [](QWidget* w) {
        auto* e = qobject_cast<QLineEdit*>(w);
        e->selectAll();
        typeText(e, QStringLiteral("Nowy"));
    };
    struct Case {
        std::string control;
        Change change;
        std::pair<std::size_t, std::size_t> field;
        std::function<void(StationConfig&)> prepare;
    };
    std::vector<Case> cases;
    for (const FlagCase& f : kFlags)
        cases.push_back({f.name, toggle, placeOf(f.field), {}});
    for (const InputFieldCase& f : kInputFields)
        cases.push_back({f.name, oneMore, placeOf(f.field), {}});
    for (const SecondsFieldCase& f : kSecondsFields)
        cases.push_back({f.name, oneMore, placeOf(f.field), {}});
    cases.push_back({"mode", nextItem, placeOf(&StationConfig::mode), {}});
    cases.push_back({"timeMode", nextItem, placeOf(&StationConfig::timeMode), {}});
    cases.push_back({"rateBase", nextItem, placeOf(&StationConfig::rateBase), {}});
    cases.push_back({"statusMode", nextItem, placeOf(&StationConfig::statusMode), {}});
    cases.push_back({"andonMode", nextItem, placeOf(&StationConfig::andonMode), {}});
    // The panel colour list is only enabled for an events-only station, so this case switches the
    // mode first.
    cases.push_back({"panelColourMode", nextItem, placeOf(&StationConfig::panelColourMode),
                     [](StationConfig& c) { c.mode = StationMode::EventsOnly; }});
    cases.push_back({"name", retype, placeOf(&StationConfig::name), {}});
    cases.push_back({"shortName", retype, placeOf(&StationConfig::shortName), {}});
    cases.push_back({"unit", retype, placeOf(&StationConfig::unit), {}});
    cases.push_back({"description", retype, placeOf(&StationConfig::description), {}});
    cases.push_back({"switchOnText", retype, placeOf(&StationConfig::switchOnText), {}});
    cases.push_back({"switchOffText", retype, placeOf(&StationConfig::switchOffText), {}});

    constexpr int kStation = 4;
    // The station's first byte in the file, taking the file as BoardConfig's byte image, which the
    // field offsets assume.
    const std::size_t base = offsetof(BoardConfig, stations) + kStation * sizeof(StationConfig);
    for (const Case& k : cases) {
        auto cfg = defaultConfig();
        StationConfig& s = cfg->stations[kStation];
        s = everyFieldInUse(busyStation());
        if (k.prepare)
            k.prepare(s);
        // The file and the board start from the same record, so only the dialog's change can
        // differ.
        ASSERT_TRUE(saveConfig(*cfg));
        board->loadConfiguration();
        const QByteArray before = read("vacfg.dat");

        auto o = makeOverview();
        whenShown<StationEditor>([&k](StationEditor& ed) {
            QWidget* w = ed.findChild<QWidget*>(QString::fromStdString(k.control));
            ASSERT_NE(w, nullptr) << k.control;
            // A disabled control could not be changed by a user, so each must be enabled in its
            // case.
            EXPECT_TRUE(w->isEnabled()) << k.control;
            k.change(w);
            ed.okButton()->click();
        });
        o->changeButton(kStation)->click();
        const std::vector<std::size_t> changed = changedBytes(before, read("vacfg.dat"));
        const std::size_t from = base + k.field.first;
        const std::size_t to = from + k.field.second;
        EXPECT_FALSE(changed.empty()) << k.control << " changed nothing";
        // Every differing byte must lie in [from, to), the changed field's own bytes within
        // station 4.
        for (std::size_t b : changed)
            EXPECT_TRUE(b >= from && b < to)
                << k.control << " changed bytes " << describe(changed, base).toStdString()
                << " of the station, its field is " << k.field.first << "+" << k.field.second;
    }
}

TEST_F(ConfigWindows, OneChangedGlobalSettingChangesOnlyItsOwnFieldInTheFile)
{
    struct Case {
        const char* setting;
        std::function<void(GlobalSettingsDialog&)> change;
        std::pair<std::size_t, std::size_t> field;
    };
    const Case cases[] = {
        {"startWithButtonNavigation", [](GlobalSettingsDialog& d) { d.startWithButtonNavigation()->click(); },
         placeOf(&BoardConfig::startWithButtonNavigation)},
        {"largeEventLayout", [](GlobalSettingsDialog& d) { d.largeEventLayout()->click(); },
         placeOf(&BoardConfig::largeEventLayout)},
        {"returnSeconds", [](GlobalSettingsDialog& d) { typeNumber(d.returnSeconds(), QStringLiteral("75")); },
         placeOf(&BoardConfig::returnSeconds)},
        {"shiftScheme", [](GlobalSettingsDialog& d) { d.shiftScheme(1)->click(); }, placeOf(&BoardConfig::shiftScheme)},
        {"oeeGood", [](GlobalSettingsDialog& d) { typeNumber(d.oeeGood(), QStringLiteral("90")); },
         placeOf(&BoardConfig::oeeGoodPercent)},
        {"oeeFair", [](GlobalSettingsDialog& d) { typeNumber(d.oeeFair(), QStringLiteral("70")); },
         placeOf(&BoardConfig::oeeFairPercent)},
        {"topCaption",
         [](GlobalSettingsDialog& d) {
             d.topCaption()->selectAll();
             typeText(d.topCaption(), QStringLiteral("Hala 3"));
         },
         placeOf(&BoardConfig::topCaption)},
    };
    for (const Case& k : cases) {
        auto cfg = defaultConfig();
        // A caption already stored, so retyping it gives a different text that touches only the
        // caption's bytes.
        cfg->topCaption.set(QStringLiteral("Hala 2"));
        ASSERT_TRUE(saveConfig(*cfg));
        board->loadConfiguration();
        const QByteArray before = read("vacfg.dat");
        auto o = makeOverview();
        whenShown<GlobalSettingsDialog>([&k](GlobalSettingsDialog& d) {
            k.change(d);
            d.okButton()->click();
        });
        o->globalSettingsButton()->click();
        const std::vector<std::size_t> changed = changedBytes(before, read("vacfg.dat"));
        EXPECT_FALSE(changed.empty()) << k.setting << " changed nothing";
        for (std::size_t b : changed)
            EXPECT_TRUE(b >= k.field.first && b < k.field.first + k.field.second)
                << k.setting << " changed byte " << b << ", its field is " << k.field.first << "+" << k.field.second;
    }
}

// ---- a configuration file that cannot be written ----------------------------------

TEST_F(ConfigWindows, FailedSaveIsShownAndTheValuesStayLive)
{
    // The first confirmed editor creates the file that the blocked saves must then leave as it is.
    auto o = makeOverview();
    whenShown<StationEditor>([](StationEditor& ed) { ed.okButton()->click(); });
    o->changeButton(1)->click();
    const QByteArray before = read("vacfg.dat");
    ASSERT_EQ(before.size(), 117892);
    ASSERT_TRUE(errors.isEmpty());

    // A folder where the temporary file must go blocks the write, even for
    // root, who ignores file permissions.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("vacfg.dat.tmp")));

    struct Case {
        const char* dialog;
        std::function<void()> confirm;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        {"station editor",
         [&o] {
             whenShown<StationEditor>([](StationEditor& ed) {
                 ed.findChild<QCheckBox*>(QStringLiteral("active"))->setChecked(true);
                 ed.okButton()->click();
             });
             o->changeButton(1)->click();
         },
         [this] { return live(1).active; }},
        {"global settings",
         [&o] {
             whenShown<GlobalSettingsDialog>([](GlobalSettingsDialog& d) {
                 d.topCaption()->setText(QStringLiteral("Zmiana A"));
                 d.okButton()->click();
             });
             o->globalSettingsButton()->click();
         },
         [this] {
             RecordsLock lk = board->lock();
             return board->state(lk).config.topCaption.get() == QStringLiteral("Zmiana A");
         }},
    };
    for (const Case& k : cases) {
        errors.clear();
        k.confirm();
        // Each failed confirm shows exactly one error box.
        ASSERT_EQ(errors.size(), 1) << k.dialog;
        const QString& m = errors.first();
        EXPECT_TRUE(m.contains(QStringLiteral("vacfg.dat"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QDir::toNativeSeparators(path("vacfg.dat")))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("Nie udało się zapisać"))) << m.toStdString();
        // The reason names the step and what the system said.
        EXPECT_TRUE(m.contains(QStringLiteral("Przyczyna: nie można utworzyć pliku vacfg.dat.tmp: ")))
            << m.toStdString();
        // The blocked temporary file stops the save before the old file is touched.
        EXPECT_EQ(read("vacfg.dat"), before) << k.dialog; // the old file, whole
        // The confirmed values apply live even though the file was not written.
        EXPECT_TRUE(k.applied()) << k.dialog;
    }
    EXPECT_TRUE(isActiveTile(*o, 1));

    // Once the way is free, the next confirmed dialogue writes everything
    // that was kept live.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("vacfg.dat.tmp")));
    errors.clear();
    // A confirm on station 12 saves the whole record, so station 1's activation and the caption,
    // kept live, reach the file too.
    whenShown<StationEditor>([](StationEditor& ed) { ed.okButton()->click(); });
    o->changeButton(12)->click();
    EXPECT_TRUE(errors.isEmpty());
    auto file = fromFile();
    EXPECT_TRUE(file->stations[1].active);
    EXPECT_EQ(file->topCaption.get(), QStringLiteral("Zmiana A"));
}

// ---- reaching the overview --------------------------------------------------------

TEST_F(ConfigWindows, ConfigCommandOpensTheOverviewOnlyOnceTheConfigurationIsLoaded)
{
    // Opened before the start, its first save would write the defaults over
    // the stored configuration.
    auto configOpens = [](MainWindow& w) {
        // If the overview opens, the queued call runs inside its exec and rejects it. If not,
        // processEvents runs the call, which finds no modal overview.
        bool opened = false;
        QTimer::singleShot(0, [&opened] {
            if (auto* d = qobject_cast<ConfigOverview*>(QApplication::activeModalWidget())) {
                opened = true;
                d->reject();
            }
        });
        w.runStatusCommand(StatusBar::Config);
        QApplication::processEvents();
        return opened;
    };
    MainWindowOptions options;
    options.errorBox = [this](const QString& m) { errors << m; };
    MainWindow w(*board, options);
    // Before board->start() the command opens nothing.
    EXPECT_FALSE(configOpens(w));
    w.show();
    board->start();
    EXPECT_TRUE(configOpens(w));
    w.close();
    // The overview was only rejected, so no file was written.
    EXPECT_FALSE(exists("vacfg.dat"));
}

} // namespace
