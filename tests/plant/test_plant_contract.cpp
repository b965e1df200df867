// What the board tells the plant, without a broker: the andon.ini settings,
// the JSON of stations, events and the link, and the stamps that say which
// events the broker already has.
#include "common/board_folder.h"
#include "common/shift_example.h"

#include "plant/delivered_events.h"
#include "engine/event_log.h"
#include "acquisition/link_state.h"
#include "plant/payloads.h"
#include "plant/plant_settings.h"
#include "records/port_settings.h"
#include "tools/sample_board.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {
using namespace andon;

// ---- settings ---------------------------------------------------------------------

class PlantSettings : public BoardFolder {
protected:
    // clang-format off
    MqttSettings mqtt(const char* ini) { write("andon.ini", ini); return loadMqttSettings(); }
    HttpSettings http(const char* ini) { write("andon.ini", ini); return loadHttpSettings(); }
    // clang-format on
};

// A missing andon.ini leaves MQTT off, and so does a [mqtt] section with a port but no host; the
// second call shows that a missing host turns MQTT off without counting as an error.
TEST_F(PlantSettings, MqttIsOffWithoutAHostAndTakesItsDefaultsFromTheMachine)
{
    EXPECT_FALSE(loadMqttSettings().enabled); // no file at all
    EXPECT_FALSE(mqtt("[mqtt]\nport=1883\n").enabled);
    EXPECT_TRUE(mqtt("[mqtt]\nport=1883\n").error.isEmpty());

    // The section name is matched here in upper case, and the spaces around '=' are accepted; a
    // host alone is enough to turn MQTT on, with every other key taking its default.
    const MqttSettings m = mqtt("[MQTT]\nhost = broker.plant\n");
    ASSERT_TRUE(m.enabled) << m.error.toStdString();
    EXPECT_EQ(m.port, 1883);
    // The default prefix is "andon/" followed by topicSafeHostName(), so each machine gets its own
    // topic tree unless prefix= is given.
    EXPECT_EQ(m.prefix, QStringLiteral("andon/") + topicSafeHostName());
    // The default client id has a fixed form: "andon-" and then exactly twelve lowercase hex
    // digits; the next test shows what it is derived from.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^andon-[0-9a-f]{12}$")).match(m.clientId).hasMatch())
        << m.clientId.toStdString();
    // The board's id in its events is its prefix, for MQTT and the web alike,
    // whether MQTT is on or not.
    EXPECT_EQ(loadHttpSettings().board, m.prefix);
    // boardId read from the same andon.ini path gives the same prefix, so MQTT topics and the
    // web's board id cannot drift apart.
    EXPECT_EQ(boardId(path("andon.ini")), m.prefix);
    // Even a default-constructed HttpSettings already holds the default prefix as its board.
    EXPECT_EQ(HttpSettings{}.board, m.prefix);
    // A prefix set in [mqtt] becomes the HTTP board id too, although only the [http] section is
    // otherwise being read.
    EXPECT_EQ(http("[mqtt]\nprefix=hala/b\n[http]\nlisten=127.0.0.1:8080\n").board, QStringLiteral("hala/b"));
    // With no username, tls or tls_ca_file keys, MQTT runs without login and without TLS.
    EXPECT_TRUE(m.username.isEmpty());
    EXPECT_FALSE(m.tls);
    EXPECT_TRUE(m.caFile.isEmpty());
}

// Boards cloned from one image have one host name; each installed system
// has its own machine id. Two boards in two folders of one machine differ too.
TEST_F(PlantSettings, TheDefaultClientIdDiffersBetweenMachinesAndBetweenFolders)
{
    // Two machine-id files with different contents, plus one holding only a newline; the loop
    // below treats that blank file the same as a missing one.
    write("machine-a", "0123456789abcdef0123456789abcdef\n");
    write("machine-b", "fedcba9876543210fedcba9876543210\n");
    write("machine-empty", "\n");
    // Two folders get byte-identical andon.ini files, so when ids differ between them only the
    // folder can account for it.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("line-a")) && QDir(dir.path()).mkpath(QStringLiteral("line-b")));
    const QByteArray ini = "[mqtt]\nhost=broker\n";
    write("line-a/andon.ini", ini);
    write("line-b/andon.ini", ini);
    // This overload takes both the INI path and the machine-id path, so the test chooses both
    // inputs instead of using the real machine's.
    auto load = [&](const char* folder, const char* machineId) {
        return loadMqttSettings(path(folder) + QStringLiteral("/andon.ini"), path(machineId));
    };
    const MqttSettings a = load("line-a", "machine-a");
    const QRegularExpression form(QStringLiteral("^andon-[0-9a-f]{12}$"));
    EXPECT_TRUE(form.match(a.clientId).hasMatch()) << a.clientId.toStdString();
    EXPECT_TRUE(a.warnings.isEmpty());
    // The same folder and the same machine id give the same id again, so a restart keeps its
    // broker session identity.
    EXPECT_EQ(load("line-a", "machine-a").clientId, a.clientId); // stable across starts
    // Same machine, other folder: the folder path also feeds the id, so two boards on one machine
    // do not collide.
    EXPECT_NE(load("line-b", "machine-a").clientId, a.clientId);
    // Same folder, other machine id: boards cloned with one host name still differ through the
    // machine id.
    EXPECT_NE(load("line-a", "machine-b").clientId, a.clientId);

    // No machine id: the host name stands in, and the board says so.
    for (const char* missing : {"no-such-file", "machine-empty"}) {
        // For each of the two cases (file absent, file blank) the id keeps its form, differs from
        // the machine-a id, and comes with exactly one warning.
        SCOPED_TRACE(missing);
        const MqttSettings m = load("line-a", missing);
        EXPECT_TRUE(m.enabled);
        EXPECT_TRUE(form.match(m.clientId).hasMatch()) << m.clientId.toStdString();
        EXPECT_NE(m.clientId, a.clientId);
        ASSERT_EQ(m.warnings.size(), 1);
        // The warning names the machine-id path that was tried and contains "nazwy hosta", marking
        // the host-name fallback.
        EXPECT_TRUE(m.warnings[0].contains(path(missing))) << m.warnings[0].toStdString();
        EXPECT_TRUE(m.warnings[0].contains(QStringLiteral("nazwy hosta"))) << m.warnings[0].toStdString();
    }

    // A client id in the INI is taken as it stands.
    write("line-a/andon.ini", "[mqtt]\nhost=broker\nclient_id=tablica-a\n");
    // An explicit client_id is used unchanged, even with a missing machine-id file, and that
    // missing file draws no warning, since the fallback was never needed.
    EXPECT_EQ(load("line-a", "no-such-file").clientId, QStringLiteral("tablica-a"));
    EXPECT_TRUE(load("line-a", "no-such-file").warnings.isEmpty());
}

TEST_F(PlantSettings, APasswordComesFromItsFileAndACaFileMustBeReadable)
{
    write("secret.txt", "tajne haslo\n");
    write("ca.pem", "CA");
    // A full MQTT setup; password_file and tls_ca_file are relative names, resolved against the
    // fixture folder as the checks below show.
    const MqttSettings m = mqtt("[mqtt]\nhost=b\nport=8883\nprefix=hala/b\nclient_id=tablica-b\n"
                                "username=board\npassword_file=secret.txt\ntls_ca_file=ca.pem\n");
    ASSERT_TRUE(m.enabled) << m.error.toStdString();
    EXPECT_EQ(m.port, 8883);
    EXPECT_EQ(m.prefix, QStringLiteral("hala/b"));
    EXPECT_EQ(m.clientId, QStringLiteral("tablica-b"));
    EXPECT_EQ(m.username, QStringLiteral("board"));
    // The password file ends in a newline; the loaded password does not, so the trailing line end
    // is dropped.
    EXPECT_EQ(m.password, QStringLiteral("tajne haslo"));
    // No tls= key is given, yet TLS is on: naming a CA file is enough to enable it.
    EXPECT_TRUE(m.tls);
    EXPECT_EQ(m.caFile, path("ca.pem")); // beside the program
}

// What TLS, the password and its file come to, and what the board warns about.
TEST_F(PlantSettings, TlsAndPasswordSettingsAndTheirWarnings)
{
    // One row per INI variant: the permission mode given to secret.txt, then the expected TLS
    // flag, resolved file names, password and warnings.
    struct Case {
        const char* ini; // after "[mqtt]\nhost=b\nusername=u\n"
        QFile::Permissions secretMode;
        bool tls;
        const char* ca; // the file names as taken, "" for none
        const char* cert;
        const char* key;
        const char* password;
        std::vector<const char*> warnings; // a piece of each warning, in order
    };
    // privateMode is owner read/write only; sharedMode adds group and other read, which draws the
    // "grupa lub inni" warning when the password file has it.
    const QFile::Permissions privateMode = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions sharedMode = privateMode | QFile::ReadGroup | QFile::ReadOther;
    // The rows show that a password without TLS warns "bez szyfrowania"; a group-readable file
    // adds a warning ahead of it; tls=on silences both; a UTF-8 BOM is stripped; only the first
    // CRLF line is taken; a CA file or a cert/key pair turns TLS on; tls=ON is case-insensitive.
    const Case cases[] = {
        {"", privateMode, false, "", "", "", "", {}},
        {"password_file=secret.txt\n", privateMode, false, "", "", "", "tajne", {"bez szyfrowania"}},
        {"password_file=secret.txt\n", sharedMode, false, "", "", "", "tajne", {"grupa lub inni", "bez szyfrowania"}},
        {"password_file=secret.txt\ntls=on\n", privateMode, true, "", "", "", "tajne", {}},
        {"password_file=bom.txt\ntls=on\n", privateMode, true, "", "", "", "zażółć", {}},
        {"password_file=crlf.txt\ntls_ca_file=ca.pem\n", privateMode, true, "ca.pem", "", "", "tajne", {}},
        // clang-format off
        {"tls=ON\ntls_cert_file=client.pem\ntls_key_file=client.key\n", privateMode, true, "", "client.pem", "client.key", "", {}},
        {"tls_ca_file=ca.pem\ntls_cert_file=client.pem\ntls_key_file=client.key\n", privateMode, true, "ca.pem", "client.pem",
         "client.key", "", {}},
        // clang-format on
        {"tls=off\n", privateMode, false, "", "", "", "", {}},
    };
    write("secret.txt", "tajne\n");
    write("bom.txt", "\xEF\xBB\xBFzażółć\n");
    write("crlf.txt", "tajne\r\nsecond line\r\n");
    write("ca.pem", "CA");
    write("client.pem", "CERT");
    write("client.key", "KEY");
    // The BOM and CRLF password files are made private once, so the only permission that changes
    // from row to row is that of secret.txt.
    for (const char* f : {"bom.txt", "crlf.txt"})
        QFile::setPermissions(path(f), privateMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // The mode is set before each load, because a row's warnings depend on how readable
        // secret.txt is at that moment.
        ASSERT_TRUE(QFile::setPermissions(path("secret.txt"), c.secretMode));
        // Each row's text is appended to a host and a username; the username matters, since
        // without it a password file would not be read.
        const MqttSettings m = mqtt((QByteArray("[mqtt]\nhost=b\nusername=u\n") + c.ini).constData());
        ASSERT_TRUE(m.enabled) << m.error.toStdString();
        EXPECT_EQ(m.tls, c.tls);
        // An empty expected name means the field must be an empty QString; any other name must
        // have been resolved to its path in the fixture folder.
        auto taken = [&](const char* name) { return *name ? path(name) : QString(); };
        EXPECT_EQ(m.caFile, taken(c.ca));
        EXPECT_EQ(m.certFile, taken(c.cert));
        EXPECT_EQ(m.keyFile, taken(c.key));
        EXPECT_EQ(m.password, QString::fromUtf8(c.password));
        // The count is asserted first so the loop below never indexes past the warnings that
        // actually came back; the joined text shows them all on failure.
        ASSERT_EQ(m.warnings.size(), static_cast<qsizetype>(c.warnings.size()))
            << m.warnings.join(QStringLiteral(" | ")).toStdString();
        for (std::size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_TRUE(m.warnings[static_cast<qsizetype>(i)].contains(QString::fromUtf8(c.warnings[i])))
                << m.warnings[static_cast<qsizetype>(i)].toStdString();
    }
}

TEST_F(PlantSettings, BadMqttValuesTurnItOffWithOneClearMessage)
{
    struct Case {
        const char* ini;
        const char* says;
    };
    // The CA file and client certificate exist, so the rows that name them fail on the setting
    // itself, not on a missing file.
    write("ca.pem", "CA");
    write("client.pem", "CERT");
    // Rows cover ports outside 1..65535 or not a number, prefixes holding a wildcard or starting
    // with '/', unreadable files, any password key (also "Password" with an empty value), a bad
    // tls value, tls=off beside a CA file, and a certificate without its key or a key without its
    // certificate.
    const Case cases[] = {
        {"[mqtt]\nhost=b\nport=0\n", "niewłaściwy port=0"},
        {"[mqtt]\nhost=b\nport=65536\n", "niewłaściwy port=65536"},
        {"[mqtt]\nhost=b\nport=abc\n", "niewłaściwy port=abc"},
        {"[mqtt]\nhost=b\nprefix=andon/#\n", "niewłaściwy prefix"},
        {"[mqtt]\nhost=b\nprefix=/andon\n", "niewłaściwy prefix"},
        {"[mqtt]\nhost=b\nusername=u\npassword_file=missing.txt\n", "nie można odczytać pliku hasła missing.txt"},
        {"[mqtt]\nhost=b\ntls_ca_file=missing-ca.pem\n", "nie można odczytać pliku CA missing-ca.pem"},
        // The password never stands in the INI, not even once.
        {"[mqtt]\nhost=b\nusername=u\npassword=tajne\n", "password_file"},
        {"[mqtt]\nhost=b\nusername=u\nPassword=\n", "password_file"},
        {"[mqtt]\nhost=b\ntls=maybe\n", "niewłaściwe tls=maybe"},
        {"[mqtt]\nhost=b\ntls=off\ntls_ca_file=ca.pem\n", "tls=off"},
        {"[mqtt]\nhost=b\ntls_cert_file=client.pem\n", "tls_cert_file i tls_key_file"},
        {"[mqtt]\nhost=b\ntls_key_file=client.pem\n", "tls_cert_file i tls_key_file"},
        {"[mqtt]\nhost=b\ntls_cert_file=client.pem\ntls_key_file=missing.key\n",
         "nie można odczytać klucza klienta missing.key"},
        {"[mqtt]\nhost=b\ntls_cert_file=missing.pem\ntls_key_file=client.pem\n",
         "nie można odczytać certyfikatu klienta missing.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const MqttSettings m = mqtt(c.ini);
        EXPECT_FALSE(m.enabled);
        // Every refusal follows one pattern: the message opens with "andon.ini [mqtt]: ", names
        // the problem, and ends "MQTT wyłączone", while enabled stays false.
        EXPECT_TRUE(m.error.startsWith(QStringLiteral("andon.ini [mqtt]: "))) << m.error.toStdString();
        EXPECT_TRUE(m.error.contains(QString::fromUtf8(c.says))) << m.error.toStdString();
        EXPECT_TRUE(m.error.endsWith(QStringLiteral("MQTT wyłączone")));
    }
}

TEST_F(PlantSettings, HttpListensOnLocalhostByDefaultAndRefusesWhatIsNoAddress)
{
    HttpSettings h = loadHttpSettings();
    EXPECT_TRUE(h.enabled);
    EXPECT_EQ(h.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(h.port, 8080);
    // An empty listen= is the way to switch the server off on purpose: disabled, with no error
    // text.
    EXPECT_FALSE(http("[http]\nlisten=\n").enabled);
    EXPECT_TRUE(http("[http]\nlisten=\n").error.isEmpty());
    h = http("[http]\nlisten=192.168.1.20:80\n");
    EXPECT_TRUE(h.enabled);
    EXPECT_EQ(h.address, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(h.port, 80);
    // "localhost" is the only host name accepted, and it becomes 127.0.0.1.
    h = http("[http]\nlisten=localhost:8082\n");
    EXPECT_TRUE(h.enabled);
    EXPECT_EQ(h.address, QStringLiteral("127.0.0.1"));
    // An IPv6 address goes in square brackets before the port; the brackets are not part of the
    // stored address.
    h = http("[http]\nlisten=[::1]:8081\n");
    EXPECT_TRUE(h.enabled);
    EXPECT_EQ(h.address, QStringLiteral("::1"));
    // The refused forms: a port with no address, a host name other than localhost, port 0, a port
    // that is not a number, and an octet above 255.
    for (const char* bad :
         {"[http]\nlisten=8080\n", "[http]\nlisten=plant-server:8080\n", "[http]\nlisten=127.0.0.1:0\n",
          "[http]\nlisten=127.0.0.1:http\n", "[http]\nlisten=300.1.1.1:80\n"}) {
        SCOPED_TRACE(bad);
        h = http(bad);
        EXPECT_FALSE(h.enabled);
        // Each refusal disables the server and says "serwer WWW wyłączony" in its error.
        EXPECT_TRUE(h.error.contains(QStringLiteral("serwer WWW wyłączony"))) << h.error.toStdString();
    }
}

TEST_F(PlantSettings, HttpLimitsAndClientNetworksAreReadOrTurnTheServerOff)
{
    // The defaults: 64 MiB of unsent data, 32 connections per address, and an empty allow list.
    HttpSettings h = loadHttpSettings();
    EXPECT_EQ(h.maxUnsentBytes, 64 * 1024 * 1024);
    EXPECT_EQ(h.maxPerAddress, 32);
    EXPECT_TRUE(h.allow.isEmpty());
    // allow entries may be split by commas, spaces or both, and may mix an IPv4 network, an IPv6
    // host and an IPv4 host; this gives three entries.
    h = http("[http]\nmax_unsent_kib=256\nmax_per_address=4\nallow=10.1.0.0/16, ::1 192.168.7.9\n");
    ASSERT_TRUE(h.enabled) << h.error.toStdString();
    // max_unsent_kib counts KiB: 256 becomes 256 × 1024 = 262144 bytes.
    EXPECT_EQ(h.maxUnsentBytes, 256 * 1024);
    EXPECT_EQ(h.maxPerAddress, 4);
    EXPECT_EQ(h.allow.size(), 3);
    // Zero, negative or non-numeric limits and bad allow entries each disable the whole server
    // rather than falling back to a default.
    for (const char* bad : {"max_unsent_kib=0", "max_unsent_kib=lots", "max_per_address=-1", "max_per_address=0",
                            "allow=10.0.0.0/33", "allow=plant-net"}) {
        SCOPED_TRACE(bad);
        h = http((std::string("[http]\n") + bad + "\n").c_str());
        EXPECT_FALSE(h.enabled);
        // The error must name the key: the text before '=' in each row, for example
        // "max_per_address".
        EXPECT_TRUE(h.error.contains(QString::fromUtf8(bad).section(QLatin1Char('='), 0, 0))) << h.error.toStdString();
        EXPECT_TRUE(h.error.endsWith(QStringLiteral("serwer WWW wyłączony"))) << h.error.toStdString();
    }
}

TEST(PlantSubnets, AListOfNetworksIsReadEntryByEntry)
{
    // bad holds the text parseSubnets must report as refused; inside and outside are addresses
    // that the parsed list must match or must not match.
    const struct {
        const char* text;
        const char* bad; // the entry refused; null when the list is good
        std::vector<const char*> inside, outside;
    } cases[] = {
        {"", nullptr, {}, {}},
        {"10.0.0.0/8", nullptr, {"10.255.0.1", "10.0.0.0"}, {"11.0.0.1", "192.168.0.1", "::1"}},
        {"10.1.2.3/8", nullptr, {"10.200.0.1"}, {"11.0.0.1"}}, // host bits set: the network all the same
        {"192.168.1.7", nullptr, {"192.168.1.7"}, {"192.168.1.8"}},
        {"192.168.1.0/24,fd00::/8  ::1",
         nullptr,
         {"192.168.1.200", "fd12::5", "::1"},
         {"192.168.2.1", "fe80::1", "::2"}},
        {"0.0.0.0/0", nullptr, {"1.2.3.4", "255.255.255.255"}, {"::1"}},
        {"::/0", nullptr, {"::1", "2001:db8::1"}, {"1.2.3.4"}},
        {"10.0.0.0/8, 10.0.0.0/33", "10.0.0.0/33", {}, {}},
        {"fd00::/129", "fd00::/129", {}, {}},
        {"10.0.0.0/", "10.0.0.0/", {}, {}},
        {"10.0.0.0/255.0.0.0", "10.0.0.0/255.0.0.0", {}, {}},
        {"10.0.0/8x", "10.0.0/8x", {}, {}},
        {"plant-net", "plant-net", {}, {}},
        {"fe80::1%eth0", "fe80::1%eth0", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString bad;
        // parseSubnets returns no list at all when any entry is bad and writes that entry to bad;
        // an empty text gives an empty list, not a failure.
        const std::optional<QList<Subnet>> list = parseSubnets(QString::fromUtf8(c.text), &bad);
        if (c.bad) {
            EXPECT_FALSE(list.has_value());
            EXPECT_EQ(bad, QString::fromUtf8(c.bad));
            continue;
        }
        ASSERT_TRUE(list.has_value()) << bad.toStdString();
        const auto allowed = [&](const char* address) {
            for (const Subnet& s : *list) {
                if (QHostAddress(QString::fromUtf8(address)).isInSubnet(s))
                    return true;
            }
            return false;
        };
        for (const char* a : c.inside)
            EXPECT_TRUE(allowed(a)) << a;
        for (const char* a : c.outside)
            EXPECT_FALSE(allowed(a)) << a;
    }
}

// ---- payloads ---------------------------------------------------------------------

TEST(PlantPayloads, TimesAreIsoWithTheLocalOffset)
{
    // 06:05:04 and 250 ms local time on 13 December, which the regex below expects with the
    // milliseconds in three digits.
    const double t = encodeDateTime(2026, 12, 13, 6, 5, 4, 250);
    const QString iso = isoTime(t);
    // The text must be the local wall time followed by a signed hh:mm offset, never "Z" or an
    // offset without a colon.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^2026-12-13T06:05:04\\.250[+-]\\d\\d:\\d\\d$")).match(iso).hasMatch())
        << iso.toStdString();
    // The offset is right: read back, it is the same instant as local 06:05:04.250.
    const QDateTime back = QDateTime::fromString(iso, Qt::ISODateWithMs);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.toMSecsSinceEpoch(),
              QDateTime(QDate(2026, 12, 13), QTime(6, 5, 4, 250), Qt::LocalTime).toMSecsSinceEpoch());
    // A time that cannot be a date gives an empty string, not a made-up date.
    EXPECT_TRUE(isoTime(1e300).isEmpty());
}

TEST(PlantPayloads, StationStateCarriesTheContractsKeys)
{
    auto state = std::make_unique<BoardState>();
    fillSampleBoard(*state, encodeDateTime(2026, 12, 13, 10, 0, 0), 12);
    // Station 2's shift counters are set by hand; exactParts and parts both hold 28, and the JSON
    // shows 28 as an integer.
    StationCounters& c = state->countersOf(2);
    CounterSetRecord& shift = c.set(CounterSet::Shift);
    shift.cycles = 7;
    shift.exactParts = 28.0;
    shift.parts = 28.0f;
    shift.rejects = 2;
    shift.secondsIn[index(TimeCategory::Work)] = 3600;
    c.averageCycleSeconds = 12.5f;
    c.ratePerHour = 288;
    c.statusSince = encodeDateTime(2026, 12, 13, 9, 30, 0);
    state->liveOf(2).status = StationStatus::Setup;
    state->liveOf(2).andon = AndonCall::TechnicalHelp;
    state->liveOf(2).redLamp = true;
    // The night shift, begun the day before; the state taken in summer time.
    // No shift window: a board that has not yet told which shift the
    // counters belong to gives no figures (null, the keys still there).
    state->live.shiftWindow = {};
    // Shift 3 dated the previous day: the shift object carries number 3 and date "2026-12-12", not
    // the day the state was taken.
    state->live.shift = 3;
    state->live.shiftDate = encodeDate(2026, 12, 12);
    // takenAt is 01:00:05.250 with a pinned 7200 s offset, so "time" reads +02:00 even though
    // December local time may differ; since_status, by contrast, uses isoTime.
    state->live.takenAt = encodeDateTime(2026, 12, 13, 1, 0, 5, 250);
    state->live.takenAtUtcOffset = 7200;

    // The expected text lists keys alphabetically because QJsonObject keeps its keys sorted; with
    // no shift window, calls, mtbf_s, mttr_s, oee, previous_shift and target are null.
    const QJsonObject o = stationState(*state, 2);
    EXPECT_EQ(QJsonDocument(o).toJson(QJsonDocument::Compact),
              QByteArray("{\"andon\":\"technical_help\",\"calls\":null,\"cycle_time_s\":12.5,\"lamps\":{\"green\":"
                         "false,\"red\":true,"
                         "\"yellow\":false},\"mtbf_s\":null,\"mttr_s\":null,\"name\":\"Wtryskarka 2\",\"oee\":null,"
                         "\"previous_shift\":null,\"rate_per_h\":288,\"shift\":{\"cycles\":7,"
                         "\"date\":\"2026-12-12\",\"number\":3,"
                         "\"parts\":28,\"rejects\":2,\"work_s\":3600},\"short\":\"WT2\",\"since_status\":\"") +
                  isoTime(c.statusSince).toUtf8() +
                  "\",\"station\":2,\"status\":\"setup\","
                  "\"target\":null,\"time\":\"2026-12-13T01:00:05.250+02:00\"}");
}

TEST(PlantPayloads, EventsNameTheirKindAndValue)
{
    auto config = std::make_unique<BoardConfig>();
    fillSampleConfig(*config);
    // Station 7 of the sample config is used throughout, so EventLog::text can use its texts.
    const StationConfig& st = config->stations[7]; // switch-on and -off texts
    struct Case {
        EventKind kind;
        uint8_t value;
        uint16_t w1, w2, w3;
        const char* json; // "kind","value"
    };
    // The rows show status 1 named "failure" while an unknown status 9 stays a number; andon 0 is
    // "none"; resume joins word2 as the high and word1 as the low 16 bits (0x1 × 65536 + 0x1170 =
    // 70000); a summary puts shift, parts, rejects and work seconds in an object.
    const Case cases[] = {
        // clang-format off
        {EventKind::StatusChange, 1, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"status\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":\"failure\""},
        {EventKind::StatusChange, 9, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"status\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":9"},
        {EventKind::Andon, 2, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"andon\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":\"technical_help\""},
        {EventKind::Andon, 0, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"andon\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":\"none\""},
        {EventKind::Resume, 0, 0x1170, 0x1, 0, "\"board\":\"hala/b\",\"kind\":\"resume\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":70000"},
        {EventKind::CounterReset, 0, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"reset\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":null"},
        {EventKind::SwitchOn, 0, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"switch_on\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":null"},
        {EventKind::SwitchOff, 0, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"switch_off\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":null"},
        {EventKind::Restart, 0, 0, 0, 0, "\"board\":\"hala/b\",\"kind\":\"restart\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":null"},
        {EventKind::ShiftSummary, 2, 120, 3, 25200, "\"board\":\"hala/b\",\"kind\":\"shift_summary\",\"seq\":41,\"station\":7,\"text\":\"T\",\"time\":\"T\",\"value\":{\"oee\":null,\"parts\":120,\"rejects\":3,\"shift\":2,\"work_s\":25200}"},
        // clang-format on
    };
    for (const Case& c : cases) {
        EventEntry e{};
        e.time = encodeDateTime(2026, 12, 13, 8, 0, 0);
        e.kind = c.kind;
        e.value = c.value;
        e.word1 = c.w1;
        e.word2 = c.w2;
        e.word3 = c.w3;
        // The brace argument gives the board id "hala/b" and the sequence 41 that every row
        // expects as board and seq.
        QJsonObject o = eventObject(e, st, 7, {QStringLiteral("hala/b"), 41, std::nullopt});
        SCOPED_TRACE(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
        // time and text are checked against isoTime and EventLog::text and then overwritten with
        // "T", so the full-object comparison tests only the other keys.
        EXPECT_EQ(o.value(QStringLiteral("time")).toString(), isoTime(e.time));
        EXPECT_EQ(o.value(QStringLiteral("text")).toString(), EventLog::text(e, st));
        o[QStringLiteral("time")] = QStringLiteral("T");
        o[QStringLiteral("text")] = QStringLiteral("T"); // the log's own texts, checked above
        EXPECT_EQ(QJsonDocument(o).toJson(QJsonDocument::Compact), QByteArray("{") + c.json + "}");
    }

    // A summary this run logged carries the ended shift's OEE beside the
    // keys it always had; an unknown factor is null.
    EventEntry e{};
    e.time = encodeDateTime(2026, 12, 13, 14, 0, 0);
    e.kind = EventKind::ShiftSummary;
    // setShiftSummary packs shift 1, 120 parts, 3 rejects and 25200 work seconds into the entry,
    // the same figures the summary row above read from value and the three words.
    e.setShiftSummary(1, 120, 3, 25200);
    // These figures yield availability 0.8 and quality 0.95, with oee and performance null and
    // performance_capped false in the JSON below.
    SummaryOee oee{41, 0.8, std::nullopt, 0.95, std::nullopt, false};
    // Only the value object is compared: the OEE object sits beside the summary's usual keys
    // rather than replacing them.
    EXPECT_EQ(
        compactJson(eventObject(e, st, 7, {QStringLiteral("hala/b"), 41, std::nullopt, oee})[QStringLiteral("value")]
                        .toObject()),
        QByteArray("{\"oee\":{\"availability\":0.8,\"oee\":null,\"performance\":null,\"performance_capped\":false,"
                   "\"quality\":0.95},\"parts\":120,\"rejects\":3,\"shift\":1,\"work_s\":25200}"));
}

// ---- the shift's figures in the state ------------------------------------------------

// The README's worked example: morning shift 6-14, the state taken at 10:00.
class StationFigures : public ::testing::Test {
protected:
    void SetUp() override
    {
        state->clear();
        // Each test starts from a cleared state holding only the shared example for station 1, so
        // changes made by one test never reach another.
        fillShiftExample(*state, 1);
    }
    // Wraps one key of station 1's state in an object of its own, so a failing comparison shows
    // which key went wrong without the rest of the state.
    QByteArray key(const char* name) const
    {
        return compactJson(QJsonObject{{QLatin1String(name), stationState(*state, 1)[QLatin1String(name)]}});
    }

    std::unique_ptr<BoardState> state = std::make_unique<BoardState>();
};

TEST_F(StationFigures, TheStateCarriesTheShiftsOeeTargetsCallsAndRepairTimes)
{
    // A 9600 / 12000 = 0.8; P 2 × 4000 / 9600 = 0.8333; Q 7600 / 8000 = 0.95;
    // OEE 0.6333. Targets 12000 so far, 27000 in the shift; 4 h left at
    // 1800/h: forecast 15200, pace (27000 − 8000) / 4 = 4750.
    EXPECT_EQ(key("oee"), QByteArray("{\"oee\":{\"availability\":0.8,\"oee\":0.6333,\"performance\":0.8333,"
                                     "\"performance_capped\":false,\"quality\":0.95}}"));
    EXPECT_EQ(key("target"), QByteArray("{\"target\":{\"forecast\":15200,\"pace_needed_per_h\":4750,"
                                        "\"shift\":27000,\"so_far\":12000}}"));
    // Help 9:00-9:05 (300 s), 9:32-9:40 (480 s) and the open one since 9:55
    // (300 s); technical help 9:30-9:32 (120 s).
    EXPECT_EQ(key("calls"),
              QByteArray("{\"calls\":{\"help\":{\"count\":3,\"longest_s\":480,\"open_s\":300,\"total_s\":1080},"
                         "\"technical_help\":{\"count\":1,\"longest_s\":120,\"open_s\":null,\"total_s\":120}}}"));
    // Failures 7:00-7:10 and 8:00-8:10: MTTR 1200 / 2, MTBF 9600 / 2.
    EXPECT_EQ(key("mttr_s"), QByteArray("{\"mttr_s\":600}"));
    // MTBF is 9600 s of work over 2 failures = 4800.
    EXPECT_EQ(key("mtbf_s"), QByteArray("{\"mtbf_s\":4800}"));
    // No ended shift is recorded in the example, so previous_shift is null while the key is still
    // present.
    EXPECT_EQ(key("previous_shift"), QByteArray("{\"previous_shift\":null}"));

    // Without an ideal cycle time: performance, OEE and the targets are
    // unknown; what does not need it stays.
    state->station(1).idealCycleSeconds = 0.0f;
    EXPECT_EQ(key("oee"), QByteArray("{\"oee\":{\"availability\":0.8,\"oee\":null,\"performance\":null,"
                                     "\"performance_capped\":false,\"quality\":0.95}}"));
    // The forecast stays at 15200, since it comes from parts made and the current rate (8000 + 4 ×
    // 1800), while the targets need the ideal cycle.
    EXPECT_EQ(key("target"), QByteArray("{\"target\":{\"forecast\":15200,\"pace_needed_per_h\":null,"
                                        "\"shift\":null,\"so_far\":null}}"));
}

TEST_F(StationFigures, ThePreviousShiftKeepsItsFiguresInTheSameShape)
{
    EndedShift ended;
    ended.number = 3;
    ended.date = encodeDate(2024, 3, 3);
    // The ended night shift runs from 22:00 to the example's 06:00; its figures set only
    // availability, quality and the technical-help calls.
    ended.window = {encodeDateTime(2024, 3, 3, 22, 0, 0), shiftExampleAt(6)};
    ended.figures.availability = 0.5;
    ended.figures.quality = 1.0;
    // Index 1 of calls is technical help, as the expected JSON shows; index 0, help, is left at
    // zero and still appears with zero counts.
    ended.figures.calls[1].count = 2;
    ended.figures.calls[1].totalSeconds = 90;
    ended.figures.calls[1].longestSeconds = 60;
    // previousShift is kept per station; station 1's entry is the one stationState reports.
    state->live.previousShift[1] = ended;
    // clang-format off
    EXPECT_EQ(key("previous_shift"),
              QByteArray("{\"previous_shift\":{\"calls\":{\"help\":{\"count\":0,\"longest_s\":0,\"open_s\":null,\"total_s\":0},"
                         "\"technical_help\":{\"count\":2,\"longest_s\":60,\"open_s\":null,\"total_s\":90}},"
                         "\"date\":\"2024-03-03\",\"mtbf_s\":null,\"mttr_s\":null,\"number\":3,"
                         "\"oee\":{\"availability\":0.5,\"oee\":null,\"performance\":null,\"performance_capped\":false,"
                         "\"quality\":1},\"target\":{\"forecast\":null,\"pace_needed_per_h\":null,\"shift\":null,"
                         "\"so_far\":null}}}"));
    // clang-format on
}

// The plant's view of one station's log, as the board numbers it.
class NumberedEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        state->clear();
        // Each test gets a fresh state with the sample station config, so station 1 exists and its
        // log starts empty.
        fillSampleConfig(state->config);
    }
    // Sets the test clock to the given local time with a pinned UTC offset, then logs an andon
    // call for station 1 while holding the records lock, as EventLog::add requires a RecordsLock.
    void log(double time, int pinnedOffset)
    {
        clock.set(time);
        clock.setUtcOffsetSeconds(pinnedOffset);
        RecordsLock lk(mutex);
        events.add(lk, 1, EventKind::Andon, 1);
    }
    // Position 1 is the newest entry of station 1's log, 2 the one before, and so on; the board id
    // is "b".
    QJsonObject newest(int position = 1) const { return eventObject(*state, 1, position, QStringLiteral("b")); }

    ClockOverride clock{encodeDateTime(2026, 10, 24, 12, 0, 0)};
    std::unique_ptr<BoardState> state = std::make_unique<BoardState>();
    std::mutex mutex;
    // events is built from *state, so it must stay declared after state: members are constructed
    // in declaration order.
    EventLog events{*state};
};

TEST_F(NumberedEvents, LiveEventsCarryTheOffsetInForceWhenLogged)
{
    // The night summer time ends in Warsaw: at 03:00 +02:00 the clock goes
    // back to 02:00 +01:00, and 02:00..02:59 comes twice. A system clock
    // tells the two passes by the UTC second; here the test says which.
    struct Step {
        int hour, minute, offset;
        const char* time;
    };
    // The four middle rows cover the repeated hour: 02:30 at +02:00 and 02:30 at +01:00 have the
    // same wall time, and only the offset pinned at logging tells them apart; the last row shows a
    // half-hour negative offset.
    const Step steps[] = {
        {1, 59, 7200, "2026-10-25T01:59:00.000+02:00"}, {2, 30, 7200, "2026-10-25T02:30:00.000+02:00"},
        {2, 10, 3600, "2026-10-25T02:10:00.000+01:00"}, // the clock went back
        {2, 30, 3600, "2026-10-25T02:30:00.000+01:00"}, // the same stamp as the second, an hour later
        {3, 10, 3600, "2026-10-25T03:10:00.000+01:00"}, {9, 0, -12600, "2026-10-25T09:00:00.000-03:30"},
    };
    for (const Step& s : steps)
        log(encodeDateTime(2026, 10, 25, s.hour, s.minute, 0), s.offset);
    const int n = static_cast<int>(std::size(steps));
    for (int i = 0; i < n; ++i) {
        // Step i was the (i + 1)-th logged, so with n entries it sits at position n - i, counted
        // from the newest.
        const QJsonObject o = newest(n - i);
        SCOPED_TRACE(compactJson(o).toStdString());
        EXPECT_EQ(o.value(QStringLiteral("time")).toString(), QLatin1String(steps[i].time));
        // seq counts logging order from 1, whatever the wall times do, so the two 02:30 entries
        // get different numbers.
        EXPECT_EQ(o.value(QStringLiteral("seq")).toInt(), i + 1);
        EXPECT_EQ(o.value(QStringLiteral("board")).toString(), QStringLiteral("b"));
    }
}

TEST_F(NumberedEvents, EventsOfAnEarlierRunTakeTheZonesRules)
{
    // Each zone the tests run in (ctest runs them in UTC and Warsaw): the
    // offsets its rules give in summer and in winter.
    struct Zone {
        const char* tz;
        const char* summer;
        const char* winter;
    };
    const Zone zones[] = {{"UTC", "+00:00", "+00:00"}, {"Europe/Warsaw", "+02:00", "+01:00"}};
    const QByteArray tz = qgetenv("TZ");
    const Zone* zone = nullptr;
    // The zone is picked by exact match of the TZ variable; under any other zone the test is
    // skipped rather than guessing offsets.
    for (const Zone& z : zones)
        zone = tz == z.tz ? &z : zone;
    if (!zone)
        GTEST_SKIP() << "no expectations for TZ=" << tz.toStdString();

    // Logged by a clock that follows the zone (no pinned offset) ...
    clock.set(encodeDateTime(2026, 7, 1, 12, 0, 0));
    {
        RecordsLock lk(mutex);
        events.add(lk, 1, EventKind::Andon, 1);
    }
    clock.set(encodeDateTime(2026, 12, 1, 12, 0, 0));
    {
        RecordsLock lk(mutex);
        events.add(lk, 1, EventKind::Andon, 0);
    }
    EXPECT_EQ(newest(2).value(QStringLiteral("time")).toString(),
              QStringLiteral("2026-07-01T12:00:00.000") + zone->summer);
    EXPECT_EQ(newest(1).value(QStringLiteral("time")).toString(),
              QStringLiteral("2026-12-01T12:00:00.000") + zone->winter);
    // ... and the same entries read back after a restart, their offsets not kept.
    state->live = LiveState{};
    EXPECT_EQ(newest(2).value(QStringLiteral("time")).toString(),
              QStringLiteral("2026-07-01T12:00:00.000") + zone->summer);
    EXPECT_EQ(newest(1).value(QStringLiteral("time")).toString(),
              QStringLiteral("2026-12-01T12:00:00.000") + zone->winter);
}

// A summary sent again after a restart (its acknowledgement lost with the
// board) must read as it did: the newest summary's figures ride in the
// counters record, the log entry having no room for them.
TEST_F(NumberedEvents, TheNewestShiftSummaryReadsTheSameAfterARestart)
{
    ShiftFigures figures;
    figures.availability = 0.876543219;
    figures.performance = 1.0;
    figures.performanceCapped = true;
    figures.quality = 0.9;
    figures.oee = 0.78888889;
    {
        RecordsLock lk(mutex);
        // Logs a summary of shift 2 for station 1 along with its figures; the figures end up in
        // the counters record rather than in the log entry.
        events.addShiftSummary(lk, 1, 2, &figures);
    }
    const QByteArray before = compactJson(newest());
    // Availability 0.876543219 is written rounded to four decimals, 0.8765.
    EXPECT_TRUE(before.contains("\"availability\":0.8765")) << before.toStdString();

    state->live = LiveState{};
    // Byte-for-byte the same after the restart, so a resent summary matches the first delivery.
    EXPECT_EQ(compactJson(newest()), before);

    // Without figures (MQTT off at the change), nothing is made up after a restart.
    {
        RecordsLock lk(mutex);
        // A summary logged with no figures replaces the newest one; after a restart its oee is
        // null instead of the earlier figures.
        events.addShiftSummary(lk, 1, 3);
    }
    state->live = LiveState{};
    EXPECT_TRUE(newest().value(QStringLiteral("value")).toObject().value(QStringLiteral("oee")).isNull());
}

TEST(PlantPayloads, TheLinkSaysItsModeAndWhetherFramesArrive)
{
    LinkState link;
    // Two good frames and one bad one are counted separately, giving good_frames 2 and bad_frames
    // 1.
    link.frameReceived(true);
    link.frameReceived(true);
    link.frameReceived(false);
    // A default PortSettings reports the "simulator" mode, and the link is ok while it has not
    // been marked lost.
    PortSettings port;
    EXPECT_EQ(compactJson(linkObject(port, link)),
              "{\"bad_frames\":1,\"good_frames\":2,\"mode\":\"simulator\",\"ok\":true}");
    // Four modules report the "64in" mode; marking the link lost makes ok false while the frame
    // counts stay.
    port.modules = 4;
    link.setLost(true);
    EXPECT_EQ(compactJson(linkObject(port, link)),
              "{\"bad_frames\":1,\"good_frames\":2,\"mode\":\"64in\",\"ok\":false}");
}

// ---- delivered stamps -----------------------------------------------------------------

// A log, newest first, from times given oldest first (minutes; equal ones
// share a millisecond).
EventList logOf(std::initializer_list<int> minutesOldestFirst)
{
    // Fills slots from the last one down, so the oldest time lands in the highest slot and slot 0
    // is the newest; {1, 2, 2} puts minute 1 in slot 2 and minute 2 in slots 1 and 0.
    EventList log{};
    int i = static_cast<int>(minutesOldestFirst.size());
    for (int m : minutesOldestFirst) {
        EventEntry& e = log.entries[--i];
        e.time = encodeDateTime(2026, 12, 13, 8, m, 0);
        e.kind = EventKind::Andon;
        // Since value equals the slot, valuesOf shows directly which entries a call returned.
        e.value = static_cast<uint8_t>(i); // which entry it is
    }
    return log;
}

std::vector<int> valuesOf(const std::vector<PendingEvent>& p)
{
    std::vector<int> v;
    for (const PendingEvent& e : p)
        v.push_back(e.entry.value);
    return v;
}

TEST(DeliveredEvents, WhatComesAfterAStampIsEveryLaterEntryInOrder)
{
    // Entries' values: their slot (0 newest).   minutes, oldest first:
    const EventList log = logOf({1, 2, 2, 2, 3, 5});
    const double t2 = encodeDateTime(2026, 12, 13, 8, 2, 0);
    const double t3 = encodeDateTime(2026, 12, 13, 8, 3, 0);
    struct Case {
        const char* name;
        EventStamp from;
        std::vector<int> values; // slots, oldest first
    };
    // A stamp is a time and a count of entries delivered at that time: {t2, 2} means slots 4 and 3
    // are delivered, leaving 2, 1, 0; a default stamp means nothing was delivered.
    const Case cases[] = {
        {"nothing delivered", {}, {5, 4, 3, 2, 1, 0}},
        {"the first of three in one millisecond", {t2, 1}, {3, 2, 1, 0}},
        {"two of three", {t2, 2}, {2, 1, 0}},
        {"all three", {t2, 3}, {1, 0}},
        {"a time between entries", {t2 + 1e-6, 0}, {1, 0}},
        {"up to the fourth", {t3, 1}, {0}},
        {"everything", {encodeDateTime(2026, 12, 13, 8, 5, 0), 1}, {}},
        {"a stamp later than the log", {encodeDateTime(2026, 12, 14), 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // eventsAfter lists the undelivered entries oldest first, each with the stamp that marks
        // it delivered.
        const std::vector<PendingEvent> after = eventsAfter(log, c.from);
        EXPECT_EQ(valuesOf(after), c.values);
        // Delivering them one by one walks the stamp to the newest.
        EventStamp s = c.from;
        for (const PendingEvent& p : after) {
            // After delivering up to each stamp, the next undelivered entry must be the very next
            // one in the list, so no entry is skipped or sent twice.
            EXPECT_EQ(valuesOf(eventsAfter(log, s)).front(), p.entry.value);
            s = p.stamp;
        }
        if (!after.empty()) {
            // Once all pending entries are walked, the stamp equals newestStamp, so nothing is
            // left to send.
            EXPECT_EQ(s, newestStamp(log));
        }
    }
    // An empty log has the default stamp as its newest.
    EXPECT_EQ(newestStamp(EventList{}), EventStamp{});
    // Of {1, 4, 4}, the newest entry is the second of two at minute 4, giving the count 2.
    EXPECT_EQ(newestStamp(logOf({1, 4, 4})), (EventStamp{encodeDateTime(2026, 12, 13, 8, 4, 0), 2}));
}

TEST(DeliveredEvents, EntriesLoggedAfterTheClockWentBackAreStillNew)
{
    // Delivered up to the entry at minute 6; then the clock went back an
    // hour's worth and an entry at minute 2 came.
    const EventList log = logOf({5, 6, 2});
    // The minute-2 entry is still returned, so position in the log decides what is new, not a
    // comparison of times alone.
    EXPECT_EQ(valuesOf(eventsAfter(log, {encodeDateTime(2026, 12, 13, 8, 6, 0), 1})), (std::vector<int>{0}));
    // The newest stamp follows the newest slot, minute 2 with count 1, even though minute 6 is
    // later.
    EXPECT_EQ(newestStamp(log), (EventStamp{encodeDateTime(2026, 12, 13, 8, 2, 0), 1}));
    EXPECT_TRUE(eventsAfter(log, newestStamp(log)).empty());
}

class DeliveredFile : public BoardFolder {};

TEST_F(DeliveredFile, StampsSurviveASaveAndAnythingElseIsNoRecord)
{
    // Stamps are indexed by station; only stations 1 and 12 are set, the rest stay default.
    DeliveredStamps stamps{};
    stamps[1] = {encodeDateTime(2026, 12, 13, 8, 0, 0), 2};
    stamps[12] = {encodeDateTime(2026, 12, 13, 9, 0, 0), 1};
    ASSERT_TRUE(saveDeliveredStamps(path("d.dat"), stamps));
    // The saved file has exactly the size of one DeliveredEventsRecord, so the load below can
    // refuse any other length.
    EXPECT_EQ(read("d.dat").size(), static_cast<qsizetype>(sizeof(DeliveredEventsRecord)));
    DeliveredStamps back{};
    ASSERT_TRUE(loadDeliveredStamps(path("d.dat"), back));
    EXPECT_EQ(back, stamps);

    // untouched is passed to every failed load and must come out still default, so a bad file
    // never overwrites stamps in memory.
    DeliveredStamps untouched{};
    EXPECT_FALSE(loadDeliveredStamps(path("missing.dat"), untouched));
    QByteArray shortFile = read("d.dat");
    // One byte short of a full record: refused.
    shortFile.chop(1);
    write("short.dat", shortFile);
    EXPECT_FALSE(loadDeliveredStamps(path("short.dat"), untouched));
    QByteArray wrongMagic = read("d.dat");
    // Changing the first byte breaks the record's magic, and the file is refused although its size
    // is right.
    wrongMagic[0] = 'X';
    write("magic.dat", wrongMagic);
    EXPECT_FALSE(loadDeliveredStamps(path("magic.dat"), untouched));
    EXPECT_EQ(untouched, DeliveredStamps{});
}

} // namespace
