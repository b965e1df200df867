#pragma once
// The plant as andon-plant sees it through the broker: every board under the
// root, learnt from its retained PREFIX/status, and the newest state of each
// of its stations from its retained PREFIX/station/N/state (the board's own
// JSON, kept as it came). Plain values and no threads: PlantFeed applies the
// subscriber's messages under its lock.
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace andon {

// The plant's own topics below the root (its broker probe); no board's.
inline const QString kPlantOwnLevel = QStringLiteral("_plant");

// What a topic below the root is, and whose.
struct PlantTopic {
    enum class Kind { Status, State, Event, Board, Link, Other };
    Kind kind = Kind::Other;
    QString board;   // the board's prefix, the root included
    int station = 0; // State and Event: 1..99
};
PlantTopic parsePlantTopic(const QString& root, const QByteArray& topic);

// A time as the board writes it, "2026-12-13T06:00:00.250+01:00", as Unix
// seconds; none when it is not such a time.
std::optional<double> unixSecondsOf(const QString& isoTime);
// Unix seconds as ISO 8601 in the project clock's UTC offset.
QString isoTimeOf(double unixSeconds);
// The project clock as Unix seconds.
double plantNow();

struct StationView {
    QJsonObject state;       // as the board published it
    double stateTime = 0;    // its "time" in Unix seconds; 0 when it has none
    double received = 0;     // when it came
    double callSeen = 0;     // when a call was first seen open here, for a state without its figures
    // When this state was true: its own time, else its arrival.
    double takenAt() const { return stateTime > 0 ? stateTime : received; }
};

struct BoardView {
    QString prefix;
    QString name;
    bool statusKnown = false; // a PREFIX/status came
    bool online = false;
    double since = 0; // online or offline since (Unix seconds); 0 unknown
    QString version;  // from PREFIX/board
    int64_t events = 0;
    std::map<int, StationView> stations;
    // The newest of its stations' states; 0 for none.
    double newestState() const;
};

struct OpenCall {
    QString board;
    QString boardName;
    bool online = false;
    int station = 0;
    QString name;
    QString shortName;
    QString call;   // help, technical_help
    double seconds; // open for, now
};

class PlantModel {
public:
    explicit PlantModel(QString root, QMap<QString, QString> names = {});

    // One message; the prefix of the board whose view changed, or none.
    std::optional<QString> apply(const QByteArray& topic, const QByteArray& payload, double now);

    const QString& root() const { return root_; }
    const std::map<QString, BoardView>& boards() const { return boards_; }
    const BoardView* board(const QString& prefix) const;
    int64_t messages() const { return messages_; }
    int64_t rejected() const { return rejected_; } // payloads not understood
    double lastMessage() const { return lastMessage_; }

    // How long the open call of a station has waited at `now`; none without one.
    static std::optional<double> callOpenSeconds(const StationView& s, double now);
    // Every open call, the longest first.
    std::vector<OpenCall> openCalls(double now) const;

    // The JSON of /api/plant and of the page's updates: a station is its
    // state as the board published it with "board", "online" and
    // "call_open_s" (now) added.
    QJsonObject boardJson(const BoardView& b, double now) const;
    QJsonObject plantJson(double now, bool brokerConnected) const;

private:
    BoardView& boardAt(const QString& prefix);

    QString root_;
    QMap<QString, QString> names_;
    std::map<QString, BoardView> boards_;
    int64_t messages_ = 0;
    int64_t rejected_ = 0;
    double lastMessage_ = 0;
};

} // namespace andon
