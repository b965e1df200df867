// Stand-in for a board start, for the tests that start many at once:
//   single_instance_probe NAME HOLD_MS
// prints "ready" and waits for a line on stdin, so the test can release all
// starts together; then tries to take NAME and prints "first" or "other".
// "first" prints "raised" for every later start that asks it to come to the
// front, and holds NAME until stdin closes or HOLD_MS pass.
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {
void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: single_instance_probe NAME HOLD_MS\n", stderr);
        return 2;
    }
    andon::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    const int holdMs = std::atoi(argv[2]);

    say("ready");
    std::string go;
    if (!std::getline(std::cin, go))
        return 3;
    if (!instance.acquire()) {
        say("other");
        return 0;
    }
    say("first");
    QObject::connect(&instance, &andon::SingleInstance::raiseRequested, [] { say("raised"); });
    QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
    std::thread([&app] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    const int rc = app.exec();
    // Let go of the name, then end without tearing down the application the
    // stdin reader above may still be about to post to.
    instance.release();
    std::_Exit(rc);
}
