#pragma once
// The board program in a folder of its own with the demo stations, the
// concentrator emulator on a pseudo-terminal as its inputs and a real
// mosquitto on a free port named in its andon.ini. The test starts the board.
#include "common/board_in_folder.h"
#include "plant/mqtt_test_broker.h"

#include <QFile>
#include <QProcess>

#include <string>

// `b`'s folder made ready for a board that publishes to the broker on
// `brokerPort` under `prefix`: the demo stations, the emulator's link, its
// andon.ini (with `moreIni` after the [mqtt] section); the emulator started.
// *noTerminal set (and nothing started) when there is no pseudo-terminal.
inline void readyBoardForBroker(BoardProcess& b, const QString& emulatorExe, const QString& demoSetupExe,
                                int brokerPort, const std::string& prefix, const QString& clientId,
                                const QByteArray& moreIni, bool* noTerminal, int deadlineMs)
{
    *noTerminal = false;
    b.board.setProcessChannelMode(QProcess::ForwardedOutputChannel); // stdout away; stderr kept
    const QString link = b.path("concentrator");
    ASSERT_EQ(QProcess::execute(demoSetupExe, {b.dir.path(), QStringLiteral("--device"), link}), 0);
    QFile ini(b.path("andon.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[mqtt]\nhost=127.0.0.1\nport=%1\nprefix=%2\nclient_id=%3\n")
                  .arg(brokerPort)
                  .arg(QString::fromStdString(prefix), clientId)
                  .toUtf8() +
              moreIni);
    ini.close();
    b.emulator.start(emulatorExe, {QStringLiteral("--link"), link, QStringLiteral("--stdin")});
    ASSERT_TRUE(b.emulator.waitForStarted(deadlineMs));
    if (!b.emulator.waitForReadyRead(deadlineMs) && b.emulator.state() == QProcess::NotRunning) {
        *noTerminal = true;
        return;
    }
    ASSERT_TRUE(b.emulator.readLine().startsWith("device: "));
}

// The emulator's input n (1..64) on or off.
inline void setEmulatorInput(QProcess& emulator, int n, bool on, int deadlineMs)
{
    emulator.write(QStringLiteral("set %1 %2\n").arg(n).arg(on ? 1 : 0).toUtf8());
    ASSERT_TRUE(emulator.waitForBytesWritten(deadlineMs)); // no event loop here to write it
}

class BoardWithBroker : public BoardInFolder {
protected:
    static constexpr int kDeadlineMs = 30000; // generous for sanitizer builds

    // `prefix`: the board's topic prefix.
    BoardWithBroker(const char* boardExe, const char* emulatorExe, const char* demoSetupExe, std::string prefix)
        : BoardInFolder(boardExe), emulatorExe_(QString::fromLocal8Bit(emulatorExe)),
          demoSetupExe_(QString::fromLocal8Bit(demoSetupExe)), prefix_(std::move(prefix))
    {
    }

    void SetUp() override { setUpWith({}); }

    // `moreIni`: further sections of the board's andon.ini.
    void setUpWith(const QByteArray& moreIni)
    {
        if (andon::test::TestBroker::program().isEmpty())
            GTEST_SKIP() << "mosquitto is not installed (tools/board.sh test installs it)";
        BoardInFolder::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        bool noTerminal = false;
        readyBoardForBroker(*this, emulatorExe_, demoSetupExe_, broker.port(), prefix_, QStringLiteral("tablica-b"),
                            moreIni, &noTerminal, kDeadlineMs);
        if (HasFatalFailure())
            return;
        if (noTerminal)
            GTEST_SKIP() << "no pseudo-terminal here";
    }

    // The emulator's input n (1..64) on or off.
    void input(int n, bool on) { setEmulatorInput(emulator, n, on, kDeadlineMs); }

    andon::test::TestBroker broker;

private:
    QString emulatorExe_;
    QString demoSetupExe_;
    std::string prefix_;
};
