// The real board program serving its web wall: the board in a folder of its
// own with the sample stations and an andon.ini that puts the wall on a free
// port, fed by the board's own display loop. It ends on SIGTERM, as from a
// service manager, and must close cleanly.
#include "common/board_in_folder.h"
#include "web_fixture.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>
#include <string>

namespace webtest {
namespace {

class WebWallOfTheBoardProgram : public BoardInFolder {
protected:
    WebWallOfTheBoardProgram() : BoardInFolder(ANDON_BOARD_EXE) {}
};

TEST_F(WebWallOfTheBoardProgram, ServesWhatItsDisplayLoopDrawsAndClosesOnTerm)
{
    const quint16 port = freePort();
    ASSERT_TRUE(writeSampleFolder(dir.path(), "[http]\nlisten=127.0.0.1:" + QByteArray::number(port) + "\n"));

    board.start(program(), {});
    ASSERT_TRUE(board.waitForStarted(kWaitMs));

    // Healthy once the engine and the display loop have both ticked.
    EXPECT_TRUE(eventually([&] { return fetch(port, "/healthz").status == 200; }))
        << board.readAllStandardError().toStdString();
    const QJsonArray stations = QJsonDocument::fromJson(fetch(port, "/api/stations").body).array();
    ASSERT_EQ(stations.size(), kStations);
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Prasa krawędziowa 1"));
    QImage wall;
    EXPECT_TRUE(wall.loadFromData(fetch(port, "/wall.png").body, "PNG"));
    EXPECT_EQ(wall.size(), QSize(1900, 1008));
    EXPECT_TRUE(QString::fromUtf8(fetch(port, "/").body).contains(QStringLiteral("Hala produkcyjna B")));

    board.terminate();
    ASSERT_TRUE(board.waitForFinished(kWaitMs));
    EXPECT_EQ(board.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(board.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(board.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("WWW: http://127.0.0.1:%1").arg(port))) << said.toStdString();
    EXPECT_EQ(fetch(port, "/healthz").status, 0) << "nothing listens once the board has gone";
}

// A board killed before its periodic save loses the newest entries of its
// log, but their numbers have left it (here through the web's answers): a
// consumer de-duplicating on the number would drop a new event given one of
// them. After the restart, no number handed out before goes to another
// event, and the entries still in the log answer with their old numbers.
class KilledBoardProgram : public BoardInFolder {
protected:
    KilledBoardProgram() : BoardInFolder(ANDON_BOARD_EXE) {}

    // Station 7 of the demo logs a switch-on or -off for each change of input 7.
    static constexpr int kStation = 7;
    static constexpr int kInput = 7;

    // seq -> the event (time, kind) in the newest answer; empty when the
    // wall did not answer (it turns away a client that asks too fast).
    std::map<qint64, std::string> answered()
    {
        std::map<qint64, std::string> out;
        const HttpReply reply = fetch(port_, "/api/stations/7/events?limit=1000");
        const QJsonArray list = QJsonDocument::fromJson(reply.status == 200 ? reply.body : QByteArray()).array();
        for (const QJsonValue& v : list) {
            const QJsonObject o = v.toObject();
            out[o.value(QStringLiteral("seq")).toInteger()] =
                (o.value(QStringLiteral("time")).toString() + QLatin1Char(' ') +
                 o.value(QStringLiteral("kind")).toString())
                    .toStdString();
        }
        return out;
    }
    void startBoard()
    {
        board.start(program(), {});
        ASSERT_TRUE(board.waitForStarted(kWaitMs));
        ASSERT_TRUE(eventually([&] { return fetch(port_, "/healthz").status == 200; }))
            << board.readAllStandardError().toStdString();
        // Frames from the emulator in: the next change of an input is an edge.
        ASSERT_TRUE(eventually([&] {
            const QByteArray metrics = fetch(port_, "/metrics").body;
            const qsizetype at = metrics.indexOf("\nandon_link_good_frames_total ");
            return at >= 0 && metrics.mid(at + 30, 12).split('\n').front().toLongLong() >= 2;
        }));
    }
    // Switches station 7 on and off `times` times, each event answered by
    // the web before the next change.
    void switchings(int times)
    {
        for (int i = 0; i < 2 * times; ++i) {
            const bool on = i % 2 == 0;
            // Switch-ons or -offs answered; -1 while the wall does not answer.
            auto logged = [&] {
                const std::map<qint64, std::string> all = answered();
                const std::string kind = on ? " switch_on" : " switch_off";
                int n = 0;
                for (const auto& [seq, event] : all)
                    n += event.ends_with(kind) ? 1 : 0;
                return all.empty() ? -1 : n;
            };
            int before = -1;
            ASSERT_TRUE(eventually([&] { return (before = logged()) >= 0; }));
            emulator.write(QStringLiteral("set %1 %2\n").arg(kInput).arg(on ? 1 : 0).toUtf8());
            ASSERT_TRUE(emulator.waitForBytesWritten(kWaitMs));
            ASSERT_TRUE(eventually([&] { return logged() > before; })) << "change " << i;
        }
    }

    quint16 port_ = 0;
};

TEST_F(KilledBoardProgram, NeverGivesAHandedOutNumberToAnotherEvent)
{
    port_ = freePort();
    const QString link = path("concentrator");
    ASSERT_EQ(QProcess::execute(QStringLiteral(ANDON_DEMO_SETUP_EXE), {dir.path(), QStringLiteral("--device"), link}),
              0);
    QFile ini(path("andon.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[http]\nlisten=127.0.0.1:" + QByteArray::number(port_) + "\n");
    ini.close();
    emulator.start(QStringLiteral(ANDON_EMU_EXE), {QStringLiteral("--link"), link, QStringLiteral("--stdin")});
    ASSERT_TRUE(emulator.waitForStarted(kWaitMs));
    if (!emulator.waitForReadyRead(kWaitMs) && emulator.state() == QProcess::NotRunning)
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(emulator.readLine().startsWith("device: "));

    // A first run saves its log on a clean close; the second hands out
    // events and is killed long before the save of the 121st second.
    startBoard();
    switchings(2);
    std::size_t saved = 0;
    ASSERT_TRUE(eventually([&] { return (saved = answered().size()) > 0; }));
    board.terminate();
    ASSERT_TRUE(board.waitForFinished(kWaitMs));
    startBoard();
    switchings(10);
    std::map<qint64, std::string> before;
    ASSERT_TRUE(eventually([&] { return !(before = answered()).empty(); }));
    board.kill();
    ASSERT_TRUE(board.waitForFinished(kWaitMs));

    startBoard();
    switchings(3);
    std::map<qint64, std::string> after;
    ASSERT_TRUE(eventually([&] { return !(after = answered()).empty(); }));
    std::map<std::string, qint64> seqOfBefore;
    for (const auto& [seq, event] : before)
        seqOfBefore[event] = seq;
    int kept = 0;
    for (const auto& [seq, event] : after) {
        const auto same = before.find(seq);
        if (same != before.end()) {
            EXPECT_EQ(event, same->second) << "number " << seq << " handed out before, now given to another event";
        }
        const auto old = seqOfBefore.find(event);
        if (old != seqOfBefore.end()) {
            EXPECT_EQ(seq, old->second) << event << " changed its number";
            ++kept;
        }
    }
    // The saved log's entries keep their numbers; the killed run's are gone.
    EXPECT_GE(kept, static_cast<int>(saved));
    EXPECT_LT(kept, static_cast<int>(before.size())) << "the kill took no entry: the fault is not shown";
    EXPECT_GE(after.size(), static_cast<std::size_t>(kept) + 7);
}

} // namespace
} // namespace webtest
