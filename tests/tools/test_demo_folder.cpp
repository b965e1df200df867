// The demo folder: seeded with the sample stations once, the newcomer's
// changes kept and followed by the signals, the port set for the emulator or
// the simulator.
#include "support/app_folder.h"
#include "tools/command_schedule.h"
#include "tools/demo_folder.h"
#include "tools/demo_script.h"
#include "records/modbus_settings.h"
#include "records/port_settings.h"
#include "records/record_files.h"
#include "tools/sample_board.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace andon;

// Each test gets a new temporary directory. config() and port() point the global application
// folder at the demo folder, and TearDown sets it back to the default.
class DemoFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { setAppFolder(QString()); }

    QString path(const QString& name) const { return QDir(folder).filePath(name); }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The folder's files as the board reads them.
    std::unique_ptr<BoardConfig> config() const
    {
        setAppFolder(folder);
        auto c = std::make_unique<BoardConfig>();
        loadConfig(*c);
        return c;
    }
    PortSettings port() const
    {
        setAppFolder(folder);
        return loadPortSettings();
    }
    // The inputs the script sets.
    std::set<int> scriptInputs() const
    {
        std::set<int> out;
        std::istringstream in(read(kDemoScriptFile).toStdString());
        for (std::string line; std::getline(in, line);) {
            std::istringstream ls(line);
            double at;
            std::string verb;
            int n;
            if (ls >> at >> verb >> n && verb == "set")
                out.insert(n);
        }
        return out;
    }

    QTemporaryDir dir;
    // This path does not exist until prepareDemoFolder creates it.
    const QString folder = dir.filePath(QStringLiteral("demo")); // made by the preparation
};

TEST_F(DemoFolder, AFreshFolderGetsTheSampleStationsAScriptAndThePort)
{
    const QString device = QStringLiteral("/somewhere/concentrator");
    QString error;
    ASSERT_TRUE(prepareDemoFolder(folder, device, &error)) << error.toStdString();

    auto sample = std::make_unique<BoardConfig>();
    fillSampleConfig(*sample);
    normaliseConfig(*sample);
    // The expected sample goes through normaliseConfig and is then compared byte for byte, across
    // the whole struct, with what loadConfig reads from the folder.
    EXPECT_EQ(std::memcmp(config().get(), sample.get(), sizeof(BoardConfig)), 0);

    const PortSettings p = port();
    // When a device is given, the port settings get 4 modules.
    EXPECT_EQ(p.modules, 4);
    EXPECT_EQ(p.device, device);

    CommandSchedule schedule;
    std::ifstream script(path(kDemoScriptFile).toStdString());
    ASSERT_TRUE(script.good());
    ASSERT_TRUE(schedule.addScript(script));
    EXPECT_TRUE(schedule.finish());
    // The script must pass both checks of a schedule, and its repeat line must give the demo's
    // round length.
    EXPECT_EQ(schedule.repeatSeconds(), kDemoRoundSeconds);
}

TEST_F(DemoFolder, ChangesMadeOnTheDemoBoardStayAndTheSignalsFollowThem)
{
    ASSERT_TRUE(prepareDemoFolder(folder, QStringLiteral("/somewhere/concentrator")));
    // As the station editor would: station 1 counts on input 30, station 2
    // is no longer watched.
    auto changed = config();
    // Station 1 moves to input 30 and gets a new name, and station 2 is switched off. The new
    // configuration is then saved into the folder.
    changed->stations[1].cycleInput = 30;
    changed->stations[1].name.set(QStringLiteral("Prasa nowa"));
    changed->stations[2].active = false;
    setAppFolder(folder);
    ASSERT_TRUE(saveConfig(*changed));
    const QByteArray saved = read(kConfigFile);

    // The next start finds no pseudo-terminal: the simulator.
    ASSERT_TRUE(prepareDemoFolder(folder, QString()));
    // A second preparation keeps the saved configuration byte for byte. With no device it sets 0
    // modules.
    EXPECT_EQ(read(kConfigFile), saved);
    EXPECT_EQ(port().modules, 0);

    // The script is rebuilt from the saved configuration: input 30 is now set, input 1 is not,
    // none of station 2's inputs are set, and the new name appears in the script.
    const std::set<int> inputs = scriptInputs();
    EXPECT_TRUE(inputs.count(30));
    EXPECT_FALSE(inputs.count(1));
    for (int n : {2, 14, 26, 38, 50}) // station 2's own inputs
        EXPECT_FALSE(inputs.count(n)) << n;
    EXPECT_TRUE(read(kDemoScriptFile).contains("Prasa nowa"));
}

TEST_F(DemoFolder, TheModbusDemoNamesTheEmulatorAndTheNextDemoForgetsIt)
{
    // The fourth argument is a Modbus endpoint. With it, the folder is set up with 0 modules, a
    // 64-input Modbus section and no warnings.
    ASSERT_TRUE(prepareDemoFolder(folder, QString(), nullptr, QStringLiteral("127.0.0.1:1502")));
    const QString ini = QDir(folder).filePath(QStringLiteral("andon.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // An extra section with CRLF line ends is appended to check that a later preparation keeps
        // settings it does not manage.
        f.write("[mqtt]\r\nhost=broker\r\n");
    }
    const ModbusSettings m = loadModbusSettings(ini);
    EXPECT_EQ(m.endpoint(), QStringLiteral("127.0.0.1:1502"));
    EXPECT_EQ(m.inputs, 64);
    EXPECT_TRUE(m.warnings.isEmpty());
    EXPECT_EQ(port().modules, 0);

    ASSERT_TRUE(prepareDemoFolder(folder, QStringLiteral("/somewhere/concentrator")));
    // Preparing with a device turns Modbus off again, while the appended [mqtt] section stays in
    // the file.
    EXPECT_FALSE(loadModbusSettings(ini).enabled());
    EXPECT_TRUE(read(QStringLiteral("andon.ini")).contains("host=broker")); // the rest stays
}

TEST_F(DemoFolder, AFolderThatCannotBeMadeIsReported)
{
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    // A regular file sits where the parent folder should be, so the folder cannot be created, and
    // the call must fail with a reason.
    EXPECT_FALSE(prepareDemoFolder(dir.filePath(QStringLiteral("file/demo")), QString(), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
