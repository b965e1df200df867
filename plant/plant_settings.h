#pragma once
// The optional file "andon.ini" beside the program: how the board reaches the
// plant. [mqtt] for the broker it publishes to, [http] for its web wall. A
// missing file or section leaves MQTT off and the web wall on 127.0.0.1:8080;
// a bad value turns that part off with one message and the board runs on.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace andon {

inline const QString kPlantSettingsFile = QStringLiteral("andon.ini");
// Where the default client id comes from: one id per installed system.
inline const QString kMachineIdFile = QStringLiteral("/etc/machine-id");

// The board's id in every event it publishes or serves: its topic prefix,
// [mqtt] prefix, "andon/<host name>" when not set. A broker holds one board
// per prefix, so the id is unique where the events meet. An empty path
// gives the default.
QString boardId(const QString& iniPath);

struct MqttSettings {
    bool enabled = false; // a host is set and every value is usable
    QString host;
    int port = 1883;
    QString prefix; // topics begin "PREFIX/"
    QString clientId;
    QString username; // empty: no login
    QString password; // read from password_file, never from the INI itself
    bool tls = false; // tls=on, or any tls_* file given
    QString caFile;   // with TLS: empty checks the broker against the system's CAs
    QString certFile; // a client certificate and its key, both or neither
    QString keyFile;
    QString error;        // why MQTT is off although a host is set
    QStringList warnings; // what works but should be mended; said once when publishing starts
};

// A client network: an address and its prefix length.
using Subnet = QPair<QHostAddress, int>;

struct HttpSettings {
    bool enabled = false;
    QString address = QStringLiteral("127.0.0.1");
    int port = 8080;
    QString board = boardId(QString());       // in the events it serves: boardId()
    qint64 maxUnsentBytes = 64 * 1024 * 1024; // answers written to all clients but not yet taken
    int maxPerAddress = 32;                   // connections open at once from one client address
    QList<Subnet> allow;                      // empty: every client; else only these networks
    QString error;                            // why the server is off although it was asked for
};

// "10.0.0.0/8, 192.168.1.7, fd00::/8": networks separated by commas or
// spaces; an address alone is that one address. nullopt, with `bad` set to
// the entry, when one is not an IPv4 or IPv6 network.
std::optional<QList<Subnet>> parseSubnets(const QString& text, QString* bad);

// Both read from appFolder() + "andon.ini"; relative file names in them are
// taken from the program's folder too.
MqttSettings loadMqttSettings();
HttpSettings loadHttpSettings();
// From any INI path (tests, tools); the board's folder is the INI's.
MqttSettings loadMqttSettings(const QString& iniPath, const QString& machineIdPath = kMachineIdFile);
HttpSettings loadHttpSettings(const QString& iniPath);

// "andon-" and 12 hex digits of a hash of the machine id and the board's
// folder: boards cloned from one image, or two boards in two folders of one
// machine, do not take each other's place on the broker. Without a machine
// id the host name stands in, and `note` says so.
QString defaultClientId(const QString& machineIdPath, const QString& boardFolder, QString* note);

// The machine's host name in the form a topic or client id can carry.
QString topicSafeHostName();

} // namespace andon
