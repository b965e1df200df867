// The plant view's reading of the broker, without one: topics, the model
// built from the board's real payloads, and andon-plant.ini.
#include "common/board_folder.h"
#include "plantview/plant_payloads.h"

#include "plantview/plant_model.h"
#include "plantview/plant_view_settings.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
using namespace andon;
using namespace planttest;

// Each row gives a topic with root andon and the kind, board prefix and station expected from
// parsePlantTopic; for Other only the kind is checked.
TEST(PlantTopics, NameTheBoardAndWhatTheMessageIs)
{
    using K = PlantTopic::Kind;
    struct Case {
        const char* topic;
        K kind;
        const char* board;
        int station;
    };
    // clang-format off
    const Case cases[] = {
        {"andon/hala1/l3/status",            K::Status, "andon/hala1/l3", 0},
        {"andon/b/status",                   K::Status, "andon/b",        0},
        {"andon/b/board",                    K::Board,  "andon/b",        0},
        {"andon/b/link",                     K::Link,   "andon/b",        0},
        {"andon/hala1/l3/station/12/state",  K::State,  "andon/hala1/l3", 12},
        {"andon/b/station/1/event",          K::Event,  "andon/b",        1},
        {"andon/b/station/0/state",          K::Other,  "",               0}, // no station 0
        {"andon/b/station/100/state",        K::Other,  "",               0},
        {"andon/b/station/07/state",         K::Other,  "",               0}, // one spelling per station
        {"andon/station/1/state",            K::Other,  "",               0}, // no board level below the root
        {"andon/status",                     K::Other,  "",               0},
        {"andonx/b/status",                  K::Other,  "",               0}, // not below the root
        {"other/b/status",                   K::Other,  "",               0},
        {"andon/_plant/andon-plant-1/probe", K::Other,  "",               0}, // the plant's own
        {"andon/b/station/1/something",      K::Other,  "",               0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const PlantTopic t = parsePlantTopic(QStringLiteral("andon"), QByteArray(c.topic));
        EXPECT_EQ(t.kind, c.kind) << c.topic;
        // Board and station are compared only for recognised kinds.
        if (c.kind != K::Other) {
            EXPECT_EQ(t.board, QString::fromLatin1(c.board)) << c.topic;
            EXPECT_EQ(t.station, c.station) << c.topic;
        }
    }
    // A root of several levels.
    const PlantTopic deep = parsePlantTopic(QStringLiteral("firma/zaklad"), "firma/zaklad/h1/l2/station/3/state");
    EXPECT_EQ(deep.kind, K::State);
    EXPECT_EQ(deep.board, QStringLiteral("firma/zaklad/h1/l2"));
    EXPECT_EQ(parsePlantTopic(QStringLiteral("firma/zaklad"), "firma/zaklad/status").kind, K::Other);
}

// The string's offset is applied: 01:00:01.5 at +01:00 is 00:00:01.5 UTC, that is 1.5 s after the
// epoch, and 06:00 at -02:30 is 08:30 UTC.
TEST(PlantTimes, BoardTimesAreReadWithTheirOffset)
{
    EXPECT_DOUBLE_EQ(*unixSecondsOf(QStringLiteral("1970-01-01T01:00:01.500+01:00")), 1.5);
    EXPECT_DOUBLE_EQ(*unixSecondsOf(QStringLiteral("2026-12-13T06:00:00.000-02:30")),
                     *unixSecondsOf(QStringLiteral("2026-12-13T08:30:00.000Z")));
    // Empty and unparseable strings give an empty optional.
    EXPECT_FALSE(unixSecondsOf(QString()));
    EXPECT_FALSE(unixSecondsOf(QStringLiteral("wczoraj")));
    // The plant's own clock, as Unix seconds, whatever the zone.
    ClockOverride clock(encodeDateTime(2026, 12, 13, 9, 0, 0));
    clock.setUtcOffsetSeconds(3600);
    EXPECT_DOUBLE_EQ(plantNow(), *unixSecondsOf(QStringLiteral("2026-12-13T08:00:00.000Z")));
    EXPECT_EQ(isoTimeOf(plantNow()), QStringLiteral("2026-12-13T09:00:00.000+01:00"));
}

// A model rooted at andon, with the clock and the sample board both at 10:00 on the same day.
class PlantModelTest : public ::testing::Test {
protected:
    static constexpr const char* kBoard = "andon/hala1/l1";
    const QString board = QString::fromLatin1(kBoard);

    // Declared first, so the clock override exists before sample and model are built, because
    // members are initialised in declaration order.
    ClockOverride clock{encodeDateTime(2026, 12, 13, 10, 0, 0)};
    SampleBoard sample{encodeDateTime(2026, 12, 13, 10, 0, 0)};
    PlantModel model{QStringLiteral("andon")};

    // Joins the board prefix and the rest into a full topic and applies it at plantNow(); as the
    // tests use it, it gives the board when what the board shows changed, and is empty when
    // nothing changed or the message was rejected.
    std::optional<QString> send(const QString& b, const QByteArray& rest, const QByteArray& payload)
    {
        return model.apply((b + QLatin1Char('/')).toUtf8() + rest, payload, plantNow());
    }
    // Sends only the sample's active stations, each on its own state topic.
    void publishAll(const QString& b)
    {
        for (const auto& [s, payload] : sample.payloads())
            send(b, "station/" + QByteArray::number(s) + "/state", payload);
    }
};

TEST_F(PlantModelTest, KeepsEveryStationAsTheBoardPublishedIt)
{
    // The first status message creates the board and returns its prefix.
    ASSERT_EQ(send(board, "status", "online"), board);
    publishAll(board);
    const BoardView* b = model.board(board);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->online);
    // With no configured name, the name is the prefix's last level: l1 of andon/hala1/l1.
    EXPECT_EQ(b->name, QStringLiteral("l1"));
    const auto payloads = sample.payloads();
    ASSERT_EQ(b->stations.size(), payloads.size());
    for (const auto& [s, payload] : payloads)
        EXPECT_EQ(b->stations.at(s).state, QJsonDocument::fromJson(payload).object()) << "station " << s;
    EXPECT_EQ(model.rejected(), 0);

    // The API's station objects are the board's, plus board, online and the call's time now.
    const QJsonObject json = model.boardJson(*b, plantNow());
    const QJsonArray stations = json.value(QStringLiteral("stations")).toArray();
    ASSERT_EQ(stations.size(), static_cast<qsizetype>(payloads.size()));
    for (const QJsonValue& v : stations) {
        QJsonObject o = v.toObject();
        EXPECT_EQ(o.take(QStringLiteral("board")).toString(), board);
        EXPECT_TRUE(o.take(QStringLiteral("online")).toBool());
        o.remove(QStringLiteral("call_open_s"));
        const int s = o.value(QStringLiteral("station")).toInt();
        EXPECT_EQ(o, QJsonDocument::fromJson(payloads.at(s)).object()) << "station " << s;
    }
}

TEST_F(PlantModelTest, OpenCallsAcrossBoardsLongestFirstAndCountingOn)
{
    // Two boards; on the second, station 2's call has waited longer.
    sample.state->live.stations[2].andon = AndonCall::Help;
    send(board, "status", "online");
    send(QStringLiteral("andon/hala2/l7"), "status", "online");
    // Sets the sample station's call, builds its state and adds a calls object keyed by the call's
    // name, whose open_s is how long the call had been open when published.
    auto withCall = [&](int s, AndonCall call, double openSeconds) {
        sample.state->live.stations[static_cast<size_t>(s)].andon = call;
        QJsonObject o = stationState(*sample.state, s);
        QJsonObject calls;
        calls.insert(QLatin1String(andonName(call)), QJsonObject{{QStringLiteral("open_s"), openSeconds}});
        o.insert(QStringLiteral("calls"), calls);
        return compactJson(o);
    };
    send(board, "station/1/state", withCall(1, AndonCall::Help, 30));
    send(board, "station/3/state", withCall(3, AndonCall::TechnicalHelp, 200));
    send(QStringLiteral("andon/hala2/l7"), "station/2/state", withCall(2, AndonCall::Help, 90));
    // Station 4 carries a None entry with open_s 0; only three calls are expected, so it is not
    // listed as open.
    send(board, "station/4/state", withCall(4, AndonCall::None, 0));

    // Ten seconds later each wait has grown by 10 (200→210, 90→100, 30→40), and the list is
    // ordered longest first across both boards.
    clock.advanceSeconds(10);
    const std::vector<OpenCall> calls = model.openCalls(plantNow());
    ASSERT_EQ(calls.size(), 3u);
    const std::pair<const char*, int> order[] = {{kBoard, 3}, {"andon/hala2/l7", 2}, {kBoard, 1}};
    const double waited[] = {210, 100, 40};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].board, QString::fromLatin1(order[i].first)) << i;
        EXPECT_EQ(calls[i].station, order[i].second) << i;
        EXPECT_NEAR(calls[i].seconds, waited[i], 0.01) << i;
    }
    EXPECT_EQ(calls[0].call, QStringLiteral("technical_help"));
    EXPECT_FALSE(calls[0].shortName.isEmpty());

    // The call answered: off the list.
    send(board, "station/3/state", withCall(3, AndonCall::None, 0));
    EXPECT_EQ(model.openCalls(plantNow()).size(), 2u);
}

TEST_F(PlantModelTest, AKilledBoardIsOfflineWithItsLastStateAndItsAge)
{
    send(board, "status", "online");
    publishAll(board);
    // newestState is the time of the latest station state the board received and must be positive.
    const double stateTime = model.board(board)->newestState();
    ASSERT_GT(stateTime, 0);
    clock.advanceSeconds(60);
    // Offline arrives 60 s after the states and is read 60 s later, so since_s is 60, and
    // state_age_s counts from the newest state.
    ASSERT_EQ(send(board, "status", "offline"), board);
    clock.advanceSeconds(60);
    const BoardView& b = *model.board(board);
    EXPECT_FALSE(b.online);
    EXPECT_EQ(b.stations.size(), sample.payloads().size()); // the retained states stay
    const QJsonObject json = model.boardJson(b, plantNow());
    EXPECT_FALSE(json.value(QStringLiteral("online")).toBool());
    EXPECT_NEAR(json.value(QStringLiteral("since_s")).toDouble(), 60, 0.1);
    EXPECT_NEAR(json.value(QStringLiteral("state_age_s")).toDouble(), plantNow() - stateTime, 0.1);
    // The same word again changes nothing; back online it is.
    EXPECT_FALSE(send(board, "status", "offline"));
    EXPECT_EQ(send(board, "status", "online"), board);
    EXPECT_TRUE(model.board(board)->online);
}

// Before any status message, statusKnown is false; the offline that comes 30 s later then dates
// since back to the newest state, not to its own arrival.
TEST_F(PlantModelTest, ABoardFoundOfflineAtTheStartHasBeenSoSinceItsLastState)
{
    // Retained messages come in any order: the states first, then the will.
    publishAll(board);
    const double stateTime = model.board(board)->newestState();
    EXPECT_FALSE(model.board(board)->statusKnown);
    clock.advanceSeconds(30);
    send(board, "status", "offline");
    EXPECT_DOUBLE_EQ(model.board(board)->since, stateTime);
}

TEST_F(PlantModelTest, WhatIsNotUnderstoodIsCountedAndChangesNothing)
{
    send(board, "status", "online");
    send(board, "station/1/state", sample.payload(1));
    const QJsonObject before = model.boardJson(*model.board(board), plantNow());
    struct Case {
        const char* rest;
        QByteArray payload;
    };
    const Case cases[] = {
        {"status", "maybe"},
        {"station/1/state", "{not json"},
        {"station/1/state", "[1,2]"},
        {"station/2/state", sample.payload(1)},  // another station's state
        {"station/1/state", R"({"station":1})"}, // no status
    };
    // Every malformed message returns empty, adds one to rejected(), and leaves the board's JSON
    // exactly as it was.
    for (const Case& c : cases)
        EXPECT_FALSE(send(board, c.rest, c.payload)) << c.rest << " " << c.payload.toStdString();
    EXPECT_EQ(model.rejected(), static_cast<int64_t>(std::size(cases)));
    EXPECT_EQ(model.boardJson(*model.board(board), plantNow()), before);
    // Events are counted; a link or a board message names no station.
    EXPECT_FALSE(send(board, "station/1/event", R"({"kind":"status"})"));
    EXPECT_EQ(model.board(board)->events, 1);
    EXPECT_EQ(send(board, "board", R"({"version":"2.0.0"})"), board);
    EXPECT_EQ(model.board(board)->version, QStringLiteral("2.0.0"));
}

TEST_F(PlantModelTest, AStationSwitchedOffLeavesTheBoard)
{
    send(board, "status", "online");
    send(board, "station/1/state", sample.payload(1));
    send(board, "station/2/state", sample.payload(2));
    // An empty payload on a state topic removes that station; a second empty payload finds nothing
    // to remove and returns empty.
    EXPECT_EQ(send(board, "station/2/state", QByteArray()), board); // the publisher clears its retained state
    EXPECT_EQ(model.board(board)->stations.size(), 1u);
    EXPECT_FALSE(send(board, "station/2/state", QByteArray()));
}

// Writes the given text to andon-plant.ini in a BoardFolder and loads it with
// loadPlantViewSettings.
class PlantViewIni : public BoardFolder {
protected:
    PlantViewSettings load(const char* text)
    {
        write("andon-plant.ini", text);
        return loadPlantViewSettings(path("andon-plant.ini"));
    }
};

TEST_F(PlantViewIni, ReadsTheBoardsKeysWithARootAndItsOwnPort)
{
    const PlantViewSettings s =
        load("[mqtt]\nhost=broker.plant\nport=8883\nusername=plant\n[boards]\nandon/hala1/l1=Linia 1 – prasy\n");
    ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    EXPECT_EQ(s.mqtt.host, QStringLiteral("broker.plant"));
    EXPECT_EQ(s.mqtt.port, 8883);
    EXPECT_EQ(s.mqtt.username, QStringLiteral("plant"));
    EXPECT_EQ(s.root, QStringLiteral("andon"));
    EXPECT_EQ(s.http.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.http.port, kPlantViewDefaultPort);
    EXPECT_EQ(s.names.value(QStringLiteral("andon/hala1/l1")), QStringLiteral("Linia 1 – prasy"));
    PlantModel m(s.root, s.names);
    m.apply("andon/hala1/l1/status", "online", 1);
    EXPECT_EQ(m.board(QStringLiteral("andon/hala1/l1"))->name, QStringLiteral("Linia 1 – prasy"));

    // listen is split into an address and a port, and the root may have several levels.
    const PlantViewSettings other =
        load("[mqtt]\nhost=b\nroot=firma/zaklad\n[http]\nlisten=0.0.0.0:9000\nmax_per_address=4\n");
    ASSERT_TRUE(other.error.isEmpty()) << other.error.toStdString();
    EXPECT_EQ(other.root, QStringLiteral("firma/zaklad"));
    EXPECT_EQ(other.http.port, 9000);
    EXPECT_EQ(other.http.maxPerAddress, 4);
}

// Each bad ini yields an error containing its fragment; some fragments include the file name and
// section, so errors are prefixed with them.
TEST_F(PlantViewIni, WhatKeepsItFromRunningIsSaidInItsOwnFilesName)
{
    struct Case {
        const char* ini;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {"[http]\nlisten=127.0.0.1:9000\n",       "brak host="},
        {"[mqtt]\nhost=b\nport=0\n",              "andon-plant.ini [mqtt]: niewłaściwy port=0"},
        {"[mqtt]\nhost=b\nroot=andon/#\n",        "niewłaściwe root=andon/#"},
        {"[mqtt]\nhost=b\nroot=/andon\n",         "niewłaściwe root=/andon"},
        {"[mqtt]\nhost=b\n[http]\nlisten=x\n",    "andon-plant.ini [http]: niewłaściwe listen=x"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const PlantViewSettings s = load(c.ini);
        EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.says))) << c.ini << " → " << s.error.toStdString();
    }
    // A missing file gives an error rather than defaults.
    EXPECT_TRUE(loadPlantViewSettings(path("none.ini")).error.contains(QStringLiteral("brak pliku")));
}

} // namespace
