// The configuration windows over a real Board in a temporary program folder:
// the station editor, the overview with its tiles, the global settings, and
// what reaches "vacfg.dat".
#include "../records/board_folder.h"
#include "modal_dialog.h"

#include "board.h"
#include "config_overview.h"
#include "global_settings_dialog.h"
#include "input_picker.h"
#include "main_window.h"
#include "number_field.h"
#include "record_files.h"
#include "station_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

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
    f->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(f, &del);
    typeText(f, text);
}

template <class W>
W* control(QWidget& dialog, const char* name)
{
    W* w = dialog.findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

std::unique_ptr<BoardConfig> defaultConfig()
{
    auto c = std::make_unique<BoardConfig>();
    setConfigDefaults(*c);
    return c;
}

bool sameBytes(const StationConfig& a, const StationConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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
const SecondsFieldCase kSecondsFields[] = {
    {"onDelaySeconds", &StationConfig::onDelaySeconds, 0},   {"offDelaySeconds", &StationConfig::offDelaySeconds, 0},
    {"blockSeconds", &StationConfig::blockSeconds, 0},       {"taktSeconds", &StationConfig::taktSeconds, 10},
    {"microStopSeconds", &StationConfig::microStopSeconds, 10}, {"partsPerCycle", &StationConfig::partsPerCycle, 1},
    {"resumeSeconds", &StationConfig::resumeSeconds, 600},
};

struct FlagCase {
    const char* name;
    bool StationConfig::*field;
};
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
    uint16_t input = 11;
    for (const InputFieldCase& f : kInputFields)
        c.*f.field = input++;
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
    c.cycleTimeMode = 7; // no control: must come back as it was
    c.reserved541[100] = 0x5a;
    return c;
}

// ---- station editor ---------------------------------------------------------------

TEST(StationEditor, OpensOnTheDefaultsLaidOutForAMachine)
{
    auto cfg = defaultConfig();
    StationEditor ed(3, cfg->stations[3]);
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
    EXPECT_EQ(ed.inputsSection()->geometry(), QRect(0, 97, 758, 105));
    EXPECT_EQ(ed.countersSection()->geometry(), QRect(0, 202, 758, 500));
    EXPECT_EQ(ed.eventsSection()->geometry(), QRect(0, 702, 758, 112));
}

TEST(StationEditor, ListsHoldTheirItemsInStoredOrder)
{
    struct Case {
        const char* list;
        QStringList items;
    };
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

    ed.okButton()->click();
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_TRUE(sameBytes(ed.station(), c));
}

TEST(StationEditor, StoredValuesOutsideTheRangesShowAsTheNearestBound)
{
    StationConfig c = busyStation();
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
    const Case cases[] = {
        {"cycleInput", "80", 64},      {"andonInputB", "64", 64},      {"resetInput", "", 0},
        {"statusInputA", "007", 7},    {"onDelaySeconds", "1500", 999}, {"partsPerCycle", "0", 0},
        {"resumeSeconds", "abc", 0},   // letters cannot be typed: the emptied field counts as 0
        {"taktSeconds", "1x2", 12},
    };
    for (const Case& k : cases) {
        auto cfg = defaultConfig();
        StationEditor ed(2, cfg->stations[2]);
        typeNumber(control<NumberField>(ed, k.field), QString::fromLatin1(k.typed));
        ed.okButton()->click();
        const StationConfig& s = ed.station();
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
    NumberField f(0, 64);
    typeNumber(&f, QStringLiteral("80"));
    EXPECT_EQ(f.text(), QStringLiteral("80")); // typing is not refused
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&f, &out);
    EXPECT_EQ(f.text(), QStringLiteral("64"));
    EXPECT_EQ(f.value(), 64);
}

TEST(StationEditor, TextsAreLimitedWhileTypingAndCutToTheirFieldWhenStored)
{
    struct Case {
        const char* field;
        QString typed;
        QString stored;
    };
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
        {"name", QStringLiteral("Piec 名"), QStringLiteral("Piec ?")}, // outside code page 1250
    };
    for (const Case& k : cases) {
        auto cfg = defaultConfig();
        StationEditor ed(2, cfg->stations[2]);
        typeText(control<QLineEdit>(ed, k.field), k.typed);
        ed.okButton()->click();
        const StationConfig& s = ed.station();
        const QString name = QLatin1String(k.field);
        const QString stored = name == QLatin1String("name")           ? s.name.get()
                               : name == QLatin1String("shortName")    ? s.shortName.get()
                               : name == QLatin1String("unit")         ? s.unit.get()
                               : name == QLatin1String("description")  ? s.description.get()
                               : name == QLatin1String("switchOnText") ? s.switchOnText.get()
                                                                       : s.switchOffText.get();
        EXPECT_EQ(stored, k.stored) << k.field;
    }
}

TEST(StationEditor, EventsOnlyModeHidesTheCountersAndKeepsTheirValues)
{
    auto cfg = defaultConfig();
    StationEditor ed(5, cfg->stations[5]);
    QComboBox* mode = control<QComboBox>(ed, "mode");
    typeNumber(control<NumberField>(ed, "taktSeconds"), QStringLiteral("25"));
    control<QCheckBox>(ed, "showCounters")->setChecked(true);

    mode->setCurrentIndex(1);
    EXPECT_FALSE(ed.countersSection()->isVisibleTo(&ed));
    EXPECT_EQ(ed.eventsSection()->y(), 97 + 105); // directly under the inputs
    mode->setCurrentIndex(0);
    EXPECT_TRUE(ed.countersSection()->isVisibleTo(&ed));
    EXPECT_EQ(ed.eventsSection()->y(), 97 + 105 + 500);
    EXPECT_EQ(control<NumberField>(ed, "taktSeconds")->value(), 25);
    EXPECT_TRUE(control<QCheckBox>(ed, "showCounters")->isChecked());
    ed.okButton()->click();
    EXPECT_EQ(ed.station().mode, StationMode::Machine);
    EXPECT_EQ(ed.station().taktSeconds, 25);
    EXPECT_TRUE(ed.station().showCounters);

    // A stored event-only station opens laid out for it, and its hidden
    // counter settings come back as they were.
    StationConfig eventsOnly = busyStation();
    eventsOnly.mode = StationMode::EventsOnly;
    StationEditor ed2(6, eventsOnly);
    EXPECT_FALSE(ed2.countersSection()->isVisibleTo(&ed2));
    EXPECT_EQ(ed2.eventsSection()->y(), 97 + 105);
    ed2.okButton()->click();
    EXPECT_TRUE(sameBytes(ed2.station(), eventsOnly));
}

TEST(StationEditor, EachKButtonPutsThePickedInputIntoItsOwnFieldOnly)
{
    for (const InputFieldCase& f : kInputFields) {
        auto cfg = defaultConfig();
        const StationConfig original = cfg->stations[7];
        StationEditor ed(7, original);
        QPushButton* k = control<QPushButton>(ed, (std::string(f.name) + "Pick").c_str());
        ASSERT_NE(k, nullptr);

        whenShown<InputPicker>([](InputPicker& p) { p.inputButton(17)->click(); });
        k->click();
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), 17) << f.name;
        for (const InputFieldCase& other : kInputFields) {
            if (other.field != f.field) {
                EXPECT_EQ(control<NumberField>(ed, other.name)->value(), 0) << f.name << " changed " << other.name;
            }
        }

        whenShown<InputPicker>([](InputPicker& p) { p.cancelButton()->click(); });
        k->click();
        EXPECT_EQ(control<NumberField>(ed, f.name)->value(), 17) << f.name;

        // Nothing reaches the record until "OK".
        ed.cancelButton()->click();
        EXPECT_EQ(ed.result(), QDialog::Rejected);
        EXPECT_TRUE(sameBytes(ed.station(), original)) << f.name;
    }
}

// ---- overview -------------------------------------------------------------------

class ConfigWindows : public BoardFolder {
protected:
    void SetUp() override
    {
        BoardFolder::SetUp();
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
        RecordsLock lk = board->lock();
        return board->state(lk).station(s);
    }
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
        loadConfig(*c);
        return c;
    }
    static bool isActiveTile(ConfigOverview& o, int s)
    {
        return o.tile(s)->palette().color(QPalette::Window) == QColor(216, 216, 216);
    }
    static bool isInactiveTile(ConfigOverview& o, int s)
    {
        return o.tile(s)->palette().color(QPalette::Window) == QColor(128, 128, 128)
               && o.tileLabel(s)->text() == QStringLiteral("nie aktywny");
    }

    std::unique_ptr<Board> board;
    QStringList errors;
};

TEST_F(ConfigWindows, WithoutAFileEveryTileIsInactiveAndFourPanelsShow)
{
    auto o = makeOverview();
    EXPECT_EQ(o->size(), QSize(1073, 530));
    const int xs[] = {16, 279, 542, 805};
    const int ys[] = {16, 159, 302};
    for (int s = 1; s <= kStations; ++s) {
        EXPECT_TRUE(isInactiveTile(*o, s)) << s;
        EXPECT_EQ(o->tile(s)->geometry(), QRect(xs[(s - 1) % 4], ys[(s - 1) / 4], 252, 137)) << s;
        EXPECT_EQ(o->changeButton(s)->text(), QStringLiteral("zmień"));
        EXPECT_EQ(o->changeButton(s)->geometry(), QRect(160, 104, 75, 25));
    }
    EXPECT_EQ(o->panelCountLabel()->text(), QStringLiteral("widocznych paneli 4"));
    EXPECT_EQ(o->reminder()->text(), QStringLiteral("Po zmianach zrestartuj program !"));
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
    o->changeButton(9)->click();

    EXPECT_TRUE(isActiveTile(*o, 9));
    EXPECT_TRUE(o->tileLabel(9)->text().startsWith(QStringLiteral("<b>Prasa 9</b>")));
    EXPECT_EQ(o->panelCountLabel()->text(), QStringLiteral("widocznych paneli 12"));
    EXPECT_TRUE(live(9).active);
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
    EXPECT_TRUE(t1.contains(QStringLiteral("G:1  D:2  R:3  B:4  SA:5  SB:6  AA:7  AB:8"))) << t1.toStdString();
    EXPECT_TRUE(t1.contains(QStringLiteral("<i>Licznik cykli i czasu pracy</i>")));
    const QString shown1 = plainTextOf(t1);
    EXPECT_TRUE(shown1.startsWith(QStringLiteral("Piec 2"))) << shown1.toStdString(); // <b> is markup, not text
    EXPECT_TRUE(shown1.contains(QStringLiteral("P2")));
    EXPECT_TRUE(shown1.contains(QStringLiteral("Hala B")));
    EXPECT_EQ(o->tileLabel(1)->textFormat(), Qt::RichText);
    const QString t2 = o->tileLabel(2)->text();
    EXPECT_TRUE(t2.contains(QStringLiteral("<i>Tylko rejestracja zdarzeń</i>")));
    EXPECT_TRUE(t2.contains(QStringLiteral("G:9")));
}

TEST_F(ConfigWindows, StoredMarkupCannotLoadAnyResource)
{
    // A red picture beside the program: shown, it would colour the tile.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString pic = path("red.png");
    ASSERT_TRUE(red.save(pic));
    const QString url = QUrl::fromLocalFile(pic).toString();

    const QString cases[] = {
        QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">"),
        QStringLiteral("<img src=\"%1\">").arg(url),
        QStringLiteral("<IMG SRC='%1' width=40 height=40>").arg(pic),
        QStringLiteral("<img src=%1>").arg(pic),
        QStringLiteral("<table background=\"%1\" width=80 height=40><tr><td>x</td></tr></table>").arg(pic),
        QStringLiteral("<font color=red style=\"background-image:url(%1)\">x</font><img/src=\"%1\">").arg(pic),
    };

    std::vector<QUrl> requested;
    QTextDocument::setDefaultResourceProvider([&requested](const QUrl& u) {
        requested.push_back(u);
        return QVariant();
    });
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
        QLabel plain;
        plain.setTextFormat(Qt::RichText);
        plain.setText(markup);
        plain.resize(229, 86);
        const int plainRed = countRed(plain.grab().toImage());
        const bool plainAsked = !requested.empty();

        requested.clear();
        auto o = makeOverview();
        const int tileRed = countRed(o->tileLabel(1)->grab().toImage());
        EXPECT_TRUE(requested.empty()) << markup.toStdString() << " asked for "
                                       << requested.front().toString().toStdString();
        EXPECT_EQ(tileRed, 0) << markup.toStdString();
        EXPECT_FALSE(o->tileLabel(1)->text().contains(QStringLiteral("src"), Qt::CaseInsensitive));
        EXPECT_TRUE(plainAsked || plainRed > 0) << "case shows no danger: " << markup.toStdString();
    }
    QTextDocument::setDefaultResourceProvider({});
}

// ---- global settings ----------------------------------------------------------------

TEST_F(ConfigWindows, GlobalSettingsStoreBoundedReturnTimeAndCutCaption)
{
    struct Case {
        const char* typedSeconds;
        int storedSeconds;
    };
    const Case cases[] = {{"10", 30}, {"60", 60}, {"12345", 9999}, {"", 30}, {"9999", 9999}};
    const QString longCaption = QString(200, u'Ż') + QStringLiteral("reszta za długa");
    for (const Case& k : cases) {
        auto o = makeOverview();
        whenShown<GlobalSettingsDialog>([&k, &longCaption](GlobalSettingsDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("ustawienia globalne"));
            d.startWithButtonNavigation()->setChecked(true);
            d.largeEventLayout()->setChecked(true);
            typeNumber(d.returnSeconds(), QString::fromLatin1(k.typedSeconds));
            d.topCaption()->setText(longCaption);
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
    EXPECT_EQ(read("vacfg.dat").at(117086), 1);

    struct Case {
        int storedScheme; // the byte in the file
        int hour, minute;
        int shift;
    };
    const Case cases[] = {
        {1, 6, 59, 3}, {1, 7, 0, 1},   {1, 14, 59, 1}, {1, 15, 0, 2}, {1, 22, 59, 2}, {1, 23, 0, 3},
        {0, 6, 0, 1},  {0, 13, 59, 1}, {0, 14, 0, 2},  {0, 22, 0, 3},
        {7, 6, 0, 1}, // a value no window writes counts as the first scheme
    };
    for (const Case& k : cases) {
        QByteArray bytes = read("vacfg.dat");
        bytes[117086] = static_cast<char>(k.storedScheme);
        write("vacfg.dat", bytes);
        Board restarted;
        restarted.loadConfiguration();
        restarted.loadShiftState();
        EXPECT_EQ(restarted.shifts().shiftAt(encodeDateTime(2024, 3, 4, k.hour, k.minute, 0)), k.shift)
            << "scheme byte " << k.storedScheme << " at " << k.hour << ":" << k.minute;
    }
}

// ---- a configuration file that cannot be written ----------------------------------

TEST_F(ConfigWindows, FailedSaveIsShownAndTheValuesStayLive)
{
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
        ASSERT_EQ(errors.size(), 1) << k.dialog;
        const QString& m = errors.first();
        EXPECT_TRUE(m.contains(QStringLiteral("vacfg.dat"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QDir::toNativeSeparators(path("vacfg.dat")))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("Nie udało się zapisać"))) << m.toStdString();
        // The reason names the step and what the system said.
        EXPECT_TRUE(m.contains(QStringLiteral("Przyczyna: nie można utworzyć pliku vacfg.dat.tmp: ")))
            << m.toStdString();
        EXPECT_EQ(read("vacfg.dat"), before) << k.dialog; // the old file, whole
        EXPECT_TRUE(k.applied()) << k.dialog;
    }
    EXPECT_TRUE(isActiveTile(*o, 1));

    // Once the way is free, the next confirmed dialogue writes everything
    // that was kept live.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("vacfg.dat.tmp")));
    errors.clear();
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
    EXPECT_FALSE(configOpens(w));
    w.show();
    w.startBoard();
    EXPECT_TRUE(configOpens(w));
    w.close();
    EXPECT_FALSE(exists("vacfg.dat"));
}

} // namespace
