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

} // namespace
} // namespace webtest
