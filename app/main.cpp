// cogwright: the desktop app. It runs bin/cogwright-engine from its own folder for every
// action; a second launch hands its cogwright:// address to the running instance.

#include "CogwrightApp.h"
#include "QuitOnSignal.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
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
