#pragma once
// The optional file "andon.ini" beside the program: how the board reaches the
// plant. [mqtt] for the broker it publishes to, [http] for its web wall. A
// missing file or section leaves MQTT off and the web wall on 127.0.0.1:8080;
// a bad value turns that part off with one message and the board runs on.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace andon {

inline const QString kPlantSettingsFile = QStringLiteral("andon.ini");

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

// A client network: an address and its prefix length.
using Subnet = QPair<QHostAddress, int>;

struct HttpSettings {
    bool enabled = false;
    QString address = QStringLiteral("127.0.0.1");
    int port = 8080;
    qint64 maxUnsentBytes = 64 * 1024 * 1024; // answers written to all clients but not yet taken
    int maxPerAddress = 32;                   // connections open at once from one client address
    QList<Subnet> allow;                      // empty: every client; else only these networks
    QString error;        // why the server is off although it was asked for
};

// "10.0.0.0/8, 192.168.1.7, fd00::/8": networks separated by commas or
// spaces; an address alone is that one address. nullopt, with `bad` set to
// the entry, when one is not an IPv4 or IPv6 network.
std::optional<QList<Subnet>> parseSubnets(const QString& text, QString* bad);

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
