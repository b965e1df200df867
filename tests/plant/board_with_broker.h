#pragma once
// The board program in a folder of its own with the demo stations, the
// concentrator emulator on a pseudo-terminal as its inputs and a real
// mosquitto on a free port named in its andon.ini. The test starts the board.
#include "common/board_in_folder.h"
#include "plant/mqtt_test_broker.h"

#include <QFile>
#include <QProcess>

#include <string>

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
        board.setProcessChannelMode(QProcess::ForwardedOutputChannel); // stdout away; stderr kept
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();

        const QString link = path("concentrator");
        ASSERT_EQ(QProcess::execute(demoSetupExe_, {dir.path(), QStringLiteral("--device"), link}), 0);
        QFile ini(path("andon.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[mqtt]\nhost=127.0.0.1\nport=%1\nprefix=%2\nclient_id=tablica-b\n")
                      .arg(broker.port())
                      .arg(QString::fromStdString(prefix_))
                      .toUtf8() +
                  moreIni);
        ini.close();
        emulator.start(emulatorExe_, {QStringLiteral("--link"), link, QStringLiteral("--stdin")});
        ASSERT_TRUE(emulator.waitForStarted(kDeadlineMs));
        if (!emulator.waitForReadyRead(kDeadlineMs) && emulator.state() == QProcess::NotRunning)
            GTEST_SKIP() << "no pseudo-terminal here";
        ASSERT_TRUE(emulator.readLine().startsWith("device: "));
    }

    // The emulator's input n (1..64) on or off.
    void input(int n, bool on)
    {
        emulator.write(QStringLiteral("set %1 %2\n").arg(n).arg(on ? 1 : 0).toUtf8());
        ASSERT_TRUE(emulator.waitForBytesWritten(kDeadlineMs)); // no event loop here to write it
    }

    andon::test::TestBroker broker;

private:
    QString emulatorExe_;
    QString demoSetupExe_;
    std::string prefix_;
};
