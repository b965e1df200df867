/*
 * Reads the plant INI file's [mqtt] and [http] sections into MqttSettings and HttpSettings,
 * checking each value as it goes. Each loader stops at the first bad value: its fail lambda writes
 * the message into error and returns the settings before enabled is set, while problems that do
 * not stop the MQTT loader go to its warnings. Both sections share the topic prefix read by
 * readBoardId, which defaults to andon/ plus the host name reduced to topic-safe characters.
 * Without a client_id key, defaultClientId derives one from the machine id, or the host name, and
 * the INI's folder. parseSubnets reads the HTTP allow list.
 */
#include "plant/plant_settings.h"

#include "support/app_folder.h"
#include "support/ini_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

namespace andon {

namespace {
// A file named in the INI: relative names are beside the program.
QString besideProgram(const QString& name) { return QFileInfo(name).isAbsolute() ? name : appFolder() + name; }

// A whole number in 1..65535, or -1.
int portNumber(const QString& text)
{
    // Example: " 8080 " gives 8080 after trimming, while "0", "70000" or "80a" give -1.
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    return ok && p >= 1 && p <= 65535 ? p : -1;
}

// MQTT forbids the wildcards and the null character in a topic to publish
// to; an empty level is allowed but of no use here.
bool usableTopicPrefix(const QString& prefix)
{
    // Example: andon/line1 passes, but /andon, andon/ and any prefix holding + or # fail. Topics
    // are built as PREFIX/..., so a leading or trailing slash would leave an empty level.
    if (prefix.isEmpty() || prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : prefix) {
        if (c == QLatin1Char('#') || c == QLatin1Char('+') || c.unicode() == 0)
            return false;
    }
    // The UTF-8 size bound keeps the prefix well under MQTT's 65535-byte topic limit, leaving room
    // for the rest of the topic.
    return prefix.toUtf8().size() < 60000;
}

QString readBoardId(const IniFile& ini)
{
    // Both loaders read this key from [mqtt]; when it is absent, the default is andon/ plus the
    // topic-safe host name.
    return ini
        .readString(QStringLiteral("mqtt"), QStringLiteral("prefix"), QStringLiteral("andon/") + topicSafeHostName())
        .trimmed();
}

// A whole number in lo..hi, or -1.
int wholeNumber(const QString& text, int lo, int hi)
{
    // Same parsing as portNumber, with bounds given by the caller.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= lo && n <= hi ? n : -1;
}
} // namespace

QString boardId(const QString& iniPath)
{
    // Without an INI path the default prefix is returned and no file is opened.
    if (iniPath.isEmpty())
        return QStringLiteral("andon/") + topicSafeHostName();
    return readBoardId(IniFile(iniPath));
}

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
            // An IPv6 address carrying a scope id, such as fe80::1%eth0, is refused.
            if (address.setAddress(entry) && address.scopeId().isEmpty())
                subnet = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
            else
                subnet = {QHostAddress(), -1};
        } else {
            static const QRegularExpression prefixLength(QStringLiteral("^[0-9]{1,3}$"));
            subnet = prefixLength.match(entry.mid(slash + 1)).hasMatch() ? QHostAddress::parseSubnet(entry)
                                                                         : Subnet{QHostAddress(), -1};
        }
        // The first bad entry ends the parse: bad names that entry, and no part of the list is
        // returned.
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
    // Example: a host named "plant pc#1" becomes plantpc1; non-ASCII letters and digits are kept,
    // since QChar counts them as letters or numbers.
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            out += c;
    }
    // A name with no kept character falls back to board, so the default prefix is never just
    // andon/.
    return out.isEmpty() ? QStringLiteral("board") : out;
}

// Both no-argument loaders read the settings file in the program's folder.
MqttSettings loadMqttSettings() { return loadMqttSettings(appFolder() + kPlantSettingsFile, kMachineIdFile); }
HttpSettings loadHttpSettings() { return loadHttpSettings(appFolder() + kPlantSettingsFile); }

QString defaultClientId(const QString& machineIdPath, const QString& boardFolder, QString* note)
{
    QString id;
    QFile f(machineIdPath);
    // Only the first line, trimmed, is the machine id; a missing, unreadable or empty file leaves
    // id empty.
    if (f.open(QIODevice::ReadOnly))
        id = QString::fromLatin1(f.readLine(256)).trimmed();
    if (id.isEmpty()) {
        // The host name is the fallback, and note, when the caller asks for it, tells the caller
        // about it.
        id = QHostInfo::localHostName();
        if (note) {
            *note = QStringLiteral("brak identyfikatora maszyny w %1, client_id z nazwy hosta %2; "
                                   "klony jednego obrazu dostaną ten sam")
                        .arg(machineIdPath, id);
        }
    }
    // Hashing the id together with the folder gives different client ids to two boards run from
    // different folders on one machine, and the newline keeps the two parts apart. The result is
    // andon- plus the first 12 hex digits of the SHA-256, 18 characters in all.
    const QByteArray digest =
        QCryptographicHash::hash((id + QLatin1Char('\n') + boardFolder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("andon-") + QString::fromLatin1(digest.toHex().left(12));
}

MqttSettings loadMqttSettings(const QString& iniPath, const QString& machineIdPath)
{
    const IniFile ini(iniPath);
    const QString sec = QStringLiteral("mqtt");
    MqttSettings m;
    m.host = ini.readString(sec, QStringLiteral("host"), QString()).trimmed();
    // No host means MQTT is not configured: the settings are returned before anything else is
    // read, with no error set.
    if (m.host.isEmpty())
        return m;
    m.prefix = readBoardId(ini);
    m.clientId = ini.readString(sec, QStringLiteral("client_id"), QString()).trimmed();
    // hasKey decides, not emptiness: a client_id= line with nothing after it stays empty and fails
    // below, rather than getting a generated id.
    if (!ini.hasKey(sec, QStringLiteral("client_id"))) {
        // The folder as the file system names it, whichever path led there.
        const QFileInfo folder(QFileInfo(iniPath).absolutePath());
        // canonicalFilePath resolves symbolic links and is empty when the folder does not exist;
        // the absolute path is used then.
        const QString path =
            folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath() : folder.canonicalFilePath();
        QString note;
        m.clientId = defaultClientId(machineIdPath, path, &note);
        if (!note.isEmpty())
            m.warnings << note;
    }
    m.username = ini.readString(sec, QStringLiteral("username"), QString());
    const QString portText = ini.readString(sec, QStringLiteral("port"), QStringLiteral("1883"));
    const QString passwordFile = ini.readString(sec, QStringLiteral("password_file"), QString()).trimmed();
    const QString tlsText = ini.readString(sec, QStringLiteral("tls"), QString()).trimmed().toLower();
    const QString caFile = ini.readString(sec, QStringLiteral("tls_ca_file"), QString()).trimmed();
    const QString certFile = ini.readString(sec, QStringLiteral("tls_cert_file"), QString()).trimmed();
    const QString keyFile = ini.readString(sec, QStringLiteral("tls_key_file"), QString()).trimmed();

    // fail copies m as it stands, with the error set; every call to it returns before the end, so
    // enabled is never set on a failure.
    auto fail = [&](const QString& why) {
        m.error = QStringLiteral("andon.ini [mqtt]: ") + why + QStringLiteral(", MQTT wyłączone");
        return m;
    };
    // A readable file named in the INI, beside the program when relative; empty: the reason it is not.
    auto unreadable = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString() : f.errorString();
    };
    // A password in a file anyone may read is no secret; the INI is such a file.
    if (ini.hasKey(sec, QStringLiteral("password")))
        return fail(QStringLiteral(
            "klucz password= jest niedozwolony, hasło należy zapisać w pliku wskazanym przez password_file"));
    // Reached only when no password= key exists at all, because its presence alone fails, whatever
    // its value.
    m.port = portNumber(portText);
    if (m.port < 0)
        return fail(QStringLiteral("niewłaściwy port=%1 (dozwolone 1..65535)").arg(portText.trimmed()));
    if (!usableTopicPrefix(m.prefix))
        return fail(QStringLiteral("niewłaściwy prefix=%1").arg(m.prefix));
    if (m.clientId.isEmpty() || m.clientId.toUtf8().size() > 65535)
        return fail(QStringLiteral("niewłaściwy client_id"));

    const bool anyTlsFile = !caFile.isEmpty() || !certFile.isEmpty() || !keyFile.isEmpty();
    // Empty tls follows the files: naming any of the three turns TLS on. The value is lowercased
    // first, so On or TRUE also count.
    if (tlsText.isEmpty())
        m.tls = anyTlsFile;
    else if (tlsText == QLatin1String("on") || tlsText == QLatin1String("1") || tlsText == QLatin1String("true") ||
             tlsText == QLatin1String("yes"))
        m.tls = true;
    else if (tlsText == QLatin1String("off") || tlsText == QLatin1String("0") || tlsText == QLatin1String("false") ||
             tlsText == QLatin1String("no"))
        m.tls = false;
    else
        return fail(QStringLiteral("niewłaściwe tls=%1 (on albo off)").arg(tlsText));
    if (!m.tls && anyTlsFile)
        return fail(QStringLiteral("tls=off, a podano pliki tls_*"));
    // Certificate and key must come as a pair, while a CA file alone is allowed.
    if (certFile.isEmpty() != keyFile.isEmpty())
        return fail(QStringLiteral("tls_cert_file i tls_key_file podaje się razem"));
    const struct {
        const QString& name;
        QString* into;
        QString what;
    } tlsFiles[] = {{caFile, &m.caFile, QStringLiteral("pliku CA")},
                    {certFile, &m.certFile, QStringLiteral("certyfikatu klienta")},
                    {keyFile, &m.keyFile, QStringLiteral("klucza klienta")}};
    // Each named file is resolved against the program's folder and opened once to prove it
    // readable. The resolved path is kept, and the first unreadable file fails with the open
    // error.
    for (const auto& t : tlsFiles) {
        if (t.name.isEmpty())
            continue;
        *t.into = besideProgram(t.name);
        const QString why = unreadable(*t.into);
        if (!why.isEmpty())
            return fail(QStringLiteral("nie można odczytać %1 %2 (%3)").arg(t.what, t.name, why));
    }

    if (!passwordFile.isEmpty()) {
        const QString path = besideProgram(passwordFile);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("nie można odczytać pliku hasła %1 (%2)").arg(passwordFile, f.errorString()));
        // The first line; a file written by an editor ends with a newline,
        // and one written on Windows may begin with a byte-order mark (Qt's
        // decoder drops it as well; the rule is ours and stays here).
        QByteArray line = f.readLine(4096);
        // These three bytes are the UTF-8 byte-order mark.
        if (line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        // Only CR and LF are removed; other whitespace is kept, so spaces around the password stay
        // part of it. An empty first line leaves the password empty.
        m.password = QString::fromUtf8(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        // Checked only after the file has been read, so an unreadable file is the error reported
        // first.
        if (m.username.isEmpty())
            return fail(QStringLiteral("password_file bez username"));
        // Group or other read bits only add a warning; the file is still used.
        if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            m.warnings << QStringLiteral("plik hasła %1 mogą czytać grupa lub inni (chmod 600)").arg(passwordFile);
    }
    // An empty password gives no warning here.
    if (!m.password.isEmpty() && !m.tls)
        m.warnings << QStringLiteral("hasło idzie do brokera bez szyfrowania (TLS wyłączone)");
    m.enabled = true;
    return m;
}

HttpSettings loadHttpSettings(const QString& iniPath)
{
    const IniFile ini(iniPath);
    const QString sec = QStringLiteral("http");
    HttpSettings h;
    h.board = readBoardId(ini);
    const QString def = QStringLiteral("127.0.0.1:8080");
    const QString listen = ini.readString(sec, QStringLiteral("listen"), def).trimmed();
    // An explicit empty listen= turns the server off without an error, while a missing key gives
    // the loopback default.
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
    // Only a literal IP address is accepted, since setAddress does no name lookup.
    if (port < 0 || !parsed.setAddress(addr))
        return fail(QStringLiteral("niewłaściwe listen=%1 (adres IP:port)").arg(listen));
    h.address = addr;
    h.port = port;
    const QString unsent = ini.readString(sec, QStringLiteral("max_unsent_kib"), QString()).trimmed();
    if (!unsent.isEmpty()) {
        // Example: max_unsent_kib=512 gives 524288 bytes. The top value, 4194304 KiB, is 4 GiB,
        // more than an int holds, hence the qint64 product.
        const int kib = wholeNumber(unsent, 1, 4 * 1024 * 1024);
        if (kib < 0)
            return fail(QStringLiteral("niewłaściwe max_unsent_kib=%1 (liczba od 1 do 4194304)").arg(unsent));
        h.maxUnsentBytes = qint64(kib) * 1024;
    }
    const QString perAddress = ini.readString(sec, QStringLiteral("max_per_address"), QString()).trimmed();
    if (!perAddress.isEmpty()) {
        // Out-of-range or non-numeric text becomes -1, which fails just below.
        h.maxPerAddress = wholeNumber(perAddress, 1, 100000);
        if (h.maxPerAddress < 0)
            return fail(QStringLiteral("niewłaściwe max_per_address=%1 (liczba od 1)").arg(perAddress));
    }
    // A list that cannot be read turns the server off rather than open it
    // to every client.
    QString bad;
    // A missing allow= key reads as empty text and gives an empty list, not a failure.
    const std::optional<QList<Subnet>> allow =
        parseSubnets(ini.readString(sec, QStringLiteral("allow"), QString()), &bad);
    if (!allow)
        return fail(QStringLiteral("niewłaściwa sieć w allow=: %1 (adres/długość prefiksu, IPv4 lub IPv6)").arg(bad));
    h.allow = *allow;
    h.enabled = true;
    return h;
}

} // namespace andon
