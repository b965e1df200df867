// Renders the configuration overview to a PNG picture, for the README: the
// first three sample stations configured, the others not yet.
//   andon-render-config DIR
#include "support/app_folder.h"
#include "board/board.h"
#include "ui/config_overview.h"
#include "records/record_files.h"
#include "tools/sample_board.h"
#include "support/text_locale.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    using namespace andon;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: andon-render-config DIR\n");
        return 2;
    }
    useBoardLocale();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);

    // A program folder of its own, so that no real configuration is read.
    QTemporaryDir folder;
    setAppFolder(folder.path());
    auto config = std::make_unique<BoardConfig>();
    fillSampleConfig(*config);
    for (int s = 4; s <= kStations; ++s)
        config->stations[static_cast<size_t>(s)].active = false;
    if (!saveConfig(*config))
        return 1;
    Board board;
    board.loadConfiguration();

    ConfigOverview overview(board);
    overview.show();
    QApplication::processEvents();
    const QString file = dir + QStringLiteral("/config-overview.png");
    const bool ok = overview.grab().save(file);
    std::printf("%s\n", qPrintable(file));
    return ok ? 0 : 1;
}
