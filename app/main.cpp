// Program entry of the andon board.
#include "board.h"
#include "concentrator_window.h"
#include "main_window.h"
#include "mqtt_publisher.h"
#include "plant_settings.h"
#include "record_files.h"
#include "signal_close.h"
#include "simulator_window.h"
#include "single_instance.h"
#include "text_locale.h"
#include "web_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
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
        if ((c.statusMode == StatusMode::WorkInput || c.statusMode == StatusMode::TwoInputs) &&
            c.statusInputA >= 1 && c.statusInputA <= kInputs)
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
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("andon-board"));
    app.setQuitOnLastWindowClosed(true);
    useBoardLocale();

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Andon board: a full-screen wall of station panels."));
    options.addHelpOption();
    const QCommandLineOption screenOption(QStringLiteral("screen"),
                                          QStringLiteral("Fill screen N (1, 2, …); the primary screen by default."),
                                          QStringLiteral("N"));
    options.addOption(screenOption);
    const QCommandLineOption demoTogglersOption(
        QStringLiteral("demo-togglers"),
        QStringLiteral("Demo on the simulator: the machine stations work and the togglers make cycles."));
    options.addOption(demoTogglersOption);
    options.process(app);
    MainWindowOptions windowOptions;
    if (options.isSet(screenOption)) {
        bool ok = false;
        windowOptions.screen = options.value(screenOption).toInt(&ok);
        if (!ok || windowOptions.screen < 1) {
            std::fprintf(stderr, "andon-board: --screen takes a screen number from 1\n");
            return 2;
        }
        if (windowOptions.screen > QGuiApplication::screens().size()) {
            std::fprintf(stderr, "andon-board: there is no screen %d; using the primary screen\n", windowOptions.screen);
            windowOptions.screen = 0;
        }
    }

    BoardOptions boardOptions;
    // Test-only: the crash tests kill the board during saves (see BoardOptions).
    if (qEnvironmentVariableIsSet("ANDON_TEST_SAVE_STRESS_MS")) {
        bool ok = false;
        const int pauseMs = qEnvironmentVariableIntValue("ANDON_TEST_SAVE_STRESS_MS", &ok);
        if (!ok || pauseMs < 0 || pauseMs > 10000) {
            std::fprintf(stderr, "andon-board: ANDON_TEST_SAVE_STRESS_MS takes 0..10000 (milliseconds)\n");
            return 2;
        }
        boardOptions.saveStressPauseMs = pauseMs;
    }

    SingleInstance instance(SingleInstance::kDefaultName);
    if (!instance.acquire())
        return 0; // another board runs; it has been brought to the front

    Board board(boardOptions);
    // Declared after the board and before the window: it ends before the
    // board goes, and publishes what the board's last moments logged.
    MqttPublisher publisher(board, loadMqttSettings());
    // Likewise the web wall; the window hands it the snapshot of every tick.
    WebServer webServer(board, loadHttpSettings());
    webServer.start();
    windowOptions.countersLoaded = [&publisher] { publisher.start(); };
    windowOptions.plantStatus = [&publisher, &webServer] {
        QStringList parts{publisher.statusText(), webServer.statusText()};
        parts.removeAll(QString());
        return parts.join(QStringLiteral("  "));
    };
    windowOptions.displayTicked = [&webServer](const std::shared_ptr<const BoardState>& snapshot,
                                               const RenderContext& ctx) { webServer.publish(snapshot, ctx); };
    MainWindow mainWindow(board, windowOptions);
    SimulatorWindow simulatorWindow(board);
    ConcentratorWindow concentratorWindow(board.link());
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
    return app.exec();
}
