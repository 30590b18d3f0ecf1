// cogwright: the desktop app. It runs bin/cogwright-engine from its own folder for every
// action; a second launch hands its cogwright:// address to the running instance.

#include "CogwrightApp.h"
#include "LaunchCheck.h"
#include "QuitOnSignal.h"
#include "Rendering.h"

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[]) {
    const auto refusal = launchRefusal(argc > 1 ? argv[1] : "", [](const char* name) -> const char* { return std::getenv(name); });
    if (refusal) {
        std::cerr << *refusal << "\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Cogwright");
    QApplication::setOrganizationName("Cogwright");
    QApplication::setApplicationDisplayName("Cogwright");
    QApplication::setDesktopFileName("cogwright");

    const QStringList args = QApplication::arguments().mid(1);
    const QString argument = args.isEmpty() ? QString() : args.first();
    const QString serverName = instanceServerName();
    if (handToRunningInstance(serverName, argument))
        return 0;
    chooseRendering();

    quitOnTerminationSignals();
    const QString bin = QApplication::applicationDirPath();
    const QString engine = bin + "/cogwright-engine";
    CogwrightApp cogwright(engine, engine, QDir(bin + "/..").canonicalPath());
    cogwright.listen(serverName);
    cogwright.start();
    if (!argument.isEmpty())
        cogwright.handleLaunch(argument);
    return app.exec();
}
