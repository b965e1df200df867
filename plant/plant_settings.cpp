#include "plant/plant_settings.h"

#include "support/app_folder.h"
#include "support/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

namespace andon {

namespace {
// A file named in the INI: relative names are beside the program.
QString besideProgram(const QString& name)
{
    return QFileInfo(name).isAbsolute() ? name : appFolder() + name;
}

// A whole number in 1..65535, or -1.
int portNumber(const QString& text)
{
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    return ok && p >= 1 && p <= 65535 ? p : -1;
}

// MQTT forbids the wildcards and the null character in a topic to publish
// to; an empty level is allowed but of no use here.
bool usableTopicPrefix(const QString& prefix)
{
    if (prefix.isEmpty() || prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : prefix) {
        if (c == QLatin1Char('#') || c == QLatin1Char('+') || c.unicode() == 0)
            return false;
    }
    return prefix.toUtf8().size() < 60000;
}

// A whole number in lo..hi, or -1.
int wholeNumber(const QString& text, int lo, int hi)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= lo && n <= hi ? n : -1;
}
} // namespace

std::optional<QList<Subnet>> parseSubnets(const QString& text, QString* bad)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QList<Subnet> out;
    for (const QString& entry : text.split(separators, Qt::SkipEmptyParts)) {
        // parseSubnet takes "a.b.c.d/255.0.0.0" too, and a bare address
        // without a prefix as its whole class network: an address alone here
        // is that one address.
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        Subnet subnet;
        if (slash < 0) {
            QHostAddress address;
            if (address.setAddress(entry) && address.scopeId().isEmpty())
                subnet = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
            else
                subnet = {QHostAddress(), -1};
        } else {
            static const QRegularExpression prefixLength(QStringLiteral("^[0-9]{1,3}$"));
            subnet = prefixLength.match(entry.mid(slash + 1)).hasMatch() ? QHostAddress::parseSubnet(entry)
                                                                         : Subnet{QHostAddress(), -1};
        }
        if (subnet.second < 0 || subnet.first.isNull()) {
            if (bad)
                *bad = entry;
            return std::nullopt;
        }
        out.append(subnet);
    }
    return out;
}

QString topicSafeHostName()
{
    QString name = QHostInfo::localHostName();
    QString out;
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            out += c;
    }
    return out.isEmpty() ? QStringLiteral("board") : out;
}

MqttSettings loadMqttSettings() { return loadMqttSettings(appFolder() + kPlantSettingsFile); }
HttpSettings loadHttpSettings() { return loadHttpSettings(appFolder() + kPlantSettingsFile); }

MqttSettings loadMqttSettings(const QString& iniPath)
{
    const IniFile ini(iniPath);
    const QString sec = QStringLiteral("mqtt");
    MqttSettings m;
    m.host = ini.readString(sec, QStringLiteral("host"), QString()).trimmed();
    if (m.host.isEmpty())
        return m;
    const QString host = topicSafeHostName();
    m.prefix = ini.readString(sec, QStringLiteral("prefix"), QStringLiteral("andon/") + host).trimmed();
    m.clientId = ini.readString(sec, QStringLiteral("client_id"), QStringLiteral("andon-") + host).trimmed();
    m.username = ini.readString(sec, QStringLiteral("username"), QString());
    const QString portText = ini.readString(sec, QStringLiteral("port"), QStringLiteral("1883"));
    const QString passwordFile = ini.readString(sec, QStringLiteral("password_file"), QString()).trimmed();
    const QString caFile = ini.readString(sec, QStringLiteral("tls_ca_file"), QString()).trimmed();

    auto fail = [&](const QString& why) {
        m.error = QStringLiteral("andon.ini [mqtt]: ") + why + QStringLiteral(", MQTT wyłączone");
        return m;
    };
    m.port = portNumber(portText);
    if (m.port < 0)
        return fail(QStringLiteral("niewłaściwy port=%1 (dozwolone 1..65535)").arg(portText.trimmed()));
    if (!usableTopicPrefix(m.prefix))
        return fail(QStringLiteral("niewłaściwy prefix=%1").arg(m.prefix));
    if (m.clientId.isEmpty() || m.clientId.toUtf8().size() > 65535)
        return fail(QStringLiteral("niewłaściwy client_id"));
    if (!passwordFile.isEmpty()) {
        QFile f(besideProgram(passwordFile));
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("nie można odczytać pliku hasła %1 (%2)").arg(passwordFile, f.errorString()));
        // The first line; a file written by an editor ends with a newline.
        const QByteArray line = f.readLine(4096);
        m.password = QString::fromUtf8(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (m.username.isEmpty())
            return fail(QStringLiteral("password_file bez username"));
    }
    if (!caFile.isEmpty()) {
        m.caFile = besideProgram(caFile);
        QFile f(m.caFile);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("nie można odczytać pliku CA %1 (%2)").arg(caFile, f.errorString()));
    }
    m.enabled = true;
    return m;
}

HttpSettings loadHttpSettings(const QString& iniPath)
{
    const IniFile ini(iniPath);
    const QString sec = QStringLiteral("http");
    HttpSettings h;
    const QString def = QStringLiteral("127.0.0.1:8080");
    const QString listen = ini.readString(sec, QStringLiteral("listen"), def).trimmed();
    if (listen.isEmpty())
        return h;
    auto fail = [&](const QString& why) {
        h.error = QStringLiteral("andon.ini [http]: ") + why + QStringLiteral(", serwer WWW wyłączony");
        return h;
    };
    // "address:port", "[v6 address]:port"
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return fail(QStringLiteral("niewłaściwe listen=%1 (adres:port)").arg(listen));
    QString addr = listen.left(colon);
    if (addr.startsWith(QLatin1Char('[')) && addr.endsWith(QLatin1Char(']')))
        addr = addr.mid(1, addr.size() - 2);
    // The one name taken: any other would depend on a resolver at start-up.
    if (addr.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        addr = QStringLiteral("127.0.0.1");
    const int port = portNumber(listen.mid(colon + 1));
    QHostAddress parsed;
    if (port < 0 || !parsed.setAddress(addr))
        return fail(QStringLiteral("niewłaściwe listen=%1 (adres IP:port)").arg(listen));
    h.address = addr;
    h.port = port;
    const QString unsent = ini.readString(sec, QStringLiteral("max_unsent_kib"), QString()).trimmed();
    if (!unsent.isEmpty()) {
        const int kib = wholeNumber(unsent, 1, 4 * 1024 * 1024);
        if (kib < 0)
            return fail(QStringLiteral("niewłaściwe max_unsent_kib=%1 (liczba od 1 do 4194304)").arg(unsent));
        h.maxUnsentBytes = qint64(kib) * 1024;
    }
    const QString perAddress = ini.readString(sec, QStringLiteral("max_per_address"), QString()).trimmed();
    if (!perAddress.isEmpty()) {
        h.maxPerAddress = wholeNumber(perAddress, 1, 100000);
        if (h.maxPerAddress < 0)
            return fail(QStringLiteral("niewłaściwe max_per_address=%1 (liczba od 1)").arg(perAddress));
    }
    // A list that cannot be read turns the server off rather than open it
    // to every client.
    QString bad;
    const std::optional<QList<Subnet>> allow = parseSubnets(ini.readString(sec, QStringLiteral("allow"), QString()), &bad);
    if (!allow)
        return fail(QStringLiteral("niewłaściwa sieć w allow=: %1 (adres/długość prefiksu, IPv4 lub IPv6)").arg(bad));
    h.allow = *allow;
    h.enabled = true;
    return h;
}

} // namespace andon
