/*
 * Sets Qt's default locale to the system one, or to Polish in Poland when the system reports C.
 */
#include "support/text_locale.h"

#include <QLocale>

namespace andon {

void useBoardLocale()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    else
        QLocale::setDefault(system);
}

} // namespace andon
