// Program entry of the andon board.
#include "support/app_folder.h"
#include "board/board.h"
#include "history/history_settings.h"
#include "history/history_store.h"
#include "support/clock.h"
#include "ui/concentrator_window.h"
#include "ui/main_window.h"
#include "plant/mqtt_publisher.h"
#include "plant/plant_settings.h"
#include "records/record_files.h"
#include "history/history_open.h"
#include "reports/report_command.h"
#include "reports/report_files.h"
#include "reports/report_scheduler.h"
#include "app/save_stress.h"
#include "support/service_notify.h"
#include "support/signal_close.h"
#include "ui/simulator_window.h"
#include "app/single_instance.h"
#include "support/text_locale.h"
#include "support/version.h"
#include "web/web_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {
// --demo-togglers: the demo where no pseudo-terminal can be had. Every
// machine station of vacfg.dat is put to work on the simulator's inputs, and
// the four togglers make cycles on the first four at different rates.
void startDemoTogglers(andon::SimulatorWindow& simulator)
{
    using namespace andon;
    auto config = std::make_unique<BoardConfig>();
    loadConfig(*config);
    std::vector<int> work, cycles;
    for (int s = 1; s <= kStations; ++s) {
        const StationConfig& c = config->stations[static_cast<size_t>(s)];
        if (!c.active || c.mode != StationMode::Machine)
            continue;
        if ((c.statusMode == StatusMode::WorkInput || c.statusMode == StatusMode::TwoInputs) && c.statusInputA >= 1 &&
            c.statusInputA <= kInputs)
            work.push_back(c.statusInputA);
        if (c.cycleInput >= 1 && c.cycleInput <= kInputs && cycles.size() < SimulatorWindow::kTogglers)
            cycles.push_back(c.cycleInput);
    }
    for (int n : work)
        simulator.inputBox(n)->setChecked(true);
    const int pace[SimulatorWindow::kTogglers] = {19, 29, 1, 2}; // inverts every 1, 1.5, 2 and 3 s
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        SimulatorWindow::Toggler& t = simulator.toggler(static_cast<int>(i));
        t.input->setValue(cycles[i]);
        t.pace->setValue(pace[i]);
        t.enabled->setChecked(true);
    }
}
bool hasArgument(int argc, char* argv[], std::initializer_list<const char*> names)
{
    for (int i = 1; i < argc; ++i)
        for (const char* name : names)
            if (std::strcmp(argv[i], name) == 0)
                return true;
    return false;
}

// The plant side every board has, window or not: the MQTT publisher and the
// web wall follow the board through its signals.
struct PlantSide {
    PlantSide(andon::Board& board)
        : history(andon::appFolder(), historyOptions()), publisher(board, andon::loadMqttSettings()),
          webServer(board, andon::loadHttpSettings(), webOptions()), reports(history, andon::reportsFolder())
    {
        using namespace andon;
        history.follow(board);
        board.addStatusSource([this] { return history.statusText(); });
        QObject::connect(&board, &Board::countersReady, &board, [this] { publisher.start(); });
        QObject::connect(&board, &Board::ticked, &board, [this](const BoardTick& t) { webServer.publish(t); });
        QObject::connect(&board, &Board::changed, &board, [this](const BoardTick& t) { webServer.publish(t); });
        board.addStatusSource([this] { return publisher.statusText(); });
        board.addStatusSource([this] { return webServer.statusText(); });
        // A shift's report once its cards are in the history; those of recent
        // shifts that have none at the start (the PC was off at the change).
        QObject::connect(&history, &HistoryStore::shiftWritten, &reports, &ReportScheduler::makeReport);
        QObject::connect(&reports, &ReportScheduler::reportWritten, &reports, [](QDate, int, const QString& pdf) {
            std::fprintf(stderr, "andon-board: raport zmiany: %s\n",
                         QDir::toNativeSeparators(pdf).toLocal8Bit().constData());
        });
        QObject::connect(
            &reports, &ReportScheduler::reportFailed, &reports, [](QDate date, int shift, const QString& reason) {
                std::fprintf(stderr, "andon-board: raport zmiany %d z dnia %s nie powstał: %s\n", shift,
                             date.toString(Qt::ISODate).toLocal8Bit().constData(), reason.toLocal8Bit().constData());
            });
        webServer.start();
        reports.start();
    }
    static andon::HistoryStore::Options historyOptions()
    {
        andon::HistoryStore::Options o;
        o.keepDays = andon::loadHistorySettings(QDir(andon::appFolder()).filePath(andon::kPlantSettingsFile)).keepDays;
        return o;
    }
    andon::WebServer::Options webOptions()
    {
        andon::WebServer::Options o;
        o.mqttHealth = [this] { return publisher.health(); };
        o.history = &history;
        o.reportsFolder = andon::reportsFolder();
        return o;
    }
    // Declared after the board: they end before it goes, and the publisher
    // publishes what the board's last moments logged. The history first, so
    // it is the last to go: it writes what is still queued when it ends.
    andon::HistoryStore history;
    andon::MqttPublisher publisher;
    andon::WebServer webServer;
    // Last, so it ends first: its thread reads the history.
    andon::ReportScheduler reports;
};

// --report: shift reports remade from the folder's history, no window and no
// board. Reads only: a board running on the same folder is left alone.
int runReportCommand(const QCommandLineParser& options, const QCommandLineOption& report,
                     const QCommandLineOption& shift, const QCommandLineOption& station, const QCommandLineOption& out)
{
    using namespace andon;
    ReportCommandOptions o;
    o.date = options.value(report);
    o.shift = options.value(shift);
    o.station = options.value(station);
    o.outDir = options.value(out);
    if (options.isSet(shift) && o.shift.isEmpty())
        o.shift = QStringLiteral(" "); // given empty: refused as a bad number
    if (options.isSet(station) && o.station.isEmpty())
        o.station = QStringLiteral(" ");
    ReportCommandResult result = checkReportOptions(o);
    std::unique_ptr<HistoryReader> history;
    if (result.exitCode == 0 && !(history = openHistoryForReading(appFolder()))) {
        result.exitCode = 1;
        result.messages << QStringLiteral("brak historii w folderze %1 (history.sqlite)")
                               .arg(QDir::toNativeSeparators(appFolder()));
    }
    if (history)
        result = andon::runReportCommand(*history, o, reportsFolder());
    for (const QString& file : result.written)
        std::printf("%s\n", QDir::toNativeSeparators(file).toLocal8Bit().constData());
    for (const QString& message : result.messages)
        std::fprintf(stderr, "andon-board: %s\n", message.toLocal8Bit().constData());
    return result.exitCode;
}

// Without a window: the board, its link, saves, MQTT and the web wall, logging
// to stderr, until SIGTERM or SIGINT. A service manager that listens hears
// when the board is ready, gets watchdog pings while the engine passes and
// hears when it stops.
int runHeadless(QCoreApplication& app, andon::Board& board)
{
    using namespace andon;
    PlantSide plant(board);
    ServiceNotifier notifier;
    const int64_t watchdogMs = notifier.watchdogUsec() / 1000;
    int64_t lastPingMs = 0;
    QObject::connect(&board, &Board::ticked, &board, [&](const BoardTick&) {
        if (watchdogMs <= 0)
            return;
        // Pings only while the engine passes: a stalled engine is restarted.
        const int64_t now = monotonicMs();
        const int64_t pass = board.engineRunner().lastPassMs();
        if (pass != EngineRunner::kNoReading && now - pass <= 2000 && now - lastPingMs >= watchdogMs / 4) {
            lastPingMs = now;
            notifier.watchdog();
        }
    });
    QObject::connect(&board, &Board::portFailed, &board, [](const QString& message) {
        std::fprintf(stderr, "andon-board: %s\n", QString(message).replace(u'\n', u' ').toLocal8Bit().constData());
    });
    QObject::connect(&board, &Board::saveFailed, &board, [](const QString& reason) {
        std::fprintf(stderr, "andon-board: %s\n", reason.toLocal8Bit().constData());
    });
    QObject::connect(&board, &Board::shiftChanged, &board, [](int shift) {
        std::fprintf(stderr, "andon-board: shift change (after shift %d): shift counters start again\n", shift);
    });
    SignalCloser signalCloser([&app, &board, &notifier] {
        notifier.stopping();
        board.stop();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    if (!board.start())
        return 1;
    int active = 0;
    {
        RecordsLock lk = board.lock();
        for (int s = 1; s <= kStations; ++s)
            active += board.state(lk).station(s).active ? 1 : 0;
    }
    std::fprintf(stderr, "andon-board %s: running without a window in %s; %d active stations; input: %s; %s\n",
                 kVersion, QDir::toNativeSeparators(appFolder()).toLocal8Bit().constData(), active,
                 board.linkText().toLocal8Bit().constData(),
                 plant.webServer.listening()
                     ? QStringLiteral("web wall on port %1").arg(plant.webServer.port()).toLocal8Bit().constData()
                     : "no web wall");
    notifier.ready();
    const int code = app.exec();
    board.stop();
    return code;
}
} // namespace

int main(int argc, char* argv[])
{
    using namespace andon;
    // The wall is laid out in the screen's own pixels (1900 x 1008, centred)
    // and draws its texts in pixels: Qt's scaling of a 120- or 144-dpi screen
    // would enlarge it past the screen's edges. Whoever sets the variable
    // still decides.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Known before the application exists: a board without a window uses no
    // window system at all (pictures for the web wall are drawn offscreen),
    // and --version and --help need none either.
    // The report command draws its PDF offscreen as the headless board does.
    const bool reportOnly = hasArgument(argc, argv, {"--report"});
    const bool headless = reportOnly || hasArgument(argc, argv, {"--headless"});
    const bool noWindow = headless || hasArgument(argc, argv, {"--version", "-v", "--help", "-h", "--help-all"});
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application;
    if (headless)
        application = std::make_unique<QGuiApplication>(argc, argv);
    else if (noWindow)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication& app = *application;
    app.setApplicationName(QStringLiteral("andon-board"));
    app.setApplicationVersion(QString::fromLatin1(kVersion));
    useBoardLocale();

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Andon board: a full-screen wall of station panels."));
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption screenOption(QStringLiteral("screen"),
                                          QStringLiteral("Fill screen N (1, 2, …); the primary screen by default."),
                                          QStringLiteral("N"));
    options.addOption(screenOption);
    const QCommandLineOption demoTogglersOption(
        QStringLiteral("demo-togglers"),
        QStringLiteral("Demo on the simulator: the machine stations work and the togglers make cycles."));
    options.addOption(demoTogglersOption);
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run without a window or window system: engine, link, saves, MQTT and the web wall; "
                       "logs to stderr, ends on SIGTERM."));
    options.addOption(headlessOption);
    const QCommandLineOption folderOption(
        QStringLiteral("folder"),
        QStringLiteral("Keep the board's files in DIR instead of the program's folder (made if missing)."),
        QStringLiteral("DIR"));
    options.addOption(folderOption);
    const QCommandLineOption reportOption(
        QStringLiteral("report"),
        QStringLiteral("Make the shift reports (PDF and CSV) of DATE (yyyy-MM-dd) from the history and end."),
        QStringLiteral("DATE"));
    const QCommandLineOption shiftOption(QStringLiteral("shift"), QStringLiteral("With --report: only shift N (1..3)."),
                                         QStringLiteral("N"));
    const QCommandLineOption stationOption(
        QStringLiteral("station"), QStringLiteral("With --report: only station N (1..12)."), QStringLiteral("N"));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                       QStringLiteral("With --report: write into DIR instead of the reports folder."),
                                       QStringLiteral("DIR"));
    options.addOptions({reportOption, shiftOption, stationOption, outOption});
    options.process(app);

    if (reportOnly && options.isSet(folderOption) && !QFileInfo(options.value(folderOption)).isDir()) {
        std::fprintf(stderr, "andon-board: --folder %s: nie ma takiego folderu\n",
                     options.value(folderOption).toLocal8Bit().constData());
        return 2;
    }
    if (options.isSet(folderOption)) {
        const QString folder = options.value(folderOption);
        if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            std::fprintf(stderr, "andon-board: --folder %s: the folder cannot be made\n",
                         folder.toLocal8Bit().constData());
            return 2;
        }
        setAppFolder(QDir(folder).absolutePath());
    }

    if (reportOnly)
        return runReportCommand(options, reportOption, shiftOption, stationOption, outOption);

    BoardOptions boardOptions;
    // Test-only: the crash tests kill the board during saves (app/save_stress.h).
    const bool saveStress = qEnvironmentVariableIsSet("ANDON_TEST_SAVE_STRESS_MS");
    if (saveStress) {
        bool ok = false;
        const int pauseMs = qEnvironmentVariableIntValue("ANDON_TEST_SAVE_STRESS_MS", &ok);
        if (!ok || pauseMs < 0 || pauseMs > 10000) {
            std::fprintf(stderr, "andon-board: ANDON_TEST_SAVE_STRESS_MS takes 0..10000 (milliseconds)\n");
            return 2;
        }
        boardOptions.writeCounters = steppedCountersWrite(pauseMs);
    }

    // Two boards on one folder would write the same files.
    SingleInstance instance(SingleInstance::kDefaultName, appFolder());
    if (!instance.acquire()) {
        std::fprintf(stderr, "andon-board: another board (PID %lld) uses the folder %s%s\n",
                     static_cast<long long>(instance.holderPid()),
                     QDir::toNativeSeparators(appFolder()).toLocal8Bit().constData(),
                     headless ? "; ending" : "; it has been brought to the front");
        return headless ? 1 : 0;
    }

    Board board(boardOptions);
    if (saveStress)
        saveAtStartAndEveryTick(board);
    if (headless)
        return runHeadless(app, board);

    MainWindowOptions windowOptions;
    if (options.isSet(screenOption)) {
        bool ok = false;
        windowOptions.screen = options.value(screenOption).toInt(&ok);
        if (!ok || windowOptions.screen < 1) {
            std::fprintf(stderr, "andon-board: --screen takes a screen number from 1\n");
            return 2;
        }
        if (windowOptions.screen > QGuiApplication::screens().size()) {
            std::fprintf(stderr, "andon-board: there is no screen %d; using the primary screen\n",
                         windowOptions.screen);
            windowOptions.screen = 0;
        }
    }
    static_cast<QApplication&>(app).setQuitOnLastWindowClosed(true);
    PlantSide plant(board);
    MainWindow mainWindow(board, windowOptions);
    SimulatorWindow simulatorWindow(board);
    ConcentratorWindow concentratorWindow([&board]() -> InputLink& { return board.link(); });
    mainWindow.setInputWindows(&simulatorWindow, &concentratorWindow);
    if (options.isSet(demoTogglersOption))
        startDemoTogglers(simulatorWindow);

    QObject::connect(&instance, &SingleInstance::raiseRequested, &mainWindow, [&mainWindow] {
        if (mainWindow.isMinimized())
            mainWindow.showFullScreen();
        mainWindow.raise();
        mainWindow.activateWindow();
    });
    SignalCloser signalCloser([&mainWindow] { mainWindow.closeBoard(); });
    QObject::connect(&mainWindow, &MainWindow::closed, &app, [&app] {
        // Tool windows may still be open; the board's close ends the program.
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    mainWindow.show();
    // The board starts itself once the window is up; the window follows it.
    QTimer::singleShot(0, &board, [&board, &app] {
        if (!board.start())
            app.exit(1); // neither counters file can be read: nothing is saved
    });
    const int code = app.exec();
    board.stop();
    return code;
}
