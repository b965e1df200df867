// The board's pictures: every symbol rendered from its SVG at the size the
// pages use, each symbol from its own drawing, and the station pictures
// read from img/ beside the program.
#include "display/artwork.h"

#include "common/board_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

namespace {
using namespace andon;

class Symbols : public ::testing::Test {
protected:
    // All Symbols tests share one symbols-only Artwork, built once for the suite and deleted after
    // it.
    static void SetUpTestSuite() { art = new Artwork(Artwork::symbolsOnly()); }
    static void TearDownTestSuite()
    {
        delete art;
        art = nullptr;
    }
    // The reference points into the shared Artwork and stays valid until TearDownTestSuite.
    static const QImage& symbol(Symbol s) { return art->symbol(s); }
    static Artwork* art;
};
Artwork* Symbols::art = nullptr;

// Strong red: red above 180, and green and blue each below 60.
bool isRed(QRgb v) { return qRed(v) > 180 && qGreen(v) < 60 && qBlue(v) < 60; }

// Returns how many pixels pass the test. Captureless lambdas convert to the function pointer, as
// in the dark and light counts below.
int countPixels(const QImage& img, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += test(img.pixel(x, y));
    return n;
}

TEST_F(Symbols, EachHasItsSizeAndADrawing)
{
    struct Case {
        Symbol symbol;
        const char* name;
        QSize size;
        bool andon;
    } cases[] = {
        {Symbol::SinceCycle, "SinceCycle", {21, 21}, false},
        {Symbol::CycleTime, "CycleTime", {21, 21}, false},
        {Symbol::OutputRate, "OutputRate", {21, 21}, false},
        {Symbol::ShiftCounter, "ShiftCounter", {26, 26}, false},
        {Symbol::ResettableCounter, "ResettableCounter", {26, 26}, false},
        {Symbol::TotalCounterLarge, "TotalCounterLarge", {71, 71}, false},
        {Symbol::ShiftCounterLarge, "ShiftCounterLarge", {71, 71}, false},
        {Symbol::ResettableCounterLarge, "ResettableCounterLarge", {71, 71}, false},
        {Symbol::EffectiveWork, "EffectiveWork", {45, 47}, false},
        {Symbol::PlannedStop, "PlannedStop", {46, 46}, false},
        {Symbol::Failure, "Failure", {46, 46}, false},
        {Symbol::Setup, "Setup", {46, 46}, false},
        {Symbol::Work, "Work", {46, 46}, false},
        {Symbol::PlannedStopLarge, "PlannedStopLarge", {164, 164}, false},
        {Symbol::FailureLarge, "FailureLarge", {164, 164}, false},
        {Symbol::SetupLarge, "SetupLarge", {164, 164}, false},
        {Symbol::WorkLarge, "WorkLarge", {164, 164}, false},
        {Symbol::AndonHelp, "AndonHelp", {110, 110}, true},
        {Symbol::AndonTechnical, "AndonTechnical", {110, 110}, true},
    };
    // A symbol added without a row here stops the build.
    static_assert(std::size(cases) == kSymbolCount);
    for (const Case& c : cases) {
        const QImage& img = symbol(c.symbol);
        // Both the rendered image and symbolSize must give the size in the table.
        EXPECT_EQ(img.size(), c.size) << c.name;
        EXPECT_EQ(Artwork::symbolSize(c.symbol), c.size) << c.name;
        // A null image has already failed the size check, so its pixels are not probed.
        if (img.isNull())
            continue;
        // A white page or a blank render fails here; the andon ones are red behind their diamond.
        const int dark = countPixels(img, [](QRgb v) { return qGray(v) < 70; });
        EXPECT_GT(dark, 0) << c.name << " has no dark pixels";
        if (c.andon) {
            // The two opposite corners of the andon symbols must be red.
            EXPECT_TRUE(isRed(img.pixel(0, 0))) << c.name << " top-left corner";
            EXPECT_TRUE(isRed(img.pixel(img.width() - 1, img.height() - 1))) << c.name << " bottom-right corner";
        } else {
            EXPECT_GT(countPixels(img, [](QRgb v) { return qGray(v) > 200; }), 0) << c.name << " has no light pixels";
        }
    }
}

TEST_F(Symbols, CountersShowTheirOwnGrids)
{
    // Red squares: seven on the total, four on the resettable, one on the shift counter.
    auto red = [](Symbol s) { return countPixels(symbol(s), isRed); };
    EXPECT_GT(red(Symbol::TotalCounterLarge), red(Symbol::ResettableCounterLarge));
    EXPECT_GT(red(Symbol::ResettableCounterLarge), red(Symbol::ShiftCounterLarge));
    EXPECT_GT(red(Symbol::ShiftCounterLarge), 0);
    EXPECT_GT(red(Symbol::ResettableCounter), red(Symbol::ShiftCounter));
    EXPECT_GT(red(Symbol::ShiftCounter), 0);
}

TEST_F(Symbols, LargeStatusSymbolsAreTheSmallOnesEnlarged)
{
    const Symbol small[] = {Symbol::PlannedStop, Symbol::Failure, Symbol::Setup, Symbol::Work};
    const Symbol large[] = {Symbol::PlannedStopLarge, Symbol::FailureLarge, Symbol::SetupLarge, Symbol::WorkLarge};
    // Sums the absolute grey differences over a's area; b must be at least that large.
    auto distance = [](const QImage& a, const QImage& b) {
        long sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        return sum;
    };
    for (int i = 0; i < 4; ++i) {
        // Each large symbol, smoothly scaled to its small one's size, must be nearer to that small
        // one than to any of the other three.
        const QImage reduced =
            symbol(large[i]).scaled(symbol(small[i]).size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const long own = distance(reduced, symbol(small[i]));
        for (int j = 0; j < 4; ++j) {
            if (j == i)
                continue;
            EXPECT_LT(own, distance(reduced, symbol(small[j]))) << "large status " << i << " against small " << j;
        }
    }
}

TEST_F(Symbols, AndonCallsDifferInTheirDiamond)
{
    // Help: a yellow diamond; technical help: a pale one. Probed left of the centre.
    const QRgb help = symbol(Symbol::AndonHelp).pixel(20, 55);
    const QRgb technical = symbol(Symbol::AndonTechnical).pixel(20, 55);
    EXPECT_GT(qRed(help), 230);
    EXPECT_LT(qBlue(help), 60);
    EXPECT_GT(qRed(technical), 230);
    EXPECT_GT(qBlue(technical), 150);
}

// ---- station pictures ------------------------------------------------------------

class StationPictures : public BoardFolder {
protected:
    // A failed ASSERT in a helper returns only from the helper, and the test then goes on.
    void makeImgFolder() { ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("img"))); }
    QString imgPath(const QString& name) const { return dir.path() + QStringLiteral("/img/") + name; }
    void savePicture(const QString& name, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        // A solid fill is enough, because the tests check only each picture's size.
        img.fill(QColor(30, 120, 200));
        ASSERT_TRUE(img.save(imgPath(name))) << name.toStdString();
    }
    void saveBytes(const QString& name, const QByteArray& bytes)
    {
        QFile f(imgPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Stations 1 to 3 decode from bmp, png and jpg. Station 4's file holds text, 5 and 12 have no
// file, and 0 and 13 are out of range, so all of those read as null.
TEST_F(StationPictures, ReadsOneToTwelveAsBmpPngOrJpg)
{
    makeImgFolder();
    savePicture(QStringLiteral("1.bmp"), {30, 20});
    savePicture(QStringLiteral("2.png"), {40, 25});
    savePicture(QStringLiteral("3.jpg"), {50, 35});
    // Twenty bytes of text, which no image reader decodes.
    saveBytes(QStringLiteral("4.bmp"), QByteArray("not a picture at all", 20));
    savePicture(QStringLiteral("0.bmp"), {10, 10});
    savePicture(QStringLiteral("13.bmp"), {10, 10});

    // The pictures go under the fixture's dir/img, which load finds as the img/ beside the
    // program.
    const Artwork art = Artwork::load();
    EXPECT_EQ(art.stationPicture(1).size(), QSize(30, 20));
    EXPECT_EQ(art.stationPicture(2).size(), QSize(40, 25));
    EXPECT_EQ(art.stationPicture(3).size(), QSize(50, 35));
    for (int station : {-1, 0, 4, 5, 12, 13})
        EXPECT_TRUE(art.stationPicture(station).isNull()) << "station " << station;
    EXPECT_EQ(art.symbol(Symbol::Work).size(), QSize(46, 46)) << "load renders the symbols too";

    // symbolsOnly reads no pictures even though the files are present.
    const Artwork symbolsOnly = Artwork::symbolsOnly();
    for (int station = 0; station <= 13; ++station)
        EXPECT_TRUE(symbolsOnly.stationPicture(station).isNull()) << "symbols only, station " << station;
}

TEST_F(StationPictures, NoImgFolderMeansNoPictures)
{
    // The img folder is never created here.
    const Artwork art = Artwork::load();
    for (int station = 0; station <= 13; ++station)
        EXPECT_TRUE(art.stationPicture(station).isNull()) << "station " << station;
}

} // namespace
