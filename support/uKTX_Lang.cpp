/*
 * Holds a numbered phrase table and serves it to the user interface. The constructor fills every
 * slot with a "?n?" placeholder and then writes the built-in Polish phrases over them. fraza and
 * its parameter variants read only row 0 of the table. FormCaptions walks a widget tree and swaps
 * "^L<number>" markers for those phrases. KTX_LANG hands out the one shared table.
 */
#include "uKTX_Lang.h"

#include "uKTXL.h"

#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace {
// A run of phrases numbered consecutively from first.
struct Block {
    int first;
    QStringList phrases;
};
} // namespace

TKTX_LANG::TKTX_LANG()
{
    lang_path = AppSubFolder(QStringLiteral("lang"));
    // Both rows get "?n?", for example "?5?", so an unset number shows itself on screen.
    for (auto& row : fpl)
        for (int i = 0; i <= kMax; ++i)
            row[static_cast<size_t>(i)] = QLatin1Char('?') + QString::number(i) + QLatin1Char('?');

    // These numbers fall in gaps between the blocks below, so they read as empty instead of as
    // placeholders.
    auto& t = fpl[0];
    for (int n : {67, 111, 112, 134, 135, 136})
        t[static_cast<size_t>(n)].clear();
    for (int n = 72; n <= 79; ++n)
        t[static_cast<size_t>(n)].clear();

    const Block blocks[] = {
        {1, {"Tak", "NIE", "OK", "Anuluj", "Anuluj  [ESC]", "Następny", "Poprzedni", "Cofnij", "Zamknij", "Pomoc",
             "O programie", "Zrzut ekranu do schowka", "Domyślny rozmiar okna", "Do ikony", "Minimalizuj",
             "Maksymailzuj", "z", "na"}},
        {21, {"Czas", "Data", "Rok", "Miesiąc", "Tydzień", "Zmiana", "Zamiana robocza", "dzisiaj", "Doba"}},
        {30, {"Styczeń", "Luty", "Marzec", "Kwiecień", "Maj", "Czerwiec", "Lipiec", "Sierpień", "Wrzesień",
              "Październik", "Listopad", "Grudzień"}},
        {42, {"Bieżący", "Bieżąca", "Miniony rok", "Następny rok", "Filtr czasu wyłączony", "Zaznacz zakres czasu"}},
        {50, {"Poniedziałek", "Wtorek", "Środa", "Czwartek", "Piątek", "Sobota", "Niedziela"}},
        {60, {"Pn", "Wt", "Śr", "Cz", "Pt", "So", "Nd"}},
        {68, {"od", "do", "Dzień", "Zmiana Robocza"}},
        {80, {"Hasło", "Nowe hasło", "Potwierdz hasło"}},
        {100, {"Drukuj", "Wydruk", "eksport", "eksport do pdf", "ustawienia drukowania", "powiększ", "pomniejsz",
               "cała strona", "szerokość strony", "następna strona", "poprzednia strona"}},
        {120, {"Jesteś zalogowany hasłem awaryjnym.<br>Hasło awaryjne pozwala jedynie na dodanie swojego konta z "
               "hasłem w bazie użytkowników"}},
        {130, {"połączenie", "oczekiwanie na dane", "ostatnia zmiana:", "zmienił"}},
    };
    // For example, block 30 puts "Styczeń" at 30 and "Grudzień" at 41.
    for (const Block& b : blocks)
        for (int i = 0; i < b.phrases.size(); ++i)
            t[static_cast<size_t>(b.first + i)] = b.phrases.at(i);
}

QString TKTX_LANG::fraza(int nr) const
{
    // Out-of-range numbers give an empty string, not a placeholder.
    if (nr < 0 || nr > kMax)
        return QString();
    return fpl[0][static_cast<size_t>(nr)];
}

void TKTX_LANG::setFraza(int nr, const QString& text)
{
    if (nr >= 0 && nr <= kMax)
        fpl[0][static_cast<size_t>(nr)] = text;
}

QString TKTX_LANG::frazaParam(int nr, const QString& par) const
{
    // Every occurrence is replaced, matched case-insensitively.
    return fraza(nr).replace(QLatin1String("&&1"), par, Qt::CaseInsensitive);
}

QString TKTX_LANG::fraza2Param(int nr, const QString& par1, const QString& par2) const
{
    // The replacements run in order, so text inserted for "&&1" is itself searched for "&&2".
    return frazaParam(nr, par1).replace(QLatin1String("&&2"), par2, Qt::CaseInsensitive);
}

QString TKTX_LANG::fraza3Param(int nr, const QString& par1, const QString& par2, const QString& par3) const
{
    return fraza2Param(nr, par1, par2).replace(QLatin1String("&&3"), par3, Qt::CaseInsensitive);
}

void TKTX_LANG::FormCaptions(QObject* F) const
{
    if (!F)
        return;
    // Covers all descendants, not only direct children.
    const auto children = F->findChildren<QObject*>();
    for (QObject* c : children) {
        // Labels and buttons carry their caption in "text"; group boxes in "title".
        const QMetaObject* mo = c->metaObject();
        int idx = -1;
        // The names are tried in this order. The first one found is the only one used, even if the
        // checks below then skip the object.
        for (const char* name : {"caption", "text", "title"}) {
            for (int i = 0; i < mo->propertyCount(); ++i) {
                if (QString::fromLatin1(mo->property(i).name()).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                    idx = i;
                    break;
                }
            }
            if (idx >= 0)
                break;
        }
        if (idx < 0)
            continue;
        QMetaProperty p = mo->property(idx);
        if (!p.isWritable() || p.metaType().id() != QMetaType::QString)
            continue;
        QString cap = p.read(c).toString();
        if (!cap.contains(QLatin1String("^L")))
            continue;
        // The number is read after the first 'L' in the text. "^L21" gives "21", which is phrase
        // "Czas". A tail that does not parse gives phrase 0, which holds "?0?".
        qsizetype l = cap.indexOf(QLatin1Char('L'));
        bool ok = false;
        int nr = cap.mid(l + 1).toInt(&ok);
        p.write(c, fraza(ok ? nr : 0));
    }
}

TKTX_LANG& KTX_LANG()
{
    // Built on the first call and shared by every later call.
    static TKTX_LANG t;
    return t;
}
