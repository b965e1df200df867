#include "mqtt_test_broker.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>

#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace andon::test {

namespace {
// Started as root, the broker would become the user "mosquitto" and could
// not write its persistence file into the test's folder: it stays who it is.
QString userName()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

int freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}
} // namespace

TestBroker::TestBroker() : port_(freePort()) { process_.setProcessChannelMode(QProcess::MergedChannels); }

TestBroker::~TestBroker()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString TestBroker::program()
{
    for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
        if (QFile::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    }
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
}

// The broker saves its sessions on exit only: a save taken while a message
// to the subscriber awaits its acknowledgement would send it again after a
// restart, a duplicate of the test's own making.
bool TestBroker::start()
{
    const QString conf = dir_.filePath(QStringLiteral("mosquitto.conf"));
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool login = extra_.contains(QStringLiteral("allow_anonymous"));
    f.write(QStringLiteral("listener %1 127.0.0.1\n"
                           "%4"
                           "persistence true\n"
                           "persistence_location %2/\n"
                           "autosave_interval 3600\n"
                           "max_queued_messages 100000\n"
                           "user %5\n"
                           "%3")
                .arg(port_)
                .arg(dir_.path(), extra_, login ? QString() : QStringLiteral("allow_anonymous true\n"),
                     userName())
                .toUtf8());
    f.close();
    process_.start(program(), {QStringLiteral("-c"), conf});
    if (!process_.waitForStarted(5000))
        return false;
    // Ready once it accepts a connection.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (probe.waitForConnected(200))
            return true;
        if (process_.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

void TestBroker::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool TestBroker::running() const { return process_.state() == QProcess::Running; }

QString TestBroker::log() const { return QString::fromUtf8(const_cast<QProcess&>(process_).readAll()); }

TestSubscriber::TestSubscriber(int port, const std::string& clientId, const std::string& filter) : filter_(filter)
{
    mosquitto_lib_init();
    mosq_ = mosquitto_new(clientId.c_str(), false, this);
    mosquitto_connect_callback_set(mosq_, &TestSubscriber::onConnect);
    mosquitto_message_callback_set(mosq_, &TestSubscriber::onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 5);
    mosquitto_loop_start(mosq_);
}

TestSubscriber::~TestSubscriber()
{
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

void TestSubscriber::onConnect(struct mosquitto* m, void* self, int rc)
{
    auto* s = static_cast<TestSubscriber*>(self);
    if (rc != 0)
        return;
    mosquitto_subscribe(m, nullptr, s->filter_.c_str(), 1);
    std::lock_guard lk(s->m_);
    s->connected_ = true;
    s->cv_.notify_all();
}

void TestSubscriber::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* m)
{
    auto* s = static_cast<TestSubscriber*>(self);
    Message msg{m->topic, QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain};
    std::lock_guard lk(s->m_);
    s->messages_.push_back(std::move(msg));
    s->cv_.notify_all();
}

bool TestSubscriber::connected() const
{
    std::lock_guard lk(m_);
    return connected_;
}

bool TestSubscriber::waitConnected(std::chrono::milliseconds limit)
{
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [this] { return connected_; });
}

std::vector<Message> TestSubscriber::messages() const
{
    std::lock_guard lk(m_);
    return messages_;
}

std::vector<Message> TestSubscriber::on(const std::string& topic) const
{
    std::vector<Message> out;
    for (Message& m : messages())
        if (m.topic == topic)
            out.push_back(std::move(m));
    return out;
}

bool TestSubscriber::waitFor(const std::function<bool(const std::vector<Message>&)>& done, std::chrono::milliseconds limit) const
{
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] { return done(messages_); });
}

void TestSubscriber::clear()
{
    std::lock_guard lk(m_);
    messages_.clear();
}

} // namespace andon::test
