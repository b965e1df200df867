#pragma once
// andon-plant.ini, beside the program or named by --config: [mqtt] as the
// board's andon.ini (broker, TLS, login) plus root=, the topic level under
// which every board publishes; [http] as the board's (listen=, the limits);
// [boards] optional display names, "PREFIX=Name".
#include <QMap>
#include <QString>

#include "plant/plant_settings.h"

namespace andon {

inline const QString kPlantViewSettingsFile = QStringLiteral("andon-plant.ini");
constexpr int kPlantViewDefaultPort = 8090; // [http] listen= not given: 127.0.0.1:8090

struct PlantViewSettings {
    MqttSettings mqtt;
    QString root = QStringLiteral("andon"); // subscribes to ROOT/#
    HttpSettings http;
    QMap<QString, QString> names; // board prefix → the name shown
    QString error;                // why the program cannot run (no broker, a bad value)
};

PlantViewSettings loadPlantViewSettings(const QString& iniPath);

} // namespace andon
