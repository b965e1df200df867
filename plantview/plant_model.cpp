/*
 * Keeps the plant's picture from MQTT messages below one root. parsePlantTopic() sorts each topic
 * into a kind with its board prefix and station. apply() updates the board and station views and
 * returns the prefix only when something the page shows changed. The JSON methods then render
 * those views for the API and the page. Times are Unix seconds, and plantNow() converts the
 * project clock's day count into them; an open call's age prefers the board's own figure and falls
 * back to when this model first saw the call.
 */
#include "plantview/plant_model.h"

#include "support/clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace andon {

namespace {
constexpr double kUnixEpochDay = 25569.0; // 1970-01-01 in the stored days since 1899-12-30

// Rounds to tenths for JSON: 12.34 becomes 12.3.
QJsonValue seconds(double s) { return std::round(s * 10.0) / 10.0; }

bool stationNumber(const QByteArray& text, int& n)
{
    bool ok = false;
    n = text.toInt(&ok);
    // The text must be the number's own form, so 07 or +7 are refused, and only 1 to 99 pass.
    return ok && n >= 1 && n <= 99 && text == QByteArray::number(n);
}
} // namespace

// Example with root plant: plant/hall1/press/station/3/state gives State, station 3 and board
// plant/hall1/press; plant/hall1/press/status gives Status for the same board.
PlantTopic parsePlantTopic(const QString& root, const QByteArray& topic)
{
    PlantTopic t;
    const QByteArray r = root.toUtf8() + '/';
    if (!topic.startsWith(r))
        return t;
    QList<QByteArray> levels = topic.split('/');
    const qsizetype rootLevels = r.count('/');
    // plant/status alone has no board level; a topic whose first level below the root is
    // kPlantOwnLevel is left out as well.
    if (levels.size() <= rootLevels + 1 || levels[rootLevels] == kPlantOwnLevel.toUtf8())
        return t; // a board's prefix has at least one level below the root
    const auto prefixOf = [&](qsizetype tail) { return QString::fromUtf8(levels.mid(0, levels.size() - tail).join('/')); };
    const QByteArray& last = levels.back();
    if (last == "status" || last == "board" || last == "link") {
        t.kind = last == "status" ? PlantTopic::Kind::Status
                 : last == "board" ? PlantTopic::Kind::Board
                                   : PlantTopic::Kind::Link;
        t.board = prefixOf(1);
        return t;
    }
    // The root levels, at least one board level, station, the number and the leaf make rootLevels
    // + 4.
    if ((last == "state" || last == "event") && levels.size() >= rootLevels + 4 &&
        levels[levels.size() - 3] == "station" && stationNumber(levels[levels.size() - 2], t.station)) {
        t.kind = last == "state" ? PlantTopic::Kind::State : PlantTopic::Kind::Event;
        t.board = prefixOf(3);
        return t;
    }
    // stationNumber() may have stored a parsed number before failing its check; clearing it keeps
    // Other topics at station 0.
    t.station = 0;
    return t;
}

std::optional<double> unixSecondsOf(const QString& isoTime)
{
    if (isoTime.isEmpty())
        return std::nullopt;
    // Empty or unparsable text gives nullopt, and apply() then stores 0.
    const QDateTime t = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0;
}

// The day count is treated as local time: 25570.5 with a UTC offset of 3600 gives 1.5 × 86400 −
// 3600 = 126000 Unix seconds.
double plantNow() { return (currentTime() - kUnixEpochDay) * 86400.0 - utcOffsetSeconds(); }

QString isoTimeOf(double unixSeconds)
{
    const auto ms = static_cast<qint64>(std::llround(unixSeconds * 1000.0));
    // The time is printed with the offset from utcOffsetSeconds().
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffsetSeconds()).toString(Qt::ISODateWithMs);
}

double BoardView::newestState() const
{
    double t = 0;
    // The result is 0 when the board has no stations.
    for (const auto& [n, s] : stations)
        t = std::max(t, s.takenAt());
    return t;
}

PlantModel::PlantModel(QString root, QMap<QString, QString> names) : root_(std::move(root)), names_(std::move(names)) {}

const BoardView* PlantModel::board(const QString& prefix) const
{
    const auto it = boards_.find(prefix);
    return it == boards_.end() ? nullptr : &it->second;
}

BoardView& PlantModel::boardAt(const QString& prefix)
{
    auto [it, added] = boards_.try_emplace(prefix);
    if (added) {
        it->second.prefix = prefix;
        // A board listed in names_ takes that name; any other takes its last prefix level, so
        // plant/hall1/press becomes press.
        it->second.name = names_.value(prefix, prefix.mid(prefix.lastIndexOf(QLatin1Char('/')) + 1));
    }
    return it->second;
}

std::optional<QString> PlantModel::apply(const QByteArray& topic, const QByteArray& payload, double now)
{
    const PlantTopic t = parsePlantTopic(root_, topic);
    if (t.kind == PlantTopic::Kind::Other)
        return std::nullopt;
    // Every recognised topic counts as a message and moves lastMessage_, even one rejected below.
    ++messages_;
    lastMessage_ = now;
    switch (t.kind) {
    case PlantTopic::Kind::Status: {
        const bool online = payload == "online";
        // Only the exact payloads online and offline are understood.
        if (!online && payload != "offline") {
            ++rejected_;
            return std::nullopt;
        }
        BoardView& b = boardAt(t.board);
        // A status equal to the known one reports nothing.
        if (b.statusKnown && b.online == online)
            return std::nullopt;
        // A board found offline when the plant starts has been so since
        // its last state at the latest.
        const bool firstSeen = !b.statusKnown;
        b.statusKnown = true;
        b.online = online;
        // Example: a board first seen offline with its newest state at 1000 gets since 1000; any
        // later change, or a first online, gets now.
        b.since = firstSeen && !online && b.newestState() > 0 ? b.newestState() : now;
        return t.board;
    }
    case PlantTopic::Kind::State: {
        if (payload.isEmpty()) { // the station was switched off: its retained state is gone
            const auto it = boards_.find(t.board);
            // Clearing a station that is not known is not a change.
            if (it == boards_.end() || it->second.stations.erase(t.station) == 0)
                return std::nullopt;
            return t.board;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(payload);
        const QJsonObject o = doc.object();
        // A missing station field reads as 0 and never matches, since topic stations run from 1 to
        // 99; status must be a string.
        if (!doc.isObject() || o.value(QStringLiteral("station")).toInt() != t.station ||
            !o.value(QStringLiteral("status")).isString()) {
            ++rejected_;
            return std::nullopt;
        }
        BoardView& b = boardAt(t.board);
        StationView& s = b.stations[t.station];
        // A missing andon field counts as none; callSeen is set only when a call opens, so a call
        // that stays open keeps its first sighting.
        const bool callBefore = s.state.value(QStringLiteral("andon")).toString(QStringLiteral("none")) != u"none";
        const bool callNow = o.value(QStringLiteral("andon")).toString(QStringLiteral("none")) != u"none";
        s.state = o;
        // A missing or unparsable time leaves stateTime at 0.
        s.stateTime = unixSecondsOf(o.value(QStringLiteral("time")).toString()).value_or(0.0);
        s.received = now;
        if (callNow && !callBefore)
            s.callSeen = now;
        return t.board;
    }
    case PlantTopic::Kind::Event:
        // Counting may create the board view, but no change is reported for it here.
        ++boardAt(t.board).events;
        return std::nullopt; // the states that follow an event carry what the page shows
    case PlantTopic::Kind::Board: {
        const QJsonObject o = QJsonDocument::fromJson(payload).object();
        BoardView& b = boardAt(t.board);
        const QString version = o.value(QStringLiteral("version")).toString();
        // An empty or invalid payload gives an empty version; only a version different from the
        // stored one reports a change.
        if (version == b.version)
            return std::nullopt;
        b.version = version;
        return t.board;
    }
    // Link topics are counted above but change nothing here.
    case PlantTopic::Kind::Link:
    case PlantTopic::Kind::Other: break;
    }
    return std::nullopt;
}

std::optional<double> PlantModel::callOpenSeconds(const StationView& s, double now)
{
    // Example with the board's figure: open_s 40, state taken at 100 and now 130 give 70; without
    // the figure, a call first seen at 110 gives 20.
    const QString call = s.state.value(QStringLiteral("andon")).toString();
    if (call.isEmpty() || call == u"none")
        return std::nullopt;
    const QJsonValue open =
        s.state.value(QStringLiteral("calls")).toObject().value(call).toObject().value(QStringLiteral("open_s"));
    // The board's figure when it took the state, and the time since; without
    // figures, since the call was first seen here.
    if (open.isDouble())
        return open.toDouble() + std::max(0.0, now - s.takenAt());
    return std::max(0.0, now - (s.callSeen > 0 ? s.callSeen : s.received));
}

std::vector<OpenCall> PlantModel::openCalls(double now) const
{
    std::vector<OpenCall> calls;
    for (const auto& [prefix, b] : boards_) {
        for (const auto& [n, s] : b.stations) {
            const std::optional<double> open = callOpenSeconds(s, now);
            if (!open)
                continue;
            calls.push_back(OpenCall{prefix, b.name, b.online, n, s.state.value(QStringLiteral("name")).toString(),
                                     s.state.value(QStringLiteral("short")).toString(),
                                     s.state.value(QStringLiteral("andon")).toString(), *open});
        }
    }
    // Longest wait first; equal waits keep the order in which the boards and stations were
    // visited.
    std::stable_sort(calls.begin(), calls.end(), [](const OpenCall& a, const OpenCall& b) { return a.seconds > b.seconds; });
    return calls;
}

// Each station's state goes out as received, with board, online and call_open_s added; missing
// times become JSON null, not 0.
QJsonObject PlantModel::boardJson(const BoardView& b, double now) const
{
    QJsonArray stations;
    for (const auto& [n, s] : b.stations) {
        QJsonObject o = s.state;
        o.insert(QStringLiteral("board"), b.prefix);
        o.insert(QStringLiteral("online"), b.online);
        const std::optional<double> open = callOpenSeconds(s, now);
        o.insert(QStringLiteral("call_open_s"), open ? seconds(*open) : QJsonValue());
        stations.append(o);
    }
    const double newest = b.newestState();
    return QJsonObject{
        {QStringLiteral("board"), b.prefix},
        {QStringLiteral("name"), b.name},
        {QStringLiteral("online"), b.online},
        {QStringLiteral("status_known"), b.statusKnown},
        {QStringLiteral("since"), b.since > 0 ? QJsonValue(isoTimeOf(b.since)) : QJsonValue()},
        {QStringLiteral("since_s"), b.since > 0 ? seconds(std::max(0.0, now - b.since)) : QJsonValue()},
        {QStringLiteral("version"), b.version.isEmpty() ? QJsonValue() : QJsonValue(b.version)},
        {QStringLiteral("state_age_s"), newest > 0 ? seconds(std::max(0.0, now - newest)) : QJsonValue()},
        {QStringLiteral("stations"), stations},
    };
}

QJsonObject PlantModel::plantJson(double now, bool brokerConnected) const
{
    QJsonArray boards;
    for (const auto& [prefix, b] : boards_)
        boards.append(boardJson(b, now));
    // calls lists the open calls of all boards in the order openCalls() sorted them.
    QJsonArray calls;
    for (const OpenCall& c : openCalls(now))
        calls.append(QJsonObject{{QStringLiteral("board"), c.board},
                                 {QStringLiteral("board_name"), c.boardName},
                                 {QStringLiteral("online"), c.online},
                                 {QStringLiteral("station"), c.station},
                                 {QStringLiteral("name"), c.name},
                                 {QStringLiteral("short"), c.shortName},
                                 {QStringLiteral("call"), c.call},
                                 {QStringLiteral("open_s"), seconds(c.seconds)}});
    return QJsonObject{{QStringLiteral("root"), root_},
                       {QStringLiteral("time"), isoTimeOf(now)},
                       {QStringLiteral("broker_connected"), brokerConnected},
                       {QStringLiteral("boards"), boards},
                       {QStringLiteral("calls"), calls}};
}

} // namespace andon
