/*
 * Runs the modal discard question; the answer is which of its two added buttons was clicked, not
 * what exec() returns.
 */
#include "ui/discard_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace andon {

bool askToDiscardEdits(QWidget* window, const QString& what)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Niezapisane zmiany"),
                    QStringLiteral("Zmiany w oknie „%1” nie zostały zapisane.\n"
                                   "Odrzucić je i zamknąć okno?")
                        .arg(what),
                    QMessageBox::NoButton, window);
    QPushButton* discard = box.addButton(QStringLiteral("Odrzuć zmiany"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(QStringLiteral("Wróć do edycji"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // Esc and the close box count as a click on the keep button, so only the discard button
    // returns true.
    return box.clickedButton() == discard;
}

} // namespace andon
