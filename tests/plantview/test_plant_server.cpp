// andon-plant's HTTP answers over real sockets, fed with the boards' real
// payloads (no broker here): the page, the API, the metrics, the health,
// the event stream and the refusals.
#include "plantview/plant_payloads.h"
#include "web/prometheus_text.h"
#include "web/web_fixture.h"

#include "plantview/plant_content.h"
#include "plantview/plant_feed.h"
#include "plantview/plant_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using namespace andon;
using namespace planttest;
using webtest::HttpConnection;
using webtest::HttpReply;

// Each test gets a fresh PlantFeed and a PlantServer serving it on its own port. Topics and
// payloads go straight into the feed, and the answers come back over real HTTP connections. The
// server is declared after the feed, so it is destroyed before the feed it was built with.
class PlantServerTest : public ::testing::Test {
protected:
    // The board prefix most tests publish under; publishBoard and stateTopic build every topic
    // from it.
    const QString board = QStringLiteral("andon/hala1/l1");

    void SetUp() override
    {
        HttpSettings http;
        http.enabled = true;
        // The port comes from freePort() rather than a fixed number; get() reads the listening
        // port back through server->port().
        http.port = freePort();
        server = std::make_unique<PlantServer>(feed, http);
        // An ASSERT in SetUp ends the test before any request is made, and the server's statusText
        // explains why start failed.
        ASSERT_TRUE(server->start()) << server->statusText().toStdString();
    }

    void publishBoard(const QString& prefix)
    {
        // The board's online flag comes from its prefix's /status topic. The stations' states
        // follow, one state topic per station the sample holds.
        feed.apply((prefix + QStringLiteral("/status")).toUtf8(), "online");
        for (const auto& [s, payload] : sample.payloads())
            feed.apply(stateTopic(prefix, s), payload);
    }

    // Each request opens its own connection. read(true) stops after the head: a HEAD answer has no
    // body, and the event stream test uses the same call before reading the stream.
    HttpReply get(const QByteArray& target, const QByteArray& method = "GET")
    {
        HttpConnection c(server->port());
        c.request(method, target);
        return c.read(method == "HEAD");
    }

    // The clock and the sample start at the same instant. The health test moves only the clock, so
    // the time of the last probe falls behind it.
    ClockOverride clock{encodeDateTime(2026, 12, 13, 10, 0, 0)};
    SampleBoard sample{encodeDateTime(2026, 12, 13, 10, 0, 0)};
    // The feed's model is rooted at "andon", so only topics below that root become boards.
    PlantFeed feed{PlantModel(QStringLiteral("andon"))};
    std::unique_ptr<PlantServer> server;
};

TEST_F(PlantServerTest, ServesEveryPathWithAStrictPolicy)
{
    // The board is published first so /api/plant and /metrics have content, and the non-empty body
    // check holds for every path.
    publishBoard(board);
    struct Case {
        const char* path;
        int status;
        const char* type;
    };
    // clang-format off
    const Case cases[] = {
        {"/",            200, "text/html"},
        {"/calls",       200, "text/html"},
        {"/plant.css",   200, "text/css"},
        {"/plant.js",    200, "text/javascript"},
        {"/api/plant",   200, "application/json"},
        {"/metrics",     200, "text/plain; version=0.0.4"},
        {"/healthz",     503, "application/json"}, // no broker here
        {"/nothing",     404, "application/json"},
        {"/api/plant/x", 404, "application/json"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const HttpReply r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_TRUE(r.header("content-type").startsWith(c.type))
            << c.path << " " << r.header("content-type").constData();
        // Every answer, including the 404s and the 503, carries the same security and caching
        // headers.
        EXPECT_TRUE(r.header("content-security-policy").contains("default-src 'none'")) << c.path;
        EXPECT_EQ(r.header("x-frame-options"), "DENY") << c.path;
        EXPECT_EQ(r.header("cache-control"), "no-store") << c.path;
        EXPECT_FALSE(r.body.isEmpty()) << c.path;
    }
    // The page loads only what the policy lets it.
    const QByteArray page = get("/").body;
    // The page pulls its script from a file and has no inline script or style attribute. A policy
    // of default-src 'none' would block either one.
    EXPECT_TRUE(page.contains("src=\"/plant.js\""));
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("style=\""));
    // Read-only.
    const HttpReply post = get("/api/plant", "POST");
    // Any method other than GET or HEAD gets 405, and the Allow header lists the two accepted
    // methods.
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("allow"), "GET, HEAD");
    const HttpReply head = get("/api/plant", "HEAD");
    EXPECT_EQ(head.status, 200);
    // HEAD reports the length of the JSON that a GET would send, though no body is read.
    EXPECT_GT(head.header("content-length").toInt(), 1000);
}

TEST_F(PlantServerTest, TheApiListsEveryBoardWithItsStationsAndTheOpenCalls)
{
    // Station 2 is set to Help before either board is published, so both boards carry an open call
    // there.
    sample.state->live.stations[2].andon = AndonCall::Help;
    publishBoard(board);
    publishBoard(QStringLiteral("andon/hala2/l1"));
    // The offline status comes after the stations, so the second board keeps its stations but
    // reports online false, both on the board and on each station.
    feed.apply("andon/hala2/l1/status", "offline");
    const QJsonObject plant = QJsonDocument::fromJson(get("/api/plant").body).object();
    const QJsonArray boards = plant.value(QStringLiteral("boards")).toArray();
    ASSERT_EQ(boards.size(), 2);
    const auto payloads = sample.payloads();
    for (const QJsonValue& v : boards) {
        const QJsonObject b = v.toObject();
        const bool second = b.value(QStringLiteral("board")).toString() == u"andon/hala2/l1";
        EXPECT_EQ(b.value(QStringLiteral("online")).toBool(), !second);
        // Each board lists exactly as many stations as the sample has payloads.
        EXPECT_EQ(b.value(QStringLiteral("stations")).toArray().size(), static_cast<qsizetype>(payloads.size()));
        for (const QJsonValue& st : b.value(QStringLiteral("stations")).toArray()) {
            const QJsonObject o = st.toObject();
            EXPECT_EQ(o.value(QStringLiteral("board")), b.value(QStringLiteral("board")));
            EXPECT_EQ(o.value(QStringLiteral("online")).toBool(), !second);
            // A station's status is the one in its payload, looked up by the station number the
            // API reports.
            EXPECT_EQ(o.value(QStringLiteral("status")),
                      QJsonDocument::fromJson(payloads.at(o.value(QStringLiteral("station")).toInt()))
                          .object()
                          .value(QStringLiteral("status")));
        }
    }
    const QJsonArray calls = plant.value(QStringLiteral("calls")).toArray();
    ASSERT_GE(calls.size(), 2); // station 2 on both boards, and whatever calls the sample has
    // Calls must come longest-open first. previous starts above any open_s, so the first call
    // always passes, and each later one must be no larger. For example, 120, 45, 45, 3 passes,
    // while 45, 120 fails.
    double previous = 1e12;
    for (const QJsonValue& c : calls) {
        const double open = c.toObject().value(QStringLiteral("open_s")).toDouble();
        EXPECT_LE(open, previous);
        previous = open;
    }
}

TEST_F(PlantServerTest, MetricsCarryEveryBoardAsALabelAndPassPromtool)
{
    publishBoard(board);
    // This board name holds a quote and a backslash. Prometheus label values must escape both, and
    // finding the raw name after parsing shows the escaping round-trips.
    publishBoard(QStringLiteral("andon/hala2/l\"1\\"));
    const HttpReply r = get("/metrics");
    webtest::MetricsPage page;
    // An empty string means the reader parsed the whole page without a fault.
    const std::string fault = webtest::PrometheusReader().read(r.body, page);
    ASSERT_TRUE(fault.empty()) << fault;
    const auto payloads = sample.payloads();
    for (const char* b : {"andon/hala1/l1", "andon/hala2/l\"1\\"}) {
        EXPECT_EQ(page.value("andon_board_online", {{"board", b}}), 1) << b;
        for (const auto& [s, payload] : payloads) {
            const QString status = QJsonDocument::fromJson(payload).object().value(QStringLiteral("status")).toString();
            // Each station reports 1 for the status label it currently has.
            EXPECT_EQ(page.value("andon_station_status",
                                 {{"board", b}, {"station", std::to_string(s)}, {"status", status.toStdString()}}),
                      1)
                << b << " " << s;
        }
    }

    QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // promtool is optional: the test skips here, after its own reader's checks have already run.
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool not found: install Debian's prometheus package (tools/board.sh test does)";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(p.waitForStarted());
    p.write(r.body);
    // Closing the write channel ends promtool's input, so it can finish its check.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    // Lint notes on names and help texts are not faults of the format.
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

// Health needs two things at once: a broker connection and a probe that came back recently.
// Missing either gives 503.
TEST_F(PlantServerTest, HealthNeedsTheBrokerAndItsProbeComingBack)
{
    EXPECT_EQ(get("/healthz").status, 503);
    feed.setConnected(true);
    EXPECT_EQ(get("/healthz").status, 503); // connected, nothing came back yet
    feed.probeReturned();
    const HttpReply ok = get("/healthz");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(ok.body).object().value(QStringLiteral("broker")).toString(),
              QStringLiteral("connected"));
    // Moving the clock past the freshness window makes the last probe stale, though the connection
    // is unchanged.
    clock.advanceSeconds(PlantContent::kProbeFreshSeconds + 1);
    EXPECT_EQ(get("/healthz").status, 503); // messages stopped flowing
    feed.probeReturned();
    // A fresh probe alone is not enough once the connection is gone.
    feed.setConnected(false);
    EXPECT_EQ(get("/healthz").status, 503);
}

TEST_F(PlantServerTest, TheStreamOpensWithThePlantAndCarriesEachChangedBoard)
{
    publishBoard(board);
    HttpConnection c(server->port());
    c.request("GET", "/events");
    const HttpReply head = c.read(true);
    ASSERT_EQ(head.status, 200);
    EXPECT_TRUE(head.header("content-type").startsWith("text/event-stream"));
    const QByteArray opening = c.readUntil("\n\n");
    // The first event sets the client's reconnect delay (2000 ms) and then carries the whole plant
    // in a data line.
    ASSERT_TRUE(opening.startsWith("retry: 2000\ndata: ")) << opening.left(80).toStdString();
    // The offset 6 is the length of "data: ".
    const QJsonObject all = QJsonDocument::fromJson(opening.mid(opening.indexOf("data: ") + 6).trimmed()).object();
    EXPECT_TRUE(all.value(QStringLiteral("full")).toBool());
    EXPECT_EQ(all.value(QStringLiteral("boards")).toArray().size(), 1);

    // A failure on station 1: the next update carries its board.
    sample.state->live.stations[1].status = StationStatus::Failure;
    // Only station 1's payload is published again, and the next event carries only its board.
    feed.apply(stateTopic(board, 1), sample.payload(1));
    const QByteArray update = c.readUntil("\n\n");
    ASSERT_TRUE(update.startsWith("data: ")) << update.toStdString();
    const QJsonObject changed = QJsonDocument::fromJson(update.mid(6).trimmed()).object();
    const QJsonArray boards = changed.value(QStringLiteral("boards")).toArray();
    ASSERT_EQ(boards.size(), 1);
    EXPECT_FALSE(changed.value(QStringLiteral("full")).toBool());
    // The check takes the first station entry of the changed board to be station 1.
    const QJsonObject first = boards[0].toObject().value(QStringLiteral("stations")).toArray()[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("status")).toString(), QStringLiteral("failure"));

    // A burst on many boards becomes one update per board.
    for (int i = 0; i < 50; ++i)
        for (int b = 0; b < 5; ++b)
            feed.apply(stateTopic(QStringLiteral("andon/burst/%1").arg(b), 1), sample.payload(1));
    std::set<QString> seen;
    int updates = 0;
    // The burst is 250 messages over 5 boards. The loop reads events until each board has
    // appeared, and an empty read fails the test instead of waiting forever.
    while (seen.size() < 5) {
        const QByteArray e = c.readUntil("\n\n");
        ASSERT_FALSE(e.isEmpty()) << "only " << seen.size() << " boards came";
        ++updates;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(e.mid(6).trimmed()).object().value(QStringLiteral("boards")).toArray())
            seen.insert(v.toObject().value(QStringLiteral("board")).toString());
    }
    // Fewer than 50 events for 250 messages shows that changes to one board are merged into one
    // update rather than sent one per message.
    EXPECT_LT(updates, 50);
}

// docs/plant-openapi.yaml names exactly the paths served, and real answers
// pass its schemas (the board's checker, Debian's python3-jsonschema).
TEST_F(PlantServerTest, AnswersAsItsOpenApiFileSays)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // A missing interpreter fails the test rather than skipping it.
    ASSERT_TRUE(QFile::exists(python)) << "install Debian's python3-jsonschema and python3-yaml";
    const QString docs = QStringLiteral(ANDON_SOURCE_DIR "/docs");
    // The checker runs check_contract.py with ANDON_OPENAPI_FILE pointing at plant-openapi.yaml.
    // It returns the exit code and the merged output, and the wait is bounded by kWaitMs.
    const auto checker = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ANDON_OPENAPI_FILE"), QStringLiteral("plant-openapi.yaml"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(python, QStringList{QStringLiteral(ANDON_SOURCE_DIR "/tests/contract/check_contract.py")} + args);
        p.waitForFinished(webtest::kWaitMs);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAll()));
    };
    // The "paths" mode prints one documented path per line. Both lists are sorted before
    // comparing, so order does not matter.
    const auto [listed, paths] = checker({QStringLiteral("paths"), docs});
    ASSERT_EQ(listed, 0) << paths.toStdString();
    QStringList documented = paths.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList served = PlantContent::paths();
    documented.sort();
    served.sort();
    EXPECT_EQ(documented, served);

    sample.state->live.stations[2].andon = AndonCall::TechnicalHelp;
    publishBoard(board);
    // This board has only a status topic and no stations, so the schemas must accept a board with
    // an empty station list.
    feed.apply("andon/hala2/l1/status", "offline"); // a board known by its will alone
    QJsonArray cases;
    // Each answer is recorded as a case holding its method, path, status, headers and body. The
    // body is kept only when the content type is exactly application/json, and is null otherwise.
    const auto add = [&](const QByteArray& method, const QByteArray& path) {
        const HttpReply r = get(path, method);
        QJsonObject headers;
        for (const auto& [name, value] : r.headers)
            headers.insert(QString::fromStdString(name), QString::fromUtf8(value));
        const QByteArray type = r.header("content-type");
        cases.append(QJsonObject{{QStringLiteral("what"), QString::fromLatin1(method + ' ' + path)},
                                 {QStringLiteral("kind"), QStringLiteral("http")},
                                 {QStringLiteral("method"), QString::fromLatin1(method)},
                                 {QStringLiteral("path"), QString::fromLatin1(path)},
                                 {QStringLiteral("status"), r.status},
                                 {QStringLiteral("content_type"), QString::fromUtf8(type)},
                                 {QStringLiteral("headers"), headers},
                                 {QStringLiteral("body"), type == "application/json"
                                                              ? QJsonValue(QJsonDocument::fromJson(r.body).object())
                                                              : QJsonValue()},
                                 {QStringLiteral("expect"), QStringLiteral("valid")}});
    };
    for (const char* path :
         {"/", "/calls", "/plant.css", "/plant.js", "/api/plant", "/metrics", "/healthz", "/nothing"})
        add("GET", path);
    // /healthz is recorded twice, once as 503 and once as 200 after connecting and a returned
    // probe, so both answers are checked against the schema.
    feed.setConnected(true);
    feed.probeReturned();
    add("GET", "/healthz");
    add("POST", "/api/plant");
    // The cases file lives in a temporary folder that is removed when dir goes out of scope.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("cases.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(cases).toJson());
    file.close();
    // The "check" mode validates every case against the OpenAPI file. A non-zero exit fails the
    // test, with the checker's output shown.
    const auto [failed, output] = checker({QStringLiteral("check"), docs, file.fileName()});
    EXPECT_EQ(failed, 0) << output.toStdString();
}

} // namespace
