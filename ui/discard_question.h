#pragma once
// The question the configuration dialogues ask when Esc or the close box
// would throw away what was edited.
#include <QString>

class QWidget;

namespace andon {

// A modal question over `window`; true when the edits may go. "Wróć do
// edycji" is the default, so a second Esc keeps them.
bool askToDiscardEdits(QWidget* window, const QString& what);

} // namespace andon
