// Program entry of the andon board.
#include "uKTX_Lang.h"
#include "uMES_Shift.h"
#include "uSignalClose.h"
#include "uVA_Engine.h"
#include "uVA_Ev.h"
#include "uVA_Main.h"
#include "uVA_Main_pp.h"
#include "urs.h"
#include "usymulator.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("andon-board"));
    app.setQuitOnLastWindowClosed(true);

    // The singletons, in the order the rest relies on.
    KTX_LANG();
    Mes_shift();
    VaEV();
    VA_ENG();
    VA_Main_pp();

    TVA_Main mainWindow;
    if (!mainWindow.instanceOk())
        return 0; // another board runs; it has been brought to the front

    Tsymulator simulatorWindow;
    symulator = &simulatorWindow;
    Trs rsWindow;
    rs = &rsWindow;

    TSignalClose signalClose([&mainWindow] { mainWindow.CloseBoard(); });
    QObject::connect(&mainWindow, &TVA_Main::closed, &app, [&app] {
        // Tool windows may still be open; the board's close ends the program.
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    mainWindow.show();
    const int rc = app.exec();
    symulator = nullptr;
    rs = nullptr;
    return rc;
}
