#pragma once
// The optional file "andon.ini" beside the program: how the board reaches the
// plant. [mqtt] for the broker it publishes to, [http] for its web wall. A
// missing file or section leaves MQTT off and the web wall on 127.0.0.1:8080;
// a bad value turns that part off with one message and the board runs on.
#include <QString>

namespace andon {

inline const QString kPlantSettingsFile = QStringLiteral("andon.ini");

// The board's id in every event it publishes or serves: its topic prefix,
// [mqtt] prefix, "andon/<host name>" when not set. A broker holds one board
// per prefix, so the id is unique where the events meet. An empty path
// gives the default.
QString boardId(const QString& iniPath);

struct MqttSettings {
    bool enabled = false; // a host is set and every value is usable
    QString host;
    int port = 1883;
    QString prefix;       // topics begin "PREFIX/"
    QString clientId;
    QString username;     // empty: no login
    QString password;     // read from password_file, never from the INI itself
    QString caFile;       // empty: plain TCP; else TLS with this CA
    QString error;        // why MQTT is off although a host is set
};

struct HttpSettings {
    bool enabled = false;
    QString address = QStringLiteral("127.0.0.1");
    int port = 8080;
    QString board = boardId(QString()); // in the events it serves: boardId()
    QString error;        // why the server is off although it was asked for
};

// Both read from appFolder() + "andon.ini"; relative file names in them are
// taken from the program's folder too.
MqttSettings loadMqttSettings();
HttpSettings loadHttpSettings();
// From any INI path (tests, tools).
MqttSettings loadMqttSettings(const QString& iniPath);
HttpSettings loadHttpSettings(const QString& iniPath);

// The machine's host name in the form a topic or client id can carry.
QString topicSafeHostName();

} // namespace andon
