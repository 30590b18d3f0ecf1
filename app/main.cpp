// cogwright: the desktop app. It runs bin/cogwright-engine from its own folder for every
// action; a second launch hands its cogwright:// address to the running instance.

#include "CogwrightApp.h"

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

    const QString bin = QApplication::applicationDirPath();
    const QString engine = bin + "/cogwright-engine";
    // Tests put a stand-in in place of the engine's viewer server.
    const QString viewer = qEnvironmentVariableIsSet("COGWRIGHT_TEST_VIEWER")
                               ? qEnvironmentVariable("COGWRIGHT_TEST_VIEWER") : engine;
    CogwrightApp cogwright(engine, viewer, QDir(bin + "/..").canonicalPath());
    cogwright.listen(serverName);
    cogwright.start();
    if (!argument.isEmpty())
        cogwright.handleLaunch(argument);
    return app.exec();
}
