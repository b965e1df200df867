// Program entry of the andon board.
#include "board.h"
#include "concentrator_window.h"
#include "main_window.h"
#include "signal_close.h"
#include "simulator_window.h"
#include "single_instance.h"
#include "text_locale.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    using namespace andon;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("andon-board"));
    app.setQuitOnLastWindowClosed(true);
    useBoardLocale();

    SingleInstance instance(SingleInstance::kDefaultName);
    if (!instance.acquire())
        return 0; // another board runs; it has been brought to the front

    Board board;
    MainWindow mainWindow(board);
    SimulatorWindow simulatorWindow(board);
    ConcentratorWindow concentratorWindow(board.link());
    mainWindow.setInputWindows(&simulatorWindow, &concentratorWindow);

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
