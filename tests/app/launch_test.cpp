// The app started as people start it by mistake: with engine words, or with no display. It
// must say what to run instead and stop, not abort inside Qt.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Runs the built app as a child process for each row and checks how it ended and what it wrote to
// standard error. A child is needed because an abort inside Qt would otherwise take the test down
// with it.
class LaunchTest : public QObject {
    Q_OBJECT

private slots:
    void refusesWithAnAnswer_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("says");
        QTest::newRow("engine words, no display") << QStringList{"find", "nut"} << "" << "'cogwright-engine find'";
        // Engine words must get their own answer even when DISPLAY is set.
        QTest::newRow("engine words with a display") << QStringList{"build", "hex-nut"} << ":99" << "'cogwright-engine build'";
        QTest::newRow("no arguments, no display") << QStringList{} << "" << "needs a display";
        QTest::newRow("an address, no display") << QStringList{"cogwright://parts/x"} << "" << "needs a display";
    }

    void refusesWithAnAnswer() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(QString, says);
        QTemporaryDir home;
        // Starts empty instead of copying the system's environment, so display variables of the
        // tester's session cannot reach the app.
        QProcessEnvironment environment;
        environment.insert("HOME", home.path());
        environment.insert("PATH", "/usr/bin:/bin");
        if (!display.isEmpty()) environment.insert("DISPLAY", display);
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(COGWRIGHT_BIN_DIR "/cogwright", arguments);
        QVERIFY(app.waitForFinished(20000));
        // An abort ends the process by a signal and would show as CrashExit; exit code 2 then
        // tells the refusal from success.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 2);
        const QString error = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(error.contains(says), qPrintable(error));
        QVERIFY2(error.contains("cogwright-engine"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(LaunchTest)
#include "launch_test.moc"
