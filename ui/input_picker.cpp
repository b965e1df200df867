/*
 * Builds the input picker's fixed layout over the concentrator picture: a label per module, a
 * button per input placed by buttonPos, a cancel button and a legend. Each button's colour,
 * tooltip and enabled state come from current, usedBy and inputCount, all read once in the
 * constructor. A click stores the button's number and accepts.
 */
#include "ui/input_picker.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "ui/concentrator_picture.h"
#include "ui/number_field.h"

namespace andon {

// Shared with the legend, which shows the same colours as swatches.
const QColor InputPicker::kCurrentColour(255, 230, 0);
const QColor InputPicker::kUsedColour(255, 140, 150);

namespace {
void paintButton(QPushButton* b, const QColor& c)
{
    QPalette p = b->palette();
    p.setColor(QPalette::Button, c);
    b->setPalette(p);
}
} // namespace

InputPicker::InputPicker(int current, const PerInput<QString>& usedBy, int inputCount, QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Wejścia koncentratora"));
    setFixedSize(741, 312);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    picture_ = new QLabel(this);
    picture_->setGeometry(8, 36, kPictureWidth, kPictureHeight);
    picture_->setPixmap(QPixmap::fromImage(concentratorPicture()));

    static const char* const kModuleText[4] = {"Moduł 1\nwe 1..16", "Moduł 2\nwe 17..32", "Moduł 3\nwe 33..48",
                                               "Moduł 4\nwe 49..64"};
    QFont lf(QStringLiteral("Arial"));
    lf.setPixelSize(12);
    lf.setBold(true);
    for (int m = 0; m < 4; ++m) {
        auto* l = new QLabel(QString::fromUtf8(kModuleText[m]), this);
        l->setFont(lf);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
        l->setPalette(lp);
        // 64 pixels from x = 200 + 136m: centred over the module's terminals.
        l->setGeometry(200 + 136 * m, 124, 64, 32);
    }

    QStringList used;
    // Index 0 of buttons_ stays null, so input n is at index n.
    for (int n = 1; n <= kInputs; ++n) {
        auto* b = new QPushButton(QString::number(n), this);
        const QPoint at = buttonPos(n);
        b->setGeometry(at.x(), at.y(), 17, 25);
        buttons_[static_cast<size_t>(n)] = b;
        connect(b, &QPushButton::clicked, this, [this, b] { choose(b); });
        const QString& users = usedBy[static_cast<size_t>(n)];
        // Inputs past inputCount are disabled and never counted as used, even when usedBy names a
        // user for them.
        if (n > inputCount) {
            b->setEnabled(false);
            b->setToolTip(QStringLiteral("brak modułu w koncentratorze"));
        } else if (!users.isEmpty()) {
            paintButton(b, kUsedColour);
            b->setToolTip(QStringLiteral("już używane:\n") + users);
            used << QString::number(n);
        }
        // Painted last, so the current input is yellow even when it is also in use.
        if (n == current)
            paintButton(b, kCurrentColour);
    }
    cancel_ = new QPushButton(QStringLiteral("anuluj"), this);
    cancel_->setGeometry(24, 276, 75, 25);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // In words what the colours say, for a quick look and for those who do
    // not tell the colours apart.
    QString legend = isInputNumber(static_cast<unsigned>(current))
                         ? QStringLiteral("<span style=\"background:%1\">&nbsp;%2&nbsp;</span> bieżące wejście")
                               .arg(kCurrentColour.name())
                               .arg(current)
                         : QStringLiteral("bez wejścia");
    // When more than 24 inputs are in use, the legend shows inputsCounted of their number instead
    // of listing them one by one.
    if (!used.isEmpty())
        legend += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"background:%1\">&nbsp;&nbsp;&nbsp;</span> "
                                 "już używane: %2")
                      .arg(kUsedColour.name(), used.size() <= 24 ? used.join(QStringLiteral(", "))
                                                                 : inputsCounted(static_cast<int>(used.size())));
    legend_ = new QLabel(this);
    legend_->setTextFormat(Qt::RichText);
    legend_->setText(legend);
    legend_->setGeometry(112, 276, 741 - 112 - 8, 25);

    // Not on input 1: on the current input, or with none on "anuluj", so
    // that Enter or Space never picks another input by accident.
    QPushButton* start =
        isInputNumber(static_cast<unsigned>(current)) && buttons_[static_cast<size_t>(current)]->isEnabled()
            ? buttons_[static_cast<size_t>(current)]
            : cancel_;
    // isInputNumber is checked before buttons_ is indexed, and a current input past inputCount,
    // whose button is disabled, also sends the focus to anuluj.
    start->setFocus();
}

QPoint InputPicker::buttonPos(int n)
{
    // Input 25 gives module 1 and place 8, so x = 168 + 136 + 0 = 304; places 8..15 form the lower
    // row, so y = 236. Input 1 gives (168, 12).
    const int m = (n - 1) / 16; // module 0..3
    const int i = (n - 1) % 16; // place on the module
    const int x = 168 + 136 * m + 16 * (i % 8);
    return {x, i < 8 ? 12 : 236};
}

void InputPicker::choose(QPushButton* button)
{
    // The number is read back from the button's caption, which the constructor set to the input
    // number.
    chosen_ = button->text().toInt();
    accept();
}

} // namespace andon
