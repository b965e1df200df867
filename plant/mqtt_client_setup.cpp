/*
 * Applies MQTT 3.1.1, an optional login and, when tls is set, TLS with the configured files to a
 * libmosquitto client before it connects, returning the TLS setup's result.
 */
#include "plant/mqtt_client_setup.h"

#include <mosquitto.h>

#include <QFile>

namespace andon {

namespace {
// With TLS and no CA file: the system's CAs (Debian's ca-certificates).
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
} // namespace

int setUpMqttClient(struct mosquitto* mosq, const MqttSettings& settings)
{
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!settings.username.isEmpty()) {
        const QByteArray user = settings.username.toUtf8();
        const QByteArray pass = settings.password.toUtf8();
        // An empty password goes as null, so only the username is sent.
        mosquitto_username_pw_set(mosq, user.constData(), settings.password.isEmpty() ? nullptr : pass.constData());
    }
    if (!settings.tls)
        return MOSQ_ERR_SUCCESS;
    const QByteArray ca = QFile::encodeName(settings.caFile);
    const QByteArray cert = QFile::encodeName(settings.certFile);
    const QByteArray key = QFile::encodeName(settings.keyFile);
    auto orNull = [](const QByteArray& b) { return b.isEmpty() ? nullptr : b.constData(); };
    // Without a CA file the OS certificates and the system directory are used; orNull leaves an
    // empty certificate or key unset.
    if (ca.isEmpty())
        mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    return mosquitto_tls_set(mosq, orNull(ca), ca.isEmpty() ? kSystemCaPath : nullptr, orNull(cert), orNull(key),
                             nullptr);
}

} // namespace andon
