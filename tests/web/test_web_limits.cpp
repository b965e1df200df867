// The web wall under clients that ask too much: requests past the size
// limit, more connections than allowed, connections left idle or a request
// left half sent, and many clients at once while the display keeps handing
// over new frames. The server must answer what it can, refuse the rest
// clearly, and carry on.
#include "prometheus_text.h"
#include "web_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace webtest {
namespace {

QByteArray filler(char c, qsizetype n) { return QByteArray(n, c); }

double refusals(HttpConnection& connection, const char* reason)
{
    connection.request("GET", "/metrics");
    MetricsPage m;
    EXPECT_EQ(PrometheusReader().read(connection.read().body, m), "");
    return m.value("andon_web_refused_connections_total", {{"reason", reason}});
}

double refusals(quint16 port, const char* reason)
{
    HttpConnection connection(port);
    return refusals(connection, reason);
}

QByteArray manyHeaders(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "X-Header-" + QByteArray::number(i) + ": some value of no importance\r\n";
    return out;
}

TEST_F(WebWall, RequestsPastTheSizeLimitAreRefusedAndTheServerCarriesOn)
{
    publishSample();
    const struct {
        const char* what;
        QByteArray request;
        int status;
    } cases[] = {
        {"a long request line", "GET /" + filler('a', 9000) + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"a request line that never ends", "GET /" + filler('a', 1 << 20), 414},
        {"one long header", "GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + filler('b', 9000) + "\r\n\r\n", 431},
        {"many headers", "GET / HTTP/1.1\r\nHost: x\r\n" + manyHeaders(200) + "\r\n", 431},
        {"a megabyte of header", "GET / HTTP/1.1\r\nX-Filler: " + filler('c', 1 << 20), 431},
        {"a body on a GET", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 20000\r\n\r\n" + filler('d', 20000), 431},
    };
    const auto answered = [&] {
        MetricsPage m;
        EXPECT_EQ(PrometheusReader().read(fetch(port, "/metrics").body, m), "");
        double sum = 0;
        for (const MetricSample& s : m.samples)
            sum += s.name == "andon_web_requests_total" ? s.value : 0;
        return sum;
    };
    const double before = answered();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpConnection connection(port);
        connection.send(c.request);
        const HttpReply r = connection.read();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("connection"), "close");
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(fetch(port, "/api/stations").status, 200);
    }
    // A refused request never reaches the HTTP server: only the requests
    // after each refusal and the first look at the metrics were answered.
    EXPECT_EQ(answered(), before + 1 + std::size(cases));
    EXPECT_EQ(refusals(port, "too_large"), std::size(cases));
    // Just under the limit is a request like any other.
    HttpConnection connection(port);
    connection.send("GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + filler('e', 7000) + "\r\n\r\n");
    EXPECT_EQ(connection.read().status, 200);
}

TEST_F(WebWall, ConnectionsBeyondTheLimitAreTurnedAway)
{
    WebServer::Options options;
    options.limits.maxConnections = 3;
    startServer(options);
    publishSample();
    std::vector<std::unique_ptr<HttpConnection>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<HttpConnection>(port));
        open.back()->request("GET", "/healthz"); // answered: the server holds it
        EXPECT_NE(open.back()->read().status, 0);
    }
    HttpConnection fourth(port);
    const HttpReply refused = fourth.read();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("retry-after"), "1");

    // The open ones go on being answered; once one goes, a new one gets in.
    open[0]->request("GET", "/api/stations");
    EXPECT_EQ(open[0]->read().status, 200);
    EXPECT_EQ(refusals(*open[0], "too_many"), 1);
    open.pop_back();
    EXPECT_TRUE(eventually([&] { return fetch(port, "/api/stations").status == 200; }));
}

TEST_F(WebWall, IdleConnectionsAndHalfSentRequestsAreClosed)
{
    WebServer::Options options;
    options.limits.idleMs = 1000;
    options.limits.sweepMs = 10;
    startServer(options);
    publishSample();
    HttpConnection idle(port);
    HttpConnection halfSent(port);
    for (HttpConnection* c : {&idle, &halfSent}) {
        c->request("GET", "/healthz");
        EXPECT_NE(c->read().status, 0);
    }
    halfSent.send("GET /api/stations HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Two round trips on a third connection: by their end the server has
    // read the half request.
    HttpConnection probe(port);
    for (int i = 0; i < 2; ++i) {
        probe.request("GET", "/healthz");
        EXPECT_NE(probe.read().status, 0);
    }

    clock.advanceSeconds(1.5);
    const HttpReply timedOut = halfSent.read();
    EXPECT_EQ(timedOut.status, 408);
    EXPECT_EQ(timedOut.header("connection"), "close");
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_TRUE(idle.unread().isEmpty()) << "an idle connection is closed without a word";
    EXPECT_EQ(fetch(port, "/api/stations").status, 200);
    EXPECT_EQ(refusals(port, "too_slow"), 1);
}

// Clients that take the answers' memory: one that never reads what it
// asked for, and enough of them to reach the budget of all answers. The
// kernel's buffers are kept small, so the answers wait in the server.
TEST_F(WebWall, AClientThatDoesNotReadGetsNoFurtherAnswer)
{
    WebServer::Options options;
    options.limits.sendBufferBytes = 16 * 1024;
    startServer(options);
    publishSample();
    HttpConnection reading(port);
    HttpConnection notReading(port, 4096);
    // 250 kB each, most of it left waiting; a slow server may see the
    // system's buffers take a whole picture, so it keeps asking until the
    // server holds an answer it could not send.
    bool cutOff = false;
    for (int i = 0; i < 4 && !cutOff; ++i) {
        notReading.request("GET", "/wall.png");
        // A round trip on another connection: by its end the server has
        // answered (or turned the request away).
        reading.request("GET", "/healthz");
        EXPECT_NE(reading.read().status, 0);
        cutOff = refusals(reading, "not_reading") == 1;
    }
    EXPECT_TRUE(cutOff);
    EXPECT_TRUE(notReading.closedByServer());
    // The reader that takes each answer goes on being answered.
    for (const char* target : {"/wall.png", "/api/stations", "/wall.png"}) {
        reading.request("GET", target);
        EXPECT_EQ(reading.read().status, 200) << target;
    }
    EXPECT_EQ(refusals(reading, "not_reading"), 1);
}

TEST_F(WebWall, AnswersWaitingForAllClientsPastTheBudgetTurnNewRequestsAway)
{
    WebServer::Options options;
    options.limits.sendBufferBytes = 16 * 1024;
    HttpSettings settings = localSettings();
    settings.maxUnsentBytes = 64 * 1024;
    startServer(options, settings);
    publishSample();
    auto notReading = std::make_unique<HttpConnection>(port, 4096);
    notReading->request("GET", "/wall.png");
    // Once the server has answered it, the wall waits past the budget.
    HttpReply busy;
    ASSERT_TRUE(eventually([&] { return (busy = fetch(port, "/api/stations")).status == 503; }));
    EXPECT_EQ(busy.header("retry-after"), "1");
    EXPECT_EQ(busy.header("connection"), "close");
    // Gone, its answer goes with it and the others are answered again.
    notReading.reset();
    ASSERT_TRUE(eventually([&] { return fetch(port, "/api/stations").status == 200; }));
    EXPECT_GE(refusals(port, "over_budget"), 1);
}

TEST_F(WebWall, ConnectionsFromOneAddressBeyondItsShareAreTurnedAway)
{
    HttpSettings settings = localSettings();
    settings.maxPerAddress = 3;
    startServer({}, settings);
    publishSample();
    std::vector<std::unique_ptr<HttpConnection>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<HttpConnection>(port));
        open.back()->request("GET", "/healthz");
        EXPECT_NE(open.back()->read().status, 0);
    }
    HttpConnection fourth(port);
    const HttpReply refused = fourth.read();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("connection"), "close");
    // Another client address has its own share.
    HttpConnection other(port, 0, QStringLiteral("127.0.0.2"));
    other.request("GET", "/api/stations");
    EXPECT_EQ(other.read().status, 200);
    EXPECT_EQ(refusals(other, "too_many_from_address"), 1);
    open.pop_back();
    EXPECT_TRUE(eventually([&] { return fetch(port, "/api/stations").status == 200; }));
}

TEST_F(WebWall, OnlyTheAllowedNetworksAreAnswered)
{
    HttpSettings settings = localSettings();
    settings.allow = {QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
                      QHostAddress::parseSubnet(QStringLiteral("127.0.0.2/32"))};
    startServer({}, settings);
    publishSample();
    HttpConnection outside(port, 0, QStringLiteral("127.0.0.1"));
    outside.request("GET", "/api/stations");
    const HttpReply refused = outside.read();
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.header("connection"), "close");
    clock.advanceSeconds(3); // past the time the client is given to go
    EXPECT_TRUE(outside.closedByServer());
    HttpConnection inside(port, 0, QStringLiteral("127.0.0.2"));
    inside.request("GET", "/api/stations");
    EXPECT_EQ(inside.read().status, 200);
    EXPECT_EQ(refusals(inside, "not_allowed"), 1);
}

TEST(WebHostRule, TheHostMustNameTheListenAddress)
{
    const struct {
        const char* listen;
        const char* host;
        HostCheck verdict;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", HostCheck::Fine},
        {"127.0.0.1", "127.0.0.1:8080", HostCheck::Fine},
        {"127.0.0.1", "localhost:8080", HostCheck::Fine},
        {"127.0.0.1", "LocalHost", HostCheck::Fine},
        {"127.0.0.1", " 127.0.0.1:8080 ", HostCheck::Fine},
        {"127.0.0.1", "", HostCheck::Missing},
        {"127.0.0.1", "127.0.0.1:8081", HostCheck::Wrong},
        {"127.0.0.1", "127.0.0.1:", HostCheck::Wrong},
        {"127.0.0.1", "127.0.0.1:+8080", HostCheck::Wrong},
        {"127.0.0.1", "127.0.0.1:080800", HostCheck::Wrong},
        {"127.0.0.1", "127.1:8080", HostCheck::Wrong},
        {"127.0.0.1", "127.0.0.1.:8080", HostCheck::Wrong},
        {"127.0.0.1", "127.0.0.2", HostCheck::Wrong},
        {"127.0.0.1", "attacker.example:8080", HostCheck::Wrong},
        {"192.168.1.20", "192.168.1.20:8080", HostCheck::Fine},
        {"192.168.1.20", "localhost:8080", HostCheck::Wrong},
        {"192.168.1.20", "board-7.plant:8080", HostCheck::Wrong},
        {"::1", "[::1]:8080", HostCheck::Fine},
        {"::1", "[::1]", HostCheck::Fine},
        {"::1", "[0:0::1]:8080", HostCheck::Fine},
        {"::1", "localhost:8080", HostCheck::Fine},
        {"::1", "::1", HostCheck::Wrong},
        {"::1", "[::1", HostCheck::Wrong},
        {"::1", "[::1]x", HostCheck::Wrong},
        {"::1", "[::2]:8080", HostCheck::Wrong},
        {"fd00::7", "[FD00::7]:8080", HostCheck::Fine},
        {"0.0.0.0", "anything.example", HostCheck::Fine},
        {"0.0.0.0", "", HostCheck::Fine},
        {"::", "anything.example:1", HostCheck::Fine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.listen) + " / " + c.host);
        EXPECT_EQ(checkHost(QByteArray(c.host), QHostAddress(QString::fromLatin1(c.listen)), 8080), c.verdict);
    }
}

TEST_F(WebWall, ARequestForAnotherHostIsRefused)
{
    publishSample();
    const struct {
        const char* hostLine;
        int status;
    } cases[] = {
        {"Host: attacker.example\r\n", 421},
        {"", 400},
        {"Host: 127.0.0.1\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostLine);
        HttpConnection connection(port);
        connection.send(QByteArray("GET /api/stations HTTP/1.1\r\n") + c.hostLine + "\r\n");
        const HttpReply r = connection.read();
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200)
            continue;
        EXPECT_EQ(r.header("connection"), "close");
        clock.advanceSeconds(3); // past the time the client is given to go
        EXPECT_TRUE(connection.closedByServer());
        EXPECT_TRUE(connection.unread().isEmpty()) << "nothing after the refusal";
    }
    EXPECT_EQ(refusals(port, "wrong_host"), 2);
}

TEST_F(WebWall, ManyClientsAtOnceEachGetEveryAnswerWhileTheDisplayTicks)
{
    constexpr int kClients = 16;
    constexpr int kRounds = 20;
    auto a = std::make_shared<BoardState>();
    fillSampleBoard(*a, currentTime(), 12);
    auto b = std::make_shared<BoardState>(*a);
    b->liveOf(1).status = StationStatus::Failure;
    publish(a);

    std::atomic<int> failures{0};
    std::atomic<int> answered{0};
    std::atomic<int> running{kClients};
    std::mutex m;
    std::condition_variable progress;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            std::unique_ptr<HttpConnection> connection;
            for (int round = 0; round < kRounds; ++round) {
                if (round % 5 == 0) // now and then a fresh connection, as browsers do
                    connection = std::make_unique<HttpConnection>(port);
                connection->request("GET", "/api/stations");
                const HttpReply list = connection->read();
                connection->request("GET", "/wall.png");
                const HttpReply wall = connection->read();
                const bool ok = list.status == 200 && QJsonDocument::fromJson(list.body).array().size() == kStations &&
                                wall.status == 200 && wall.body.startsWith("\x89PNG\r\n\x1a\n");
                failures += ok ? 0 : 1;
                ++answered;
                progress.notify_one();
            }
            --running;
            progress.notify_one();
        });
    }
    // The display thread: a new frame after every few answers.
    int published = 0;
    for (int next = 40; running.load() > 0; next += 40) {
        std::unique_lock lk(m);
        progress.wait(lk, [&] { return answered.load() >= next || running.load() == 0; });
        lk.unlock();
        publish(++published % 2 ? b : a);
    }
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(answered.load(), kClients * kRounds);
    EXPECT_GT(published, 4);
}

} // namespace
} // namespace webtest
