// andon-plant: the whole plant on one page. Reads andon-plant.ini (beside
// the program, or --config FILE), follows every board below [mqtt] root=
// through the broker and serves the overview, the calls, /api/plant,
// /metrics and /healthz on [http] listen=. Headless: no window system.
#include "support/signal_close.h"
#include "plantview/plant_feed.h"
#include "plantview/plant_server.h"
#include "plantview/plant_subscriber.h"
#include "plantview/plant_view_settings.h"
#include "support/app_folder.h"
#include "support/version.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char kUsage[] = "andon-plant [--config FILE]\n"
                      "  Widok zakładu: wszystkie tablice andon przez brokera MQTT.\n"
                      "  --config FILE  ustawienia (domyślnie andon-plant.ini obok programu)\n"
                      "  --version      wersja\n";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString config;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--config") && i + 1 < args.size()) {
            config = args[++i];
        } else if (a == QLatin1String("--version")) {
            std::printf("andon-plant %s\n", andon::kVersion);
            return 0;
        } else {
            std::fputs(kUsage, a == QLatin1String("--help") || a == QLatin1String("-h") ? stdout : stderr);
            return a == QLatin1String("--help") || a == QLatin1String("-h") ? 0 : 2;
        }
    }
    if (config.isEmpty())
        config = andon::appFolder() + andon::kPlantViewSettingsFile;

    const andon::PlantViewSettings settings = andon::loadPlantViewSettings(config);
    if (!settings.error.isEmpty()) {
        std::fprintf(stderr, "andon-plant: %s\n", settings.error.toLocal8Bit().constData());
        return 1;
    }

    // SIGTERM and SIGINT end the event loop; the threads stop in order.
    andon::SignalCloser closer([] { QCoreApplication::quit(); });

    andon::PlantFeed feed(andon::PlantModel(settings.root, settings.names));
    andon::PlantServer server(feed, settings.http);
    if (!server.start()) {
        std::fprintf(stderr, "andon-plant: %s\n", server.statusText().toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "andon-plant: %s\n", server.statusText().toLocal8Bit().constData());
    andon::PlantSubscriber subscriber(feed, settings.mqtt, settings.root);
    subscriber.start();
    const int rc = app.exec();
    subscriber.stop();
    server.stop();
    return rc;
}
