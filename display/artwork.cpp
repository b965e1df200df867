/*
 * Builds the board's set of pictures. Each Symbol is rendered once from an SVG in the embedded
 * resources onto a white RGB32 image of its fixed size, and the station pictures come from the img
 * folder beside the program. symbolsOnly registers the resources before rendering anything, and
 * load adds the station pictures. The result is held by value in Artwork.
 */
#include "display/artwork.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "support/app_folder.h"

// The artwork lives in this static library's resources, which a static
// library must register itself; Q_INIT_RESOURCE only works outside a namespace.
static void registerArtworkResources()
{
    // The initialiser of a static local runs only once, so repeated calls register the resources a
    // single time.
    static const bool registered = [] {
        Q_INIT_RESOURCE(artwork);
        return true;
    }();
    (void)registered;
}

namespace andon {

namespace {

// Large and small variants can share one file, because render scales the SVG to the image size.
// ShiftCounterLarge, for instance, reuses the small counter file. The empty string is reached only
// for a value outside the enum.
const char* fileOf(Symbol s)
{
    switch (s) {
    case Symbol::SinceCycle: return "since_cycle.svg";
    case Symbol::CycleTime: return "cycle_time.svg";
    case Symbol::OutputRate: return "output_rate.svg";
    case Symbol::ShiftCounter: return "shift_counter.svg";
    case Symbol::ResettableCounter: return "resettable_counter.svg";
    case Symbol::TotalCounterLarge: return "total_counter.svg";
    case Symbol::ShiftCounterLarge: return "shift_counter.svg";
    case Symbol::ResettableCounterLarge: return "resettable_counter.svg";
    case Symbol::EffectiveWork: return "effective_work.svg";
    case Symbol::PlannedStop:
    case Symbol::PlannedStopLarge: return "status_planned_stop.svg";
    case Symbol::Failure:
    case Symbol::FailureLarge: return "status_failure.svg";
    case Symbol::Setup:
    case Symbol::SetupLarge: return "status_setup.svg";
    case Symbol::Work:
    case Symbol::WorkLarge: return "status_work.svg";
    case Symbol::AndonHelp: return "andon_help.svg";
    case Symbol::AndonTechnical: return "andon_technical.svg";
    }
    return "";
}

// An invalid SVG leaves a plain white image of the right size and logs a warning, so a missing
// file shows as a blank box instead of stopping start-up.
QImage render(Symbol s)
{
    QImage image(Artwork::symbolSize(s), QImage::Format_RGB32);
    image.fill(Qt::white);
    QSvgRenderer svg(QStringLiteral(":/artwork/") + QLatin1String(fileOf(s)));
    if (!svg.isValid()) {
        qWarning("artwork: %s does not render", fileOf(s));
        return image;
    }
    QPainter p(&image);
    svg.render(&p);
    return image;
}

// Tries .bmp, .png and .jpg in that order for the station number. The first path that exists is
// returned even if it fails to decode, which gives a null QImage.
QImage readStationPicture(const QString& folder, int station)
{
    // The first file present is the picture, whether or not it reads.
    for (const char* ext : {".bmp", ".png", ".jpg"}) {
        const QString path = folder + QString::number(station) + QLatin1String(ext);
        if (QFile::exists(path))
            return QImage(path);
    }
    return {};
}

} // namespace

// A value outside the enum gives an empty QSize.
QSize Artwork::symbolSize(Symbol s)
{
    switch (s) {
    case Symbol::SinceCycle:
    case Symbol::CycleTime:
    case Symbol::OutputRate: return {21, 21};
    case Symbol::ShiftCounter:
    case Symbol::ResettableCounter: return {26, 26};
    case Symbol::TotalCounterLarge:
    case Symbol::ShiftCounterLarge:
    case Symbol::ResettableCounterLarge: return {71, 71};
    case Symbol::EffectiveWork: return {45, 47};
    case Symbol::PlannedStop:
    case Symbol::Failure:
    case Symbol::Setup:
    case Symbol::Work: return {46, 46};
    case Symbol::PlannedStopLarge:
    case Symbol::FailureLarge:
    case Symbol::SetupLarge:
    case Symbol::WorkLarge: return {164, 164};
    case Symbol::AndonHelp:
    case Symbol::AndonTechnical: return {110, 110};
    }
    return {};
}

Artwork Artwork::symbolsOnly()
{
    registerArtworkResources();
    Artwork art;
    // Relies on the Symbol values running 0..kSymbolCount-1 in declaration order, so each index
    // maps to one symbol.
    for (int i = 0; i < kSymbolCount; ++i)
        art.symbols_[static_cast<size_t>(i)] = render(static_cast<Symbol>(i));
    return art;
}

Artwork Artwork::load()
{
    Artwork art = symbolsOnly();
    const QString folder = appSubFolder(QStringLiteral("img"));
    for (int station = 1; station <= kStations; ++station)
        art.pictures_[static_cast<size_t>(station)] = readStationPicture(folder, station);
    return art;
}

// A station outside the valid range gets a reference to a static null image, so the returned
// reference always stays valid.
const QImage& Artwork::stationPicture(int station) const
{
    static const QImage none;
    return isStation(station) ? pictures_[static_cast<size_t>(station)] : none;
}

} // namespace andon
