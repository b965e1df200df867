/*
 * Serves numbered interface phrases from one table built on first use, and fills "&&N" markers in
 * them. buildTable first marks every number with "?N?" and then clears the numbers reserved as
 * empty. Finally it writes each Block's phrases at consecutive numbers from the block's first;
 * phrase looks numbers up in that table.
 */
#include "support/phrases.h"

#include <QStringList>

namespace andon {

namespace {
struct Block {
    int first;
    QStringList phrases;
};

std::array<QString, kPhraseCount> buildTable()
{
    // Each number starts as "?N?", e.g. "?500?", so a number without a phrase shows on screen
    // instead of a blank.
    std::array<QString, kPhraseCount> t;
    for (int i = 0; i < kPhraseCount; ++i)
        t[static_cast<size_t>(i)] = QLatin1Char('?') + QString::number(i) + QLatin1Char('?');
    // Numbers kept free on purpose: they read as empty.
    for (int n : {67, 111, 112, 134, 135, 136})
        t[static_cast<size_t>(n)].clear();
    for (int n = 72; n <= 79; ++n)
        t[static_cast<size_t>(n)].clear();

    // Block {21, …} puts its first phrase at 21 and its ninth at 29. Blocks are written after the
    // clearing, so one reaching a cleared number would overwrite it, and every block must end
    // before kPhraseCount.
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
    for (const Block& b : blocks)
        for (int i = 0; i < b.phrases.size(); ++i)
            t[static_cast<size_t>(b.first + i)] = b.phrases.at(i);
    return t;
}
} // namespace

QString phrase(int number)
{
    // Built once on the first call; C++ runs this initialisation a single time even when threads
    // race to it.
    static const std::array<QString, kPhraseCount> table = buildTable();
    if (number < 0 || number >= kPhraseCount)
        return QString();
    return table[static_cast<size_t>(number)];
}

QString withParameters(QString text, std::initializer_list<QString> parameters)
{
    // In turn, so a first parameter holding "&&2" becomes the second one.
    int n = 1;
    // With {"5", "10"}, "&&1/&&2" becomes "5/10"; a marker with no parameter, such as "&&3" here,
    // stays.
    for (const QString& p : parameters)
        text.replace(QStringLiteral("&&") + QString::number(n++), p, Qt::CaseInsensitive);
    return text;
}

} // namespace andon
