#pragma once
// Numbered user-interface phrases with "&&1".."&&3" parameters. The table
// always holds the built-in Polish phrases; no phrase file is read.
#include <QString>
#include <array>

class QObject;

class TKTX_LANG {
public:
    static constexpr int kMax = 1000;

    TKTX_LANG();
    QString lang_path;

    QString fraza(int nr) const;
    QString frazaParam(int nr, const QString& par) const;
    QString fraza2Param(int nr, const QString& par1, const QString& par2) const;
    QString fraza3Param(int nr, const QString& par1, const QString& par2, const QString& par3) const;
    // Replaces one phrase (a phrase file, when one is ever read; tests).
    void setFraza(int nr, const QString& text);
    // Replaces every child caption holding the marker "^L<number>" with that phrase.
    void FormCaptions(QObject* F) const;

private:
    std::array<std::array<QString, kMax + 1>, 2> fpl;
};

TKTX_LANG& KTX_LANG();
