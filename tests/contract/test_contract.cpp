// The contract a plant's programs are written against (docs/openapi.yaml and
// docs/schemas/*.json) holds for what the board really sends: the board
// program with the emulator's inputs publishes to a real mosquitto and serves
// its web wall; every topic's messages and every path's answers (errors
// among them) are written to a file and validated by Debian's
// python3-jsonschema. The paths the OpenAPI file names are the ones the
// server routes, and cases made wrong on purpose show the schemas refuse
// what they must.
#include "plant/board_with_broker.h"
#include "common/shift_example.h"
#include "engine/event_log.h"
#include "plant/payloads.h"
#include "support/date_time.h"
#include "web/web_content.h"
#include "web/prometheus_text.h"
#include "web/web_fixture.h"
#include "web/web_history_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace {
using namespace andon;
using namespace andon::test;
using namespace webtest;

// The checker reads the OpenAPI file and the schemas from this folder, and its paths command lists
// the paths the file names.
const QString kDocs = QStringLiteral(ANDON_SOURCE_DIR "/docs");
const QString kChecker = QStringLiteral(ANDON_SOURCE_DIR "/tests/contract/check_contract.py");
// Debian's interpreter, named: a python3 earlier on the PATH may not see
// Debian's packages.
const QString kPython = QStringLiteral("/usr/bin/python3");
// schemaOf cuts this many characters off a topic, so every topic it is given must begin with this
// prefix.
const std::string kPrefix = "hala/b";

// exitCode stays -1 when the interpreter cannot start or the checker does not exit normally;
// output holds its standard output and errors merged.
struct CheckerRun {
    int exitCode = -1;
    QString output;
};

CheckerRun runChecker(const QStringList& args)
{
    // Both waits are bounded by kWaitMs. A crash reports -1 rather than whatever code the crashed
    // process left, so only a normal exit can pass.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kPython, QStringList{kChecker} + args);
    if (!p.waitForStarted(kWaitMs))
        return {-1, QStringLiteral("cannot start ") + kPython};
    p.waitForFinished(kWaitMs);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// A macro rather than a function, so the ASSERT_TRUE inside returns from the calling test when the
// interpreter is missing.
#define REQUIRE_PYTHON()                                                                                               \
    ASSERT_TRUE(QFile::exists(kPython)) << kPython.toStdString()                                                       \
                                        << " is missing: install Debian's python3-jsonschema and python3-yaml "        \
                                           "(bash tools/board.sh test installs them)"

// The cases for check_contract.py.
class Cases {
public:
    // Adds one case: instance must validate against schema, or be refused when valid is false.
    // MQTT payloads are not its only use: the event stream's data and a health answer go through
    // it too.
    void mqtt(const std::string& what, const char* schema, const QJsonValue& instance, bool valid = true)
    {
        list_.append(
            QJsonObject{{QStringLiteral("what"), QString::fromStdString(what)},
                        {QStringLiteral("kind"), QStringLiteral("mqtt")},
                        {QStringLiteral("schema"), QString::fromLatin1(schema)},
                        {QStringLiteral("instance"), instance},
                        {QStringLiteral("expect"), valid ? QStringLiteral("valid") : QStringLiteral("invalid")}});
    }
    void http(const QByteArray& method, const QByteArray& target, const HttpReply& r)
    {
        // The query is cut off, so /api/stations/1/events?limit=3 is recorded with the path
        // /api/stations/1/events, while what keeps the whole target.
        const QString path =
            QString::fromLatin1(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
        QJsonObject headers;
        for (const auto& [name, value] : r.headers)
            headers.insert(QString::fromStdString(name), QString::fromUtf8(value));
        const QByteArray type = r.header("content-type");
        QJsonValue body;
        // Only a JSON answer gets a body. One that fails to parse is passed as text, so the
        // checker refuses it instead of seeing an empty object. Images and other types leave the
        // body null.
        if (type == "application/json") {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
            body = error.error != QJsonParseError::NoError ? QJsonValue(QString::fromUtf8(r.body))
                   : doc.isArray()                         ? QJsonValue(doc.array())
                                                           : QJsonValue(doc.object());
        }
        // Every HTTP case expects valid, errors included: the answer must match what the contract
        // states for its path and status.
        list_.append(QJsonObject{{QStringLiteral("what"), QString::fromLatin1(method + ' ' + target)},
                                 {QStringLiteral("kind"), QStringLiteral("http")},
                                 {QStringLiteral("method"), QString::fromLatin1(method)},
                                 {QStringLiteral("path"), path},
                                 {QStringLiteral("status"), r.status},
                                 {QStringLiteral("content_type"), QString::fromUtf8(type)},
                                 {QStringLiteral("headers"), headers},
                                 {QStringLiteral("body"), body},
                                 {QStringLiteral("expect"), QStringLiteral("valid")}});
    }
    qsizetype size() const { return list_.size(); }

    // Writes the cases into `folder` and validates them.
    CheckerRun check(const QString& folder) const
    {
        // The file name is fixed, so a second check in the same folder overwrites the first set of
        // cases.
        const QString file = QDir(folder).filePath(QStringLiteral("contract-cases.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(list_).toJson()) < 0)
            return {-1, QStringLiteral("cannot write ") + file};
        out.close();
        return runChecker({QStringLiteral("check"), kDocs, file});
    }

private:
    QJsonArray list_;
};

bool endsWith(const std::string& s, const std::string& tail)
{
    // A tail longer than s gives false before compare runs, whose offset would otherwise wrap
    // around.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The schema of a topic under the board's prefix; null for none.
const char* schemaOf(const std::string& topic)
{
    // topic must start with kPrefix, which the caller checks; hala/b/station/3/state leaves
    // /station/3/state.
    const std::string rest = topic.substr(kPrefix.size());
    if (rest == "/status")
        return "status.json";
    if (rest == "/board")
        return "board.json";
    if (rest == "/link")
        return "link.json";
    // Only the start and end of the rest are compared, so any station number between them is
    // accepted.
    if (rest.starts_with("/station/") && endsWith(rest, "/state"))
        return "station-state.json";
    if (rest.starts_with("/station/") && endsWith(rest, "/event"))
        return "station-event.json";
    return nullptr;
}

TEST(ContractFile, NamesThePathsTheServerRoutes)
{
    REQUIRE_PYTHON();
    // The paths command prints one documented path per line; empty lines are dropped.
    const CheckerRun listed = runChecker({QStringLiteral("paths"), kDocs});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    const QStringList documented = listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const std::set<QString> inFile(documented.begin(), documented.end());
    const QStringList routed = WebContent::paths();
    const std::set<QString> served(routed.begin(), routed.end());
    // Both directions are checked. A route missing from the file and a documented path that is not
    // routed each fail, naming their own path.
    for (const QString& p : served)
        EXPECT_TRUE(inFile.count(p)) << "served, not in docs/openapi.yaml: " << p.toStdString();
    for (const QString& p : inFile)
        EXPECT_TRUE(served.count(p)) << "in docs/openapi.yaml, not served: " << p.toStdString();
}

class RunningBoardContract : public BoardWithBroker {
protected:
    // Runs the board with the emulator and the demo setup, publishing under kPrefix to the broker
    // this fixture holds.
    RunningBoardContract() : BoardWithBroker(ANDON_BOARD_PATH, ANDON_EMU_PATH, ANDON_DEMO_SETUP_PATH, kPrefix) {}

    void SetUp() override
    {
        // The free port is taken first because the configuration text passed to setUpWith names
        // it.
        webPort = freePort();
        setUpWith(QStringLiteral("[http]\nlisten=127.0.0.1:%1\n").arg(webPort).toUtf8());
    }

    // Counts event messages of any station and kind; the test uses it only to see the first event
    // arrive.
    static std::size_t eventsIn(const std::vector<Message>& all)
    {
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [](const Message& m) { return endsWith(m.topic, "/event"); }));
    }

    quint16 webPort = 0;
};

// A real message, changed: what the schema must refuse (or, for a key it
// does not know, accept).
struct Mutation {
    const char* what;
    const char* schema;
    std::function<void(QJsonObject&)> change;
    bool valid;
};

using Change = std::function<void(QJsonObject&)>;

Change setKey(const char* key, const QJsonValue& v)
{
    // insert replaces an existing value, so the same change both adds unknown keys and overwrites
    // known ones.
    return [key, v](QJsonObject& o) { o.insert(QLatin1String(key), v); };
}
Change dropKey(const char* key)
{
    // Removing a key the object lacks leaves the object unchanged.
    return [key](QJsonObject& o) { o.remove(QLatin1String(key)); };
}
// `change` applied to the object at `path` ("calls/help") inside the message.
Change within(const char* path, Change change)
{
    // A QJsonObject read out of its parent is a copy. So each level along the path is taken out,
    // changed deeper and inserted back; without the insert the change would be lost. A missing key
    // gives an empty object, which is inserted with whatever the change added.
    return [keys = QString::fromLatin1(path).split(QLatin1Char('/')), change](QJsonObject& o) {
        // The recursive lambda is held in a std::function so it can call itself; it captures by
        // reference and lives only for this call.
        const std::function<void(QJsonObject&, qsizetype)> at = [&](QJsonObject& node, qsizetype i) {
            if (i == keys.size())
                return change(node);
            QJsonObject inner = node.value(keys[i]).toObject();
            at(inner, i + 1);
            node.insert(keys[i], inner);
        };
        at(o, 0);
    };
}
// The state's own figures as its previous shift, in the shape the board
// writes it, then `change`.
Change withPreviousShift(Change change = [](QJsonObject&) {})
{
    // The number and date are fixed, and the five figures are copied from the state itself. The
    // previous shift therefore has the same shape as the current figures, nulls included.
    return [change](QJsonObject& o) {
        QJsonObject previous{{QStringLiteral("number"), 3}, {QStringLiteral("date"), QStringLiteral("2026-12-12")}};
        for (const char* key : {"oee", "target", "calls", "mttr_s", "mtbf_s"})
            previous.insert(QLatin1String(key), o.value(QLatin1String(key)));
        // change runs on the previous shift before it is inserted, so a fault lands inside
        // previous_shift rather than in the state.
        change(previous);
        o.insert(QStringLiteral("previous_shift"), previous);
    };
}

TEST_F(RunningBoardContract, ItsMessagesAndAnswersMatchTheContract)
{
    REQUIRE_PYTHON();
    // The subscriber connects before the board starts, so messages published from the board's
    // start are in its list.
    TestSubscriber sub(broker.port(), "contract", kPrefix + "/#");
    ASSERT_TRUE(sub.waitConnected(std::chrono::milliseconds(kWaitMs)));
    board.start(program(), {});
    ASSERT_TRUE(board.waitForStarted(kWaitMs));
    // An event arriving shows the board is up and publishing before any input is driven.
    ASSERT_TRUE(sub.waitFor([](const std::vector<Message>& all) { return eventsIn(all) > 0; },
                            std::chrono::milliseconds(kWaitMs)))
        << "no restart event";

    // Inputs change nothing the board can see before its first frame.
    ASSERT_TRUE(eventually([&] {
        MetricsPage scrape;
        // The scrape must read with no problems and count at least one good frame before the
        // script drives inputs.
        return PrometheusReader().read(fetch(webPort, "/metrics").body, scrape).empty() &&
               scrape.value("andon_link_good_frames_total") > 0;
    })) << "no frame from the emulator";

    // Station 1 goes to work, calls for help and is answered; station 7
    // (events only) switches on and off: events of several kinds, and states
    // with a status, a call and lamps.
    const struct {
        int input;
        bool on;
        int station;
        const char* kind;
    } script[] = {{13, true, 1, "status"},
                  {37, true, 1, "andon"},
                  {37, false, 1, "andon"},
                  {7, true, 7, "switch_on"},
                  {7, false, 7, "switch_off"}};
    // Each step waits for a new event of its kind from its station before the next step drives an
    // input, so the events arrive in script order.
    for (const auto& step : script) {
        const auto count = [&](const std::vector<Message>& all) {
            return std::count_if(all.begin(), all.end(), [&](const Message& m) {
                const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
                return endsWith(m.topic, "/event") && o.value(QStringLiteral("station")).toInt() == step.station &&
                       o.value(QStringLiteral("kind")).toString() == QLatin1String(step.kind);
            });
        };
        // The count taken before the input is the baseline. Waiting for it to grow ensures the
        // event is new, not an earlier event of the same kind and station.
        const auto before = count(sub.messages());
        input(step.input, step.on);
        ASSERT_TRUE(sub.waitFor([&](const std::vector<Message>& all) { return count(all) > before; },
                                std::chrono::milliseconds(kWaitMs)))
            << "no " << step.kind << " event of station " << step.station << " after input " << step.input;
    }
    // A link message must be present too, since link.json is among the schemas expected below.
    ASSERT_TRUE(sub.waitFor(
        [](const std::vector<Message>& all) {
            return std::any_of(all.begin(), all.end(), [](const Message& m) { return endsWith(m.topic, "/link"); });
        },
        std::chrono::milliseconds(kWaitMs)));
    ASSERT_TRUE(sub.sync(std::chrono::milliseconds(kWaitMs)));

    Cases cases;
    std::set<std::string> schemasSeen;
    QJsonObject aState, anEvent;
    for (const Message& m : sub.messages()) {
        // Topics outside the prefix are skipped before schemaOf, which would otherwise cut
        // characters from a topic that lacks the prefix.
        const char* schema = m.topic.starts_with(kPrefix + "/") ? schemaOf(m.topic) : nullptr;
        if (!schema)
            continue; // the subscriber's own markers
        // An inactive station's retained state is cleared by an empty message.
        if (m.payload.isEmpty() && endsWith(m.topic, "/state"))
            continue;
        schemasSeen.insert(schema);
        const std::string what = m.topic + " " + QString::fromUtf8(m.payload).left(80).toStdString();
        // status.json validates the payload as a string, not as parsed JSON.
        if (std::string(schema) == "status.json") {
            cases.mqtt(what, schema, QString::fromUtf8(m.payload));
            continue;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(m.payload, &error);
        // Every other payload must parse as JSON; a parse error ends the test, naming the topic
        // and the payload's first 80 characters.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << what;
        cases.mqtt(what, schema, doc.object());
        // The last state and the last status event seen become the bases for the mutations; later
        // messages overwrite earlier ones.
        if (std::string(schema) == "station-state.json")
            aState = doc.object();
        if (std::string(schema) == "station-event.json" &&
            doc.object().value(QStringLiteral("kind")) == QStringLiteral("status"))
            anEvent = doc.object();
    }
    // All five schemas must have had a message, so a topic the board stops publishing fails here.
    EXPECT_EQ(schemasSeen, (std::set<std::string>{"status.json", "board.json", "link.json", "station-state.json",
                                                  "station-event.json"}));
    ASSERT_FALSE(aState.isEmpty());
    ASSERT_FALSE(anEvent.isEmpty());
    // The faults in the figures below need them there: the board has placed
    // its counters in a shift by now.
    ASSERT_TRUE(aState.value(QStringLiteral("oee")).isObject()) << QJsonDocument(aState).toJson().toStdString();

    const auto set = setKey;
    const auto drop = dropKey;
    const QJsonValue null;
    // Entries with valid true check that the schema accepts what it should, such as an unknown
    // key; the rest must be refused. The cases with a null OEE or null calls beside present
    // figures show the schema ties those figures together.
    const Mutation mutations[] = {
        {"a state with a key of a later version", "station-state.json", set("energy_kwh", 12.5), true},
        {"a state with an unknown status", "station-state.json", set("status", QStringLiteral("running")), false},
        {"a state without its time", "station-state.json", drop("time"), false},
        {"a state with a fractional rate", "station-state.json", set("rate_per_h", 1.5), false},
        {"a state with a time without its offset", "station-state.json",
         set("time", QStringLiteral("2026-12-13T06:10:10.690")), false},
        {"a state with an OEE factor above 1", "station-state.json", within("oee", set("availability", 1.5)), false},
        {"a state with a negative OEE", "station-state.json", within("oee", set("oee", -0.1)), false},
        {"a state whose performance_capped is no boolean", "station-state.json",
         within("oee", set("performance_capped", 1)), false},
        {"a state whose OEE lacks its quality", "station-state.json", within("oee", drop("quality")), false},
        {"a state without its target", "station-state.json", drop("target"), false},
        {"a state with a target in text", "station-state.json", within("target", set("shift", QStringLiteral("27000"))),
         false},
        {"a state whose calls lack technical help", "station-state.json", within("calls", drop("technical_help")),
         false},
        {"a state with a fractional call count", "station-state.json", within("calls/help", set("count", 1.5)), false},
        {"a state with a negative open call", "station-state.json", within("calls/help", set("open_s", -1)), false},
        {"a state whose call lacks its longest", "station-state.json",
         within("calls/technical_help", drop("longest_s")), false},
        {"a state with a negative MTTR", "station-state.json", set("mttr_s", -1), false},
        {"a state without its MTBF", "station-state.json", drop("mtbf_s"), false},
        {"a state with its OEE null but its target there", "station-state.json", set("oee", null), false},
        {"a state with its calls null but its OEE there", "station-state.json", set("calls", null), false},
        {"a state without previous_shift", "station-state.json", drop("previous_shift"), false},
        {"a state with a previous shift", "station-state.json", withPreviousShift(), true},
        {"a previous shift without its date", "station-state.json", withPreviousShift(drop("date")), false},
        {"a previous shift of shift 0", "station-state.json", withPreviousShift(set("number", 0)), false},
        {"a previous shift with its OEE null", "station-state.json", withPreviousShift(set("oee", null)), false},
        {"a previous shift with a quality above 1", "station-state.json",
         withPreviousShift(within("oee", set("quality", 1.0001))), false},
        {"an event with a key of a later version", "station-event.json", set("shift", 2), true},
        {"an event without its seq", "station-event.json", drop("seq"), false},
        {"an event with a fractional seq", "station-event.json", set("seq", 1.5), false},
        {"an event of an unknown kind", "station-event.json", set("kind", QStringLiteral("alarm")), false},
        {"a status event with an unknown status", "station-event.json", set("value", QStringLiteral("running")), false},
        {"a status event with no value", "station-event.json", set("value", QJsonValue()), false},
    };
    for (const Mutation& m : mutations) {
        // Each mutation changes a fresh copy of the captured state or event, so the changes do not
        // pile up.
        QJsonObject o = std::string(m.schema) == "station-state.json" ? aState : anEvent;
        m.change(o);
        cases.mqtt(m.what, m.schema, o, m.valid);
    }

    // Every path the contract names, with an active station for {n}; then
    // the queries and the errors. The history's paths and a report need a
    // history and reports to show: WebHistoryContract below has them.
    const CheckerRun listed = runChecker({QStringLiteral("paths"), kDocs});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    ASSERT_TRUE(eventually([&] { return fetch(webPort, "/api/stations").status == 200; }));
    for (QString p : listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("/history") || p.startsWith(QLatin1String("/api/history/")) ||
            p == QLatin1String("/reports/{name}"))
            continue;
        // replace edits p itself, which is why the loop takes each path by value; {n} becomes
        // station 1.
        const QByteArray target = p.replace(QStringLiteral("{n}"), QStringLiteral("1")).toLatin1();
        HttpConnection c(webPort);
        c.request("GET", target);
        const HttpReply r = c.read();
        EXPECT_EQ(r.status, 200) << target.toStdString() << " " << r.body.toStdString();
        cases.http("GET", target, r);
        // For the event stream only, the connection stays open and the first event is read up to
        // its blank line; mid(at + 6) skips the six characters of "data: ".
        if (target == "/events") {
            // The stream's first event, validated as its data.
            const QByteArray event = c.readUntil("\n\n");
            const qsizetype at = event.indexOf("data: ");
            ASSERT_GE(at, 0) << event.toStdString();
            const QJsonObject data = QJsonDocument::fromJson(event.mid(at + 6).trimmed()).object();
            cases.mqtt("/events " + event.toStdString(), "event-stream-data.json", data);
        }
    }
    // after=0 with limit 1000 is accepted, while limit=0, a negative after and after=4294967295
    // answer 400. Stations 0 and 99 and page 13 answer 404, and POST answers 405. Each answer,
    // errors included, becomes a case.
    const struct {
        QByteArray method, target;
        int status;
    } requests[] = {
        {"GET", "/api/stations/1/events?limit=3", 200},
        {"GET", "/api/stations/1/events?after=0&limit=1000", 200},
        {"GET", "/api/stations/1/events?after=2", 200},
        {"HEAD", "/api/stations", 200},
        {"GET", "/api/stations/1/events?limit=0", 400},
        {"GET", "/api/stations/1/events?after=-1", 400},
        {"GET", "/api/stations/1/events?after=4294967295", 400},
        {"GET", "/api/stations/99/events", 404},
        {"GET", "/station/13.png", 404},
        {"GET", "/api/stations/0/events", 404},
        {"GET", "/nie-ma", 404},
        {"POST", "/api/stations", 405},
    };
    for (const auto& q : requests) {
        const HttpReply r = fetch(webPort, q.target, q.method);
        EXPECT_EQ(r.status, q.status) << q.method.toStdString() << " " << q.target.toStdString();
        cases.http(q.method, q.target, r);
    }
    // The connection guard's own answer: no Host where the server listens on one address.
    HttpConnection noHost(webPort);
    noHost.send("GET /api/stations HTTP/1.1\r\n\r\n");
    const HttpReply refused = noHost.read();
    EXPECT_EQ(refused.status, 400);
    // The refusal is recorded under the path it asked for, so its body must match the contract
    // like any other error.
    cases.http("GET", "/api/stations", refused);

    // The MQTT cases, the mutations and the HTTP answers are all validated in one checker run,
    // whose output explains any failure.
    const CheckerRun checked = cases.check(dir.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();

    // The board is stopped at the end and must finish within kWaitMs.
    board.terminate();
    EXPECT_TRUE(board.waitForFinished(kWaitMs));
}

// The shift's figures in every shape the board writes them, from the
// payload functions over the worked example of the figures: known, unknown,
// capped, null before the shift is placed, the previous shift's; a shift
// summary with and without its OEE. The running board above has no shift
// change to show them.
TEST(ShiftFiguresContract, EveryShapeTheBoardWritesMatchesAndFaultsAreRefused)
{
    REQUIRE_PYTHON();
    auto state = std::make_unique<BoardState>();
    // Station 1 holds the worked example at 10:00, so every state below is the example's figures
    // as edited step by step.
    fillShiftExample(*state, 1);
    Cases cases;
    // Each case builds a fresh state object from the current BoardState. The edits below therefore
    // show only in later cases, and change edits only that copy.
    const auto addState = [&](const std::string& what, const Change& change = {}, bool valid = true) {
        QJsonObject o = stationState(*state, 1);
        if (change)
            change(o);
        cases.mqtt("state, " + what, "station-state.json", o, valid);
    };
    addState("every figure known");
    // The OEE of the known figures is kept so it can be put into a state whose shift is not yet
    // placed, which must be refused.
    const QJsonValue knownOee = stationState(*state, 1).value(QStringLiteral("oee"));
    EndedShift ended;
    ended.number = 3;
    ended.date = encodeDate(2024, 3, 3);
    // The ended shift runs from 22:00 the day before to 6:00, where the example's shift begins,
    // and carries the example's own figures.
    ended.window = {encodeDateTime(2024, 3, 3, 22, 0, 0), shiftExampleAt(6)};
    ended.figures = *currentShiftFigures(*state, 1);
    state->live.previousShift[1] = ended;
    addState("with the previous shift");
    addState("a previous shift with its calls null", within("previous_shift", setKey("calls", QJsonValue())), false);
    addState("a previous shift with an open call in text",
             within("previous_shift/calls/help", setKey("open_s", QStringLiteral("300"))), false);
    // Five times the example's 2.0 s lifts performance above 1, so the state shows it capped.
    state->station(1).idealCycleSeconds = 10.0f; // performance above 1
    addState("performance capped");
    // The zero is left in place, so the following case, taken before the shift is placed, also has
    // no ideal cycle time.
    state->station(1).idealCycleSeconds = 0.0f;
    addState("no ideal cycle time: performance, OEE and targets null");
    state->live.shiftWindow = {};
    addState("before the shift is placed: the figures null");
    addState("before the shift is placed, with an OEE", setKey("oee", knownOee), false);

    // Value-initialised, so whatever setShiftSummary does not set stays zero.
    EventEntry e{};
    e.time = shiftExampleAt(14);
    e.kind = EventKind::ShiftSummary;
    e.setShiftSummary(1, 8000, 400, 9000);
    const StationConfig& station = state->station(1);
    // The two identities differ in sequence number and in carrying a summary OEE built from the
    // ended shift's figures; both events must validate.
    const EventIdentity withOee{QStringLiteral("hala/b"), 41, std::nullopt,
                                summaryOeeOf(summaryOeeRecord(41, ended.figures))};
    const EventIdentity withoutOee{QStringLiteral("hala/b"), 42, std::nullopt};
    cases.mqtt("a shift summary with its OEE", "station-event.json", eventObject(e, station, 1, withOee));
    cases.mqtt("a shift summary logged before the start", "station-event.json", eventObject(e, station, 1, withoutOee));
    const struct {
        const char* what;
        Change change;
    } summaryFaults[] = {
        {"a shift summary without its OEE", within("value", dropKey("oee"))},
        {"a shift summary with a quality above 1", within("value/oee", setKey("quality", 1.5))},
        {"a shift summary whose OEE lacks performance_capped", within("value/oee", dropKey("performance_capped"))},
    };
    // Each fault starts from a fresh event object, so a case holds one fault only.
    for (const auto& fault : summaryFaults) {
        QJsonObject o = eventObject(e, station, 1, withOee);
        fault.change(o);
        cases.mqtt(fault.what, "station-event.json", o, false);
    }

    // This test has no fixture, so its cases go into a temporary folder of its own.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CheckerRun checked = cases.check(dir.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
}

// The answers of a board that has not ticked yet: 503 with Retry-After, and
// a health with no ages.
TEST_F(WebWall, AnswersBeforeTheFirstTickMatchTheContract)
{
    REQUIRE_PYTHON();
    Cases cases;
    // Every target answers 503 before the first tick, the health included, and each answer becomes
    // a case.
    for (const QByteArray target :
         {"/api/stations", "/wall.png", "/station/1.png", "/api/stations/1/events", "/healthz"}) {
        const HttpReply r = fetch(port, target);
        EXPECT_EQ(r.status, 503) << target.toStdString();
        cases.http("GET", target, r);
    }
    const CheckerRun checked = cases.check(dir.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
}

// The history's answers, from a history held in memory and a reports
// folder: every path with good and bad queries, a page after the first, a
// report of each type, and the answers while the history cannot be read.
class WebHistoryContract : public WebHistory {};

TEST_F(WebHistoryContract, HistoryAnswersMatchTheContract)
{
    REQUIRE_PYTHON();
    // Two small reports, a PDF and a CSV, for the report paths below; a date with no file answers
    // 404.
    write(reports + QStringLiteral("/2026-12-13-shift-1.pdf"), "%PDF-1.4\n%%EOF\n");
    // The CSV begins with a UTF-8 byte order mark and uses semicolons as separators.
    write(reports + QStringLiteral("/2026-12-13-shift-1.csv"), "\xEF\xBB\xBFStanowisko;OEE\nPrasa 1;83,3\n");
    publishSample();
    board->startEngine();
    // The history answers are taken only after the engine's first pass, since before it the board
    // answers 503.
    ASSERT_TRUE(eventually([&] { return board->engineRunner().lastPassMs() != EngineRunner::kNoReading; }));
    Cases cases;
    // ..%2fandon.ini encodes a path out of the reports folder and must answer 404 like a missing
    // report; a missing to, an unknown kind and limit 0 answer 400.
    const struct {
        QByteArray method, target;
        int status;
    } requests[] = {
        {"GET", "/history", 200},
        {"GET", "/reports", 200},
        {"GET", "/reports/2026-12-13-shift-1.pdf", 200},
        {"GET", "/reports/2026-12-13-shift-1.csv", 200},
        {"HEAD", "/reports/2026-12-13-shift-1.pdf", 200},
        {"GET", "/reports/2026-12-14-shift-1.pdf", 404},
        {"GET", "/reports/..%2fandon.ini", 404},
        {"GET", "/api/history/shifts?station=2&from=2024-02-01&to=2024-03-04", 200},
        {"GET", "/api/history/shifts?from=2024-03-04&to=2024-03-04", 200},
        {"GET", "/api/history/events?from=2024-02-24&to=2024-03-04&limit=1000", 200},
        {"GET", "/api/history/events?station=1&kind=resume&from=2024-02-24&to=2024-03-04&limit=3", 200},
        {"GET", "/api/history/shifts?from=2024-03-04", 400},
        {"GET", "/api/history/events?from=2024-03-01&to=2024-03-04&kind=awaria", 400},
        {"GET", "/api/history/events?from=2024-03-01&to=2024-03-04&limit=0", 400},
        {"POST", "/api/history/events", 405},
        {"GET", "/healthz", 200},
    };
    for (const auto& q : requests) {
        const HttpReply r = fetch(port, q.target, q.method);
        EXPECT_EQ(r.status, q.status) << q.method.toStdString() << " " << q.target.toStdString();
        cases.http(q.method, q.target, r);
    }
    // A page after the first: its cursor as the last page gave it.
    const QByteArray first = "/api/history/events?station=1&from=2024-02-24&to=2024-03-04&limit=5";
    // The first page of five must carry a next_cursor, so the history needs more than five
    // matching events.
    const QString cursor = objectOf(fetch(port, first)).value(QStringLiteral("next_cursor")).toString();
    ASSERT_FALSE(cursor.isEmpty());
    // The cursor is percent-encoded because it goes in as a query value.
    const QByteArray second = first + "&after=" + QUrl::toPercentEncoding(cursor);
    cases.http("GET", second, fetch(port, second));

    MemoryHistory broken;
    // From here the server is started over broken, which is unusable with the given reason.
    startServerWithUnusable(broken, QStringLiteral("plik historii uszkodzony"));
    for (const QByteArray& target :
         {QByteArray("/history"), QByteArray("/api/history/shifts?from=2024-03-01&to=2024-03-04"),
          QByteArray("/api/history/events?from=2024-03-01&to=2024-03-04"), QByteArray("/healthz")}) {
        const HttpReply r = fetch(port, target);
        // While the history cannot be read, its paths answer 503, but /healthz still answers 200
        // and names the problem.
        EXPECT_EQ(r.status, target == "/healthz" ? 200 : 503) << target.toStdString();
        cases.http("GET", target, r);
    }
    // Made wrong on purpose: an unusable history must say why.
    QJsonObject degraded = objectOf(fetch(port, "/healthz"));
    degraded.remove(QStringLiteral("history_problem"));
    cases.mqtt("an unusable history without its reason", "health.json", degraded, false);

    // One checker run validates the good answers, the unusable ones and the refused health
    // together.
    const CheckerRun checked = cases.check(dir.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
}

} // namespace
