// The board as a service: the real program started with --headless and
// --folder, with no display and no window system at all, its inputs from the
// concentrator emulator on a pseudo-terminal. It counts, serves its web wall,
// keeps its folder to itself and saves on SIGTERM.
#include "common/board_in_folder.h"
#include "../web/web_fixture.h"

#include "support/app_folder.h"
#include "records/record_files.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>
#include <memory>

namespace {

using namespace andon;
using webtest::eventually;
using webtest::fetch;
using webtest::freePort;

class HeadlessBoard : public BoardInFolder {
protected:
    HeadlessBoard() : BoardInFolder(ANDON_BOARD_EXE) {}

    void SetUp() override
    {
        BoardInFolder::SetUp();
        if (HasFatalFailure())
            return;
        // No display of any kind: the board must need none.
        QProcessEnvironment env = board.processEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        board.setProcessEnvironment(env);
        board.setProcessChannelMode(QProcess::SeparateChannels);
    }

    // A folder with the sample stations, the port on the emulator's link and
    // the web wall on a free port.
    quint16 prepareFolder(const QString& folder, const QString& link)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(QProcess::execute(QStringLiteral(ANDON_DEMO_SETUP_EXE), {folder, QStringLiteral("--device"), link}),
                  0);
        const quint16 port = freePort();
        QFile ini(QDir(folder).filePath(QStringLiteral("andon.ini")));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[http]\nlisten=127.0.0.1:" + QByteArray::number(port) + "\n");
        return port;
    }

    bool startEmulator(const QString& link)
    {
        emulator.start(QStringLiteral(ANDON_EMU_EXE), {QStringLiteral("--link"), link, QStringLiteral("--stdin")});
        if (!emulator.waitForStarted(webtest::kWaitMs))
            return false;
        return emulator.waitForReadyRead(webtest::kWaitMs) && emulator.readLine().startsWith("device: ");
    }
    QString emulatorSays(const QByteArray& command)
    {
        emulator.write(command + "\n");
        emulator.waitForBytesWritten(webtest::kWaitMs);
        QByteArray line;
        while (!line.endsWith('\n') && emulator.waitForReadyRead(webtest::kWaitMs))
            line += emulator.readLine();
        return QString::fromUtf8(line).trimmed();
    }
    // Frames the emulator has answered so far.
    int answered()
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("answered=(\\d+)")).match(emulatorSays("stats"));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Sets an input and waits until the board has polled it a few times (a
    // debounced input needs more than one frame).
    void input(int n, bool on)
    {
        ASSERT_TRUE(emulatorSays(QStringLiteral("set %1 %2").arg(n).arg(on ? 1 : 0).toUtf8()).startsWith("ok"));
        const int from = answered();
        ASSERT_TRUE(eventually([&] { return answered() >= from + 4; }));
    }
    static QJsonObject stationState(quint16 port, int station)
    {
        const QJsonArray list = QJsonDocument::fromJson(fetch(port, "/api/stations").body).array();
        for (const QJsonValue& v : list)
            if (v.toObject().value(QStringLiteral("station")).toInt() == station)
                return v.toObject();
        return {};
    }
    static QString stationField(quint16 port, int station, const char* key)
    {
        return stationState(port, station).value(QString::fromLatin1(key)).toString();
    }
    static int shiftCycles(quint16 port, int station)
    {
        // clang-format off
        return stationState(port, station).value(QStringLiteral("shift")).toObject().value(QStringLiteral("cycles")).toInt(-1);
        // clang-format on
    }
    static QString mappedLibraries(qint64 pid)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
    }
};

TEST_F(HeadlessBoard, CountsServesItsWallUsesNoWindowSystemAndSavesOnTerm)
{
    const QString data = path("data"), link = path("concentrator");
    const quint16 port = prepareFolder(data, link);
    if (!startEmulator(link))
        GTEST_SKIP() << "no pseudo-terminal here";

    board.start(program(), {QStringLiteral("--headless"), QStringLiteral("--folder"), data});
    ASSERT_TRUE(board.waitForStarted(webtest::kWaitMs));
    ASSERT_TRUE(eventually([&] { return fetch(port, "/healthz").status == 200; }))
        << board.readAllStandardError().toStdString();

    // Station 1 at work (its status input), then three cycles on its cycle
    // input, counted by the engine.
    input(13, true);
    ASSERT_TRUE(eventually([&] { return stationField(port, 1, "status") == QStringLiteral("work"); }));
    const int before = shiftCycles(port, 1);
    ASSERT_GE(before, 0);
    for (int k = 1; k <= 3; ++k) {
        input(1, true);
        input(1, false);
        EXPECT_TRUE(eventually([&] { return shiftCycles(port, 1) == before + k; }))
            << "cycle " << k << ": " << QJsonDocument(stationState(port, 1)).toJson().toStdString();
    }

    QImage wall;
    EXPECT_TRUE(wall.loadFromData(fetch(port, "/wall.png").body, "PNG"));
    EXPECT_EQ(wall.size(), QSize(1900, 1008));

    // Pictures are drawn offscreen; no X11 or Wayland platform is loaded.
    const QString libraries = mappedLibraries(board.processId());
    EXPECT_TRUE(libraries.contains(QStringLiteral("platforms/libqoffscreen")));
    for (const char* plugin : {"platforms/libqxcb", "platforms/libqwayland", "wayland-graphics-integration",
                               "wayland-shell-integration", "platforms/libqeglfs", "platforms/libqlinuxfb"})
        EXPECT_FALSE(libraries.contains(QString::fromLatin1(plugin))) << plugin;
    // The program's own folder keeps nothing: the files are in --folder.
    EXPECT_FALSE(QFile::exists(path("vacfg.dat")));

    ::kill(static_cast<pid_t>(board.processId()), SIGTERM);
    ASSERT_TRUE(board.waitForFinished(webtest::kWaitMs));
    EXPECT_EQ(board.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(board.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(board.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("running without a window in"))) << said.toStdString();

    // The save on SIGTERM holds the three cycles.
    auto counters = std::make_unique<BoardCounters>();
    ASSERT_TRUE(readCountersFile(QDir(data).filePath(kCountersFile), *counters));
    EXPECT_EQ(counters->stations[1].sets[static_cast<size_t>(CounterSet::Shift)].cycles, before + 3);
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral("andon-board.lock"))));
}

TEST_F(HeadlessBoard, OneBoardPerFolderAndBoardsOfOtherFoldersSideBySide)
{
    const QString first = path("line-a"), second = path("line-b");
    const quint16 portA = prepareFolder(first, path("no-such-concentrator-a"));
    const quint16 portB = prepareFolder(second, path("no-such-concentrator-b"));

    board.start(program(), {QStringLiteral("--headless"), QStringLiteral("--folder"), first});
    ASSERT_TRUE(board.waitForStarted(webtest::kWaitMs));
    ASSERT_TRUE(eventually([&] { return fetch(portA, "/healthz").status == 200; }))
        << board.readAllStandardError().toStdString();

    // A second board on the same folder (by another path) refuses and says why.
    QProcess same;
    same.setProcessEnvironment(board.processEnvironment());
    same.start(program(),
               {QStringLiteral("--headless"), QStringLiteral("--folder"), first + QStringLiteral("/../line-a/")});
    ASSERT_TRUE(same.waitForFinished(webtest::kWaitMs));
    EXPECT_EQ(same.exitCode(), 1);
    const QString refusal = QString::fromLocal8Bit(same.readAllStandardError());
    EXPECT_TRUE(refusal.contains(QStringLiteral("another board (PID %1) uses the folder").arg(board.processId())))
        << refusal.toStdString();

    // A board on another folder runs beside it.
    QProcess other;
    other.setProcessEnvironment(board.processEnvironment());
    other.start(program(), {QStringLiteral("--headless"), QStringLiteral("--folder"), second});
    ASSERT_TRUE(other.waitForStarted(webtest::kWaitMs));
    EXPECT_TRUE(eventually([&] { return fetch(portB, "/healthz").status == 200; }))
        << other.readAllStandardError().toStdString();
    EXPECT_EQ(fetch(portA, "/healthz").status, 200);

    for (QProcess* p : {&board, &other}) {
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(webtest::kWaitMs));
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_TRUE(QFile::exists(QDir(first).filePath(kCountersFile)));
    EXPECT_TRUE(QFile::exists(QDir(second).filePath(kCountersFile)));
}

TEST_F(HeadlessBoard, VersionAndHelpNeedNoDisplay)
{
    QProcess p;
    p.setProcessEnvironment(board.processEnvironment());
    p.start(program(), {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(webtest::kWaitMs));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
              QStringLiteral("andon-board ") + QStringLiteral(ANDON_VERSION));
}

TEST_F(HeadlessBoard, ReportCommandNeedsNoDisplayAndRefusesPlainly)
{
    const QString folder = path("line-c");
    ASSERT_TRUE(QDir().mkpath(folder));
    // clang-format off
    const struct { QStringList args; int exitCode; const char* says; } cases[] = {
        {{"--report", "2026-02-30", "--folder", folder}, 2, "Błędna data „2026-02-30”"},
        {{"--report", "2026-12-01", "--shift", "0", "--folder", folder}, 2, "Błędny numer zmiany"},
        {{"--report", "2026-12-01", "--folder", folder}, 1, "brak historii w folderze"},
        {{"--report", "2026-12-01", "--folder", path("no-such-folder")}, 2, "nie ma takiego folderu"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        QProcess p;
        p.setProcessEnvironment(board.processEnvironment());
        p.start(program(), c.args);
        ASSERT_TRUE(p.waitForFinished(webtest::kWaitMs));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QString said = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
    }
    // It reads only: no lock, no files of a board, no folder made.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(path("no-such-folder")));
}

} // namespace
