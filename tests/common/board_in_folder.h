#pragma once
// The real board program in a folder of its own, for one test: a copy of the
// program there (it keeps its files beside itself), its own temp and runtime
// folders (the single-instance lock and the display's runtime stay apart
// from any other board on the machine), headless. The test writes the
// folder's files and starts the board and, when it needs one, the emulator.
// BoardProcess is the folder and its processes as a plain object (a test
// may run several boards); BoardInFolder the fixture of a test with one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class BoardProcess {
public:
    explicit BoardProcess(const char* boardExe) : exe_(QString::fromLocal8Bit(boardExe)) {}
    ~BoardProcess() { end(); }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // The folder with the program's copy and the board's environment.
    void prepare()
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(exe_, program()));
        const QString runtime = path("tmp/runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        board.setProcessEnvironment(env);
    }

    // Kills what still runs.
    void end()
    {
        for (QProcess* p : {&board, &emulator}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString program() const { return dir.filePath(QFileInfo(exe_).fileName()); }
    // Adds to the board's environment (before it starts).
    void setBoardEnvironment(const QString& name, const QString& value)
    {
        QProcessEnvironment env = board.processEnvironment();
        env.insert(name, value);
        board.setProcessEnvironment(env);
    }

    QTemporaryDir dir;
    QProcess board;
    QProcess emulator;

private:
    QString exe_;
};

class BoardInFolder : public ::testing::Test, protected BoardProcess {
protected:
    explicit BoardInFolder(const char* boardExe) : BoardProcess(boardExe) {}

    void SetUp() override { prepare(); }
    void TearDown() override { end(); }
};
