/*
 * Converts between the configuration record and a GlobalSettings value, and runs the dialogue that
 * edits such a value. The dialogue loads its controls from the settings it is given and remembers
 * what they then show. It compares the controls with that to decide whether Esc or the close box
 * must ask before dropping edits. "OK" copies the controls into settings(), which the caller
 * stores with applyGlobalSettings.
 */
#include "ui/global_settings_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "ui/discard_question.h"
#include "ui/number_field.h"

namespace andon {

GlobalSettings globalSettingsOf(const BoardConfig& config)
{
    GlobalSettings s;
    s.startWithButtonNavigation = config.startWithButtonNavigation;
    s.largeEventLayout = config.largeEventLayout;
    s.returnSeconds = config.returnSeconds;
    s.shiftScheme = config.shiftScheme;
    s.topCaption = config.topCaption.get();
    s.oee = oeeThresholds(config);
    return s;
}

void applyGlobalSettings(const GlobalSettings& s, BoardConfig& config)
{
    config.startWithButtonNavigation = s.startWithButtonNavigation;
    config.largeEventLayout = s.largeEventLayout;
    // Clamped here as well, so a value from any source lands in 30..9999 and fits the 16-bit
    // field; 12 becomes 30 and 20000 becomes 9999.
    config.returnSeconds = static_cast<uint16_t>(
        std::clamp(s.returnSeconds, GlobalSettingsDialog::kMinReturnSeconds, GlobalSettingsDialog::kMaxReturnSeconds));
    // Any scheme other than 1, including a negative or unknown one, is stored as 0.
    config.shiftScheme = s.shiftScheme == 1 ? 1 : 0;
    config.topCaption.set(s.topCaption);
    setOeeThresholds(config, s.oee);
}

GlobalSettingsDialog::GlobalSettingsDialog(const GlobalSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings)
{
    setWindowTitle(QStringLiteral("ustawienia globalne"));
    setFixedSize(635, 491);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* heading = new QLabel(QStringLiteral("po uruchomieniu programu"), this);
    QFont underlined = font();
    underlined.setUnderline(true);
    heading->setFont(underlined);
    heading->adjustSize();
    heading->move(16, 16);
    startWithButtonNavigation_ = new QCheckBox(QStringLiteral("przejdz w tryb sterowania wejsciami"), this);
    startWithButtonNavigation_->setObjectName(QStringLiteral("startWithButtonNavigation"));
    startWithButtonNavigation_->adjustSize();
    startWithButtonNavigation_->move(32, 40);
    largeEventLayout_ = new QCheckBox(QStringLiteral("ustaw duzy widok rejestru zdarzen"), this);
    largeEventLayout_->setObjectName(QStringLiteral("largeEventLayout"));
    largeEventLayout_->adjustSize();
    largeEventLayout_->move(32, 66);

    // Where the port is set: no window edits that file.
    auto* note = new QLabel(this);
    note->setTextFormat(Qt::RichText);
    note->setText(QStringLiteral("ustawienia portu RS lub trybu symulacji<br>w pliku <b>rs_config.ini</b>"));
    note->adjustSize();
    // Right-aligned with a 16-pixel margin; the label is sized to its text first so that its width
    // is known here.
    note->move(635 - 16 - note->width(), 16);

    auto* returnCaption = new QLabel(QStringLiteral("Czas powrotu do ekranu glownego"), this);
    returnCaption->adjustSize();
    returnCaption->move(16, 124);
    returnSeconds_ = new NumberField(kMinReturnSeconds, kMaxReturnSeconds, this);
    returnSeconds_->setObjectName(QStringLiteral("returnSeconds"));
    // The field starts 8 pixels right of its caption's measured end, so it follows the caption's
    // length.
    returnSeconds_->setGeometry(returnCaption->x() + returnCaption->width() + 8, 120, 70, 22);
    markLightYellow(returnSeconds_);

    auto* captionLabel = new QLabel(QStringLiteral("górny napis (jeli widoczny) "), this);
    captionLabel->adjustSize();
    captionLabel->move(16, 168);
    topCaption_ = new QLineEdit(this);
    topCaption_->setObjectName(QStringLiteral("topCaption"));
    topCaption_->setGeometry(16, 188, 635 - 32, 22);
    // One byte per character in code page 1250: what is typed is what is stored.
    topCaption_->setMaxLength(static_cast<int>(sizeof BoardConfig::topCaption.data));

    auto* schemes = new QGroupBox(QStringLiteral(" Schemat zmian roboczych"), this);
    schemes->setGeometry(16, 240, 400, 80);
    scheme0_ = new QRadioButton(QStringLiteral("1 zmiana: 6-14,  2 zmiana 14-22, 3 zmiana 22-6 "), schemes);
    scheme0_->setObjectName(QStringLiteral("shiftScheme0"));
    scheme0_->adjustSize();
    scheme0_->move(16, 24);
    scheme1_ = new QRadioButton(QStringLiteral("1 zmiana: 7-15,  2 zmiana 15-23, 3 zmiana 23-7"), schemes);
    scheme1_->setObjectName(QStringLiteral("shiftScheme1"));
    scheme1_->adjustSize();
    scheme1_->move(16, 50);

    auto* oee = new QGroupBox(QStringLiteral(" Kolory OEE"), this);
    oee->setGeometry(16, 340, 400, 80);
    // Both OEE rows are built alike: the caption sits at y + 4 to line up with the 22-pixel field,
    // which accepts 1..100 and gets the object name passed in.
    auto numberRow = [oee](const QString& caption, const char* name, int y) {
        auto* label = new QLabel(caption, oee);
        label->adjustSize();
        label->move(16, y + 4);
        auto* field = new NumberField(1, 100, oee);
        field->setObjectName(QString::fromLatin1(name));
        field->setGeometry(250, y, 60, 22);
        return field;
    };
    oeeGood_ = numberRow(QStringLiteral("zielony od OEE [%]"), "oeeGood", 22);
    oeeFair_ = numberRow(QStringLiteral("żółty od OEE [%] (niżej czerwony)"), "oeeFair", 48);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    // OK and Anuluj sit 16 pixels apart at the bottom right, with 16 pixels below them.
    ok_->setGeometry(635 - 2 * 91, 491 - 41, 75, 25);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Anuluj"), this);
    cancel_->setGeometry(635 - 91, 491 - 41, 75, 25);
    connect(ok_, &QPushButton::clicked, this, &GlobalSettingsDialog::confirm);
    // "Anuluj" is the user's own choice to drop the edits: no question.
    connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });

    startWithButtonNavigation_->setChecked(settings_.startWithButtonNavigation);
    largeEventLayout_->setChecked(settings_.largeEventLayout);
    returnSeconds_->setValue(settings_.returnSeconds);
    topCaption_->setText(settings_.topCaption);
    topCaption_->setCursorPosition(0);
    (settings_.shiftScheme == 1 ? scheme1_ : scheme0_)->setChecked(true);
    oeeGood_->setValue(settings_.oee.good);
    oeeFair_->setValue(settings_.oee.fair);
    // Taken from the controls, not from settings_, so a value a control alters while loading, such
    // as a caption QLineEdit cuts to its maximum length, is not later taken for an edit.
    shown_ = edited();
}

GlobalSettings GlobalSettingsDialog::edited()
{
    GlobalSettings s;
    s.startWithButtonNavigation = startWithButtonNavigation_->isChecked();
    s.largeEventLayout = largeEventLayout_->isChecked();
    s.returnSeconds = returnSeconds_->settledValue();
    // An unchecked second scheme gives 0, the same default applyGlobalSettings uses.
    s.shiftScheme = scheme1_->isChecked() ? 1 : 0;
    s.topCaption = topCaption_->text();
    s.oee.good = oeeGood_->settledValue();
    s.oee.fair = oeeFair_->settledValue();
    return s;
}

// Uses the defaulted == of GlobalSettings, so a control changed and then set back again leaves no
// unsaved edit.
bool GlobalSettingsDialog::hasUnsavedEdits() { return !(edited() == shown_); }

// Esc and the close box reach this override; a confirmDiscard_ that was set replaces the message
// box, and a refused discard returns without closing.
void GlobalSettingsDialog::reject()
{
    if (hasUnsavedEdits()) {
        const bool discard = confirmDiscard_ ? confirmDiscard_() : askToDiscardEdits(this, windowTitle());
        if (!discard)
            return;
    }
    QDialog::reject();
}

void GlobalSettingsDialog::confirm()
{
    // settings_ changes only here, so after Anuluj or a discard settings() still holds the values
    // the dialogue opened with.
    settings_ = edited();
    accept();
}

} // namespace andon
