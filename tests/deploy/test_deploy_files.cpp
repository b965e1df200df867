// The files shipped for operations (deploy/): the alerting rules and the
// dashboard. The rules pass promtool's check and their own alert tests; the
// metric and label names their queries use are the ones a real board
// exports, read from the /metrics of the board program running with its web
// wall and a real broker; and promtool finds that scrape sound.
#include "common/board_in_folder.h"
#include "plant/mqtt_test_broker.h"
#include "web/prometheus_text.h"
#include "web/web_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
using namespace andon;
using namespace webtest;

const QString kRules = QStringLiteral(ANDON_SOURCE_DIR "/deploy/prometheus/andon-rules.yml");
const QString kRuleTests = QStringLiteral(ANDON_SOURCE_DIR "/tests/deploy/andon-rules-test.yml");
const QString kDashboard = QStringLiteral(ANDON_SOURCE_DIR "/deploy/grafana/andon-board.json");

// Debian's prometheus package; tools/board.sh test installs it.
QString promtool()
{
    // If promtool is not on PATH, /usr/bin/promtool is used when it exists. Otherwise the result
    // is empty, which REQUIRE_PROMTOOL treats as a fatal failure.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    return found.isEmpty() && QFile::exists(QStringLiteral("/usr/bin/promtool")) ? QStringLiteral("/usr/bin/promtool")
                                                                                 : found;
}

struct ToolRun {
    // Stays -1 when the tool never started or did not exit normally.
    int exitCode = -1;
    QString output; // stdout and stderr
};

ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    // Merged channels put stdout and stderr into one stream, so a failure message shows whichever
    // stream it was written to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A tool that fails to start gives the default ToolRun: exit code -1 and empty output.
    if (!p.waitForStarted(kWaitMs))
        return {};
    p.write(input);
    // Closing stdin ends the input, so a tool reading it, such as promtool check metrics, can
    // finish instead of waiting until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(kWaitMs);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Declares a local named tool, so it can appear only once per scope; the ASSERT returns from the
// test when promtool is missing.
#define REQUIRE_PROMTOOL()                                                                                             \
    const QString tool = promtool();                                                                                   \
    ASSERT_FALSE(tool.isEmpty()) << "promtool not found: install Debian's prometheus package "                         \
                                    "(bash tools/board.sh test installs it)"

// What a PromQL expression names: metrics, and label names with the values
// they are matched against.
struct Names {
    std::set<std::string> metrics;
    struct Matcher {
        // metric is empty for a selector with no name before its brace, such as {job="x"}.
        std::string metric, label, op, value;
    };
    std::vector<Matcher> matchers;
    std::set<std::string> groupingLabels; // by (…), on (…), group_left (…) …
};

Names namesIn(QString expr)
{
    Names n;
    // Group 1 is the optional metric name and group 2 is everything between the braces.
    static const QRegularExpression selector(QStringLiteral(R"(([A-Za-z_:][A-Za-z0-9_:]*)?\s*\{([^}]*)\})"));
    static const QRegularExpression matcher(
        QStringLiteral(R"(([A-Za-z_][A-Za-z0-9_]*)\s*(=~|!~|!=|=)\s*\"([^\"]*)\")"));
    for (auto it = selector.globalMatch(expr); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        for (auto mi = matcher.globalMatch(m.captured(2)); mi.hasNext();) {
            const QRegularExpressionMatch l = mi.next();
            // For andon_station_status{instance="$board", status="failure"} this records two
            // matchers in order: instance = $board, then status = failure.
            n.matchers.push_back({m.captured(1).toStdString(), l.captured(1).toStdString(), l.captured(2).toStdString(),
                                  l.captured(3).toStdString()});
        }
    }
    // Selectors, range brackets and quoted strings are blanked, so label names, durations such as
    // 15m or $__rate_interval and label values are not taken for metric names.
    expr.replace(QRegularExpression(QStringLiteral(R"(\{[^}]*\})")), QStringLiteral(" "));
    expr.replace(QRegularExpression(QStringLiteral(R"(\[[^\]]*\])")), QStringLiteral(" "));
    expr.replace(QRegularExpression(QStringLiteral(R"("[^"]*")")), QStringLiteral(" "));
    static const QRegularExpression grouping(
        QStringLiteral(R"(\b(by|without|on|ignoring|group_left|group_right)\s*\(([^)]*)\))"));
    // For "sum by (job, instance) (…)" this adds job and instance, and "group_left (call)" adds
    // call.
    for (auto it = grouping.globalMatch(expr); it.hasNext();) {
        for (const QString& label : it.next().captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
            n.groupingLabels.insert(label.trimmed().toStdString());
    }
    // The clauses are removed after their labels are read, so those labels are not counted as
    // metrics.
    expr.replace(grouping, QStringLiteral(" "));
    static const std::set<std::string> keywords = {"and",     "or", "unless",   "bool",       "offset",     "by",
                                                   "without", "on", "ignoring", "group_left", "group_right"};
    // The lookbehind skips a name glued to a word character, a dot or $, such as the e3 of 1e3.
    // Group 2 holds a following parenthesis, which marks a function or an aggregation such as
    // rate( or time().
    static const QRegularExpression identifier(QStringLiteral(R"((?<![\w.$])([A-Za-z_:][A-Za-z0-9_:]*)(\s*\()?)"));
    for (auto it = identifier.globalMatch(expr); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const std::string name = m.captured(1).toStdString();
        // In "rate(x_total[5m]) or vector(0)", rate and vector are followed by a parenthesis and
        // or is a keyword, so only x_total is recorded.
        if (m.captured(2).isEmpty() && !keywords.count(name)) // not a function or an aggregation
            n.metrics.insert(name);
    }
    return n;
}

// Labels Prometheus adds to every series it scrapes.
bool targetLabel(const std::string& label) { return label == "instance" || label == "job"; }

// Faults of one expression against the scrape; `also` are series that are
// not the board's (Prometheus's own `up`).
std::vector<std::string> check(const QString& expr, const MetricsPage& scrape, const std::set<std::string>& also = {})
{
    std::vector<std::string> faults;
    const Names n = namesIn(expr);
    if (n.metrics.empty())
        faults.push_back("names no metric");
    // instance and job count as present on every metric, because the scrape itself adds them.
    std::set<std::string> labelsThere = {"instance", "job"};
    for (const std::string& metric : n.metrics) {
        if (also.count(metric))
            continue;
        // A metric counts as exported only if the scrape declares its type.
        if (!scrape.types.count(metric))
            faults.push_back("no metric " + metric);
        // The label names of every sample of every named metric are pooled, so a grouping label
        // passes if any metric of the expression carries it.
        for (const MetricSample& s : scrape.samples)
            if (s.name == metric)
                for (const auto& [k, v] : s.labels)
                    labelsThere.insert(k);
    }
    for (const Names::Matcher& m : n.matchers) {
        // Matchers on instance or job, or on a metric listed in also, are not checked against the
        // scrape.
        if (targetLabel(m.label) || also.count(m.metric))
            continue;
        bool label = false, value = false;
        for (const MetricSample& s : scrape.samples) {
            if (s.name != m.metric)
                continue;
            const auto it = s.labels.find(m.label);
            label = label || it != s.labels.end();
            value = value || (it != s.labels.end() && it->second == m.value);
        }
        // Any operator needs the label to exist on some sample of the metric. Only an exact = with
        // a literal value also needs that value; a value holding $, a Grafana variable, is left
        // unchecked.
        if (!label)
            faults.push_back(m.metric + " has no label " + m.label);
        else if (m.op == "=" && m.value.find('$') == std::string::npos && !value)
            faults.push_back(m.metric + " has no " + m.label + "=\"" + m.value + "\"");
    }
    // Grouping labels are checked against the pooled label set, not per metric.
    for (const std::string& label : n.groupingLabels)
        if (!labelsThere.count(label))
            faults.push_back("no metric of the expression has the label " + label);
    return faults;
}

TEST(PrometheusRules, PassPromtoolsCheckAndTheirAlertTests)
{
    REQUIRE_PROMTOOL();
    // check rules validates the file on its own; test rules then runs the alert tests that go with
    // it.
    const ToolRun checked = runTool(tool, {QStringLiteral("check"), QStringLiteral("rules"), kRules});
    EXPECT_EQ(checked.exitCode, 0) << checked.output.toStdString();
    // The alert tests name the rules file beside themselves.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(kRules, dir.filePath(QStringLiteral("andon-rules.yml"))));
    ASSERT_TRUE(QFile::copy(kRuleTests, dir.filePath(QStringLiteral("andon-rules-test.yml"))));
    // The copy is run, so the rules file it names resolves inside the temporary folder.
    const ToolRun tested = runTool(
        tool, {QStringLiteral("test"), QStringLiteral("rules"), dir.filePath(QStringLiteral("andon-rules-test.yml"))});
    EXPECT_EQ(tested.exitCode, 0) << tested.output.toStdString();
}

// Cases cover a target label matcher, by, on with group_left, time() with a $ variable, and a
// range holding $__rate_interval followed by vector(0).
TEST(PromqlNames, ReadFromExpressions)
{
    const struct {
        const char* expr;
        std::set<std::string> metrics;
        std::set<std::string> grouping;
    } cases[] = {
        {"up{job=\"andon\"} == 0", {"up"}, {}},
        // clang-format off
        {"sum by (job, instance) (delta(andon_mqtt_backlog_events[15m])) > 0", {"andon_mqtt_backlog_events"}, {"job", "instance"}},
        {"a_age * on (station) group_left (call) (b{call!=\"none\"} == 1) > 5 * 60", {"a_age", "b"}, {"station", "call"}},
        {"time() - andon_mqtt_last_ack_timestamp_seconds{instance=\"$board\"}", {"andon_mqtt_last_ack_timestamp_seconds"}, {}},
        // clang-format on
        {"rate(x_total[$__rate_interval]) or vector(0)", {"x_total"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        const Names n = namesIn(QString::fromUtf8(c.expr));
        EXPECT_EQ(n.metrics, c.metrics);
        EXPECT_EQ(n.groupingLabels, c.grouping);
    }
    const Names n = namesIn(QStringLiteral("andon_station_status{instance=\"$board\", status=\"failure\"}"));
    // Matchers keep their order in the text, so the second one is status.
    ASSERT_EQ(n.matchers.size(), 2u);
    EXPECT_EQ(n.matchers[1].metric, "andon_station_status");
    EXPECT_EQ(n.matchers[1].label, "status");
    EXPECT_EQ(n.matchers[1].value, "failure");
}

class ShippedQueries : public BoardInFolder {
protected:
    ShippedQueries() : BoardInFolder(ANDON_BOARD_EXE) {}
};

// The board program with its twelve sample stations, its web wall and a real
// broker it has delivered to: every family the queries may name is there.
TEST_F(ShippedQueries, NameWhatARunningBoardExportsAndItsScrapeIsSound)
{
    REQUIRE_PROMTOOL();
    // A missing broker skips the test, whereas a missing promtool fails it.
    if (andon::test::TestBroker::program().isEmpty())
        GTEST_SKIP() << "mosquitto is not installed (tools/board.sh test installs it)";
    andon::test::TestBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    const quint16 port = freePort();
    // The web wall listens on loopback at the free port, and MQTT points at the test broker's
    // port.
    ASSERT_TRUE(writeSampleFolder(
        dir.path(),
        QStringLiteral(
            "[http]\nlisten=127.0.0.1:%1\n[mqtt]\nhost=127.0.0.1\nport=%2\nprefix=hala/b\nclient_id=tablica-b\n")
            .arg(port)
            .arg(broker.port())
            .toUtf8()));
    board.start(program(), {});
    ASSERT_TRUE(board.waitForStarted(kWaitMs));

    QByteArray text;
    MetricsPage scrape;
    // Each try resets scrape so that no samples are left over from an earlier page. The page
    // counts as ready only when it parses without errors, andon_mqtt_connected is 1, and the ack
    // timestamp and station status families are declared.
    const bool ready = eventually([&] {
        text = fetch(port, "/metrics").body;
        scrape = MetricsPage{};
        return PrometheusReader().read(text, scrape).empty() && scrape.value("andon_mqtt_connected") == 1 &&
               scrape.types.count("andon_mqtt_last_ack_timestamp_seconds") &&
               scrape.types.count("andon_station_status");
    });
    ASSERT_TRUE(ready) << text.toStdString() << board.readAllStandardError().toStdString();

    // The raw page is sent to promtool on stdin.
    const ToolRun lint = runTool(tool, {QStringLiteral("check"), QStringLiteral("metrics")}, text);
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();

    QFile rulesFile(kRules);
    ASSERT_TRUE(rulesFile.open(QIODevice::ReadOnly));
    int rules = 0;
    // Rules are read line by line, not as YAML, so each expression must stand whole on its own
    // expr: line. mid(5) drops "expr:" and leaves the rest, leading space included.
    for (const QByteArray& line : rulesFile.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("expr:"))
            continue;
        ++rules;
        const QString expr = QString::fromUtf8(trimmed.mid(5));
        // up is Prometheus's own series, so rules may name it without the board exporting it.
        for (const std::string& fault : check(expr, scrape, {"up"}))
            ADD_FAILURE() << "rule " << expr.toStdString() << ": " << fault;
    }
    // Requiring at least one expression stops a rules file that yields none from passing
    // unchecked.
    EXPECT_GT(rules, 0);

    QFile dashboardFile(kDashboard);
    ASSERT_TRUE(dashboardFile.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject dashboard = QJsonDocument::fromJson(dashboardFile.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    int queries = 0;
    // Only the targets of the top-level panels array are visited.
    for (const QJsonValue& panel : dashboard.value(QStringLiteral("panels")).toArray()) {
        const QString title = panel.toObject().value(QStringLiteral("title")).toString();
        for (const QJsonValue& target : panel.toObject().value(QStringLiteral("targets")).toArray()) {
            ++queries;
            const QString expr = target.toObject().value(QStringLiteral("expr")).toString();
            // No also set is passed here, so a dashboard query naming up fails.
            for (const std::string& fault : check(expr, scrape))
                ADD_FAILURE() << "panel \"" << title.toStdString() << "\": " << expr.toStdString() << ": " << fault;
        }
    }
    EXPECT_GT(queries, 0);
    // The board picker: label_values(METRIC, LABEL).
    static const QRegularExpression labelValues(QStringLiteral(R"(^label_values\(\s*(\w+)\s*,\s*(\w+)\s*\)$)"));
    for (const QJsonValue& variable :
         dashboard.value(QStringLiteral("templating")).toObject().value(QStringLiteral("list")).toArray()) {
        // Only variables whose query is an object are checked; string queries are skipped.
        const QJsonValue query = variable.toObject().value(QStringLiteral("query"));
        if (!query.isObject())
            continue;
        const QRegularExpressionMatch m = labelValues.match(query.toObject().value(QStringLiteral("query")).toString());
        // Such a query must be exactly label_values(METRIC, LABEL), and METRIC must be declared in
        // the scrape; LABEL is not checked.
        ASSERT_TRUE(m.hasMatch()) << query.toObject().value(QStringLiteral("query")).toString().toStdString();
        EXPECT_TRUE(scrape.types.count(m.captured(1).toStdString())) << m.captured(1).toStdString();
    }

    // The board is stopped and must exit within the wait.
    board.terminate();
    EXPECT_TRUE(board.waitForFinished(kWaitMs));
}

} // namespace
