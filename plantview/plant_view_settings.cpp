#include "plantview/plant_view_settings.h"

#include "support/ini_file.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace andon {

namespace {
// The board's readers name its own file; here it is the plant's.
QString inPlantFile(QString text, const QString& iniPath)
{
    return text.replace(QStringLiteral("andon.ini"), QFileInfo(iniPath).fileName());
}
} // namespace

PlantViewSettings loadPlantViewSettings(const QString& iniPath)
{
    PlantViewSettings s;
    const QString file = QFileInfo(iniPath).fileName();
    if (!QFileInfo::exists(iniPath)) {
        s.error = QStringLiteral("brak pliku %1").arg(iniPath);
        return s;
    }
    s.mqtt = loadMqttSettings(iniPath);
    s.mqtt.error = inPlantFile(s.mqtt.error, iniPath);
    if (!s.mqtt.error.isEmpty())
        s.error = s.mqtt.error;
    else if (!s.mqtt.enabled)
        s.error = QStringLiteral("%1 [mqtt]: brak host=, nie ma skąd czytać tablic").arg(file);

    const IniFile ini(iniPath);
    s.root = ini.readString(QStringLiteral("mqtt"), QStringLiteral("root"), s.root).trimmed();
    // A topic filter of its own: no wildcards, no empty level.
    static const QRegularExpression validRoot(QStringLiteral("^[^#+/]+(/[^#+/]+)*$"));
    if (s.error.isEmpty() && !validRoot.match(s.root).hasMatch())
        s.error = QStringLiteral("%1 [mqtt]: niewłaściwe root=%2").arg(file, s.root);

    s.http = loadHttpSettings(iniPath);
    // The plant's own default port: a board may listen on 8080 on the same machine.
    if (!ini.hasKey(QStringLiteral("http"), QStringLiteral("listen")) && s.http.error.isEmpty())
        s.http.port = kPlantViewDefaultPort;
    s.http.error = inPlantFile(s.http.error, iniPath);
    if (s.error.isEmpty() && !s.http.enabled)
        s.error = s.http.error.isEmpty() ? QStringLiteral("%1 [http]: listen= puste").arg(file) : s.http.error;

    for (const QString& key : ini.keys(QStringLiteral("boards")))
        s.names.insert(key, ini.readString(QStringLiteral("boards"), key, QString()).trimmed());
    return s;
}

} // namespace andon
