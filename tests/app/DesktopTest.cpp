// The app as a person meets it, under a virtual X display with a tray host: the tray menu
// with the real engine's health, the viewer window and its page bridge, a build appearing,
// a second launch handing over a cogwright:// address, and the viewer stopping with the
// app. The page is served by a stand-in viewer server (standin_viewer.py).

#include "CogwrightApp.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <csignal>
#include <memory>

namespace {

const QString kBin = COGWRIGHT_BIN_DIR;
const QString kArtefacts = COGWRIGHT_BUILD_DIR "/tests/artefacts";

QVariant evaluate(QWebEngineView* view, const QString& script) {
    QVariant result;
    QEventLoop loop;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        loop.quit();
    });
    loop.exec();
    return result;
}

bool running(qint64 pid) { return pid > 0 && QFile::exists("/proc/" + QString::number(pid)); }

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<CogwrightApp> app_;
    QString buildId_;

    QWebEngineView* view() { return app_->window() ? app_->window()->view() : nullptr; }
    QVariant page(const QString& script) { return view() ? evaluate(view(), script) : QVariant(); }

private slots:
    void initTestCase() {
        QDir().mkpath(kArtefacts);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        app_ = std::make_unique<CogwrightApp>(kBin + "/cogwright-engine", qEnvironmentVariable("COGWRIGHT_TEST_VIEWER"),
                                              kBin + "/..");
        QVERIFY(app_->listen(instanceServerName()));
        app_->start();
    }

    void theTrayMenuCarriesTheHealthOfTheRealStatus() {
        QTRY_COMPARE_WITH_TIMEOUT(app_->model().health(), Health::NeedsConnection, 20000);
        QMenu* menu = app_->tray().menu();
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Connect an AI app to start"));
        QVERIFY(app_->tray().icon()->isVisible());
        menu->popup(QPoint(40, 40));
        QTRY_VERIFY(menu->isVisible());
        QTest::qWait(300);
        QVERIFY(menu->grab().save(kArtefacts + "/tray-menu.png"));
        menu->hide();
    }

    void theViewerWindowLoadsThePageAndTheBridgeWorksBothWays() {
        QAction* show = nullptr;
        for (QAction* action : app_->tray().menu()->actions())
            if (action->text() == "Show Cogwright")
                show = action;
        QVERIFY(show);
        show->trigger();
        QVERIFY(app_->window() && app_->window()->isVisible());
        // The page's "hello" is answered with the app's state, carried by the bridge.
        QTRY_VERIFY_WITH_TIMEOUT(page("window.appStates && window.appStates.length").toInt() > 0, 30000);
        const QJsonObject state = QJsonDocument::fromJson(page("JSON.stringify(window.appStates[0])").toByteArray()).object();
        QCOMPARE(state.value("version").toString(), QStringLiteral("1.4.0"));
        QCOMPARE(state.value("zoom").toDouble(), app_->model().viewerZoom());
        QVERIFY(state.contains("update") && state.value("update").isNull());
        QVERIFY(view()->url().query().contains("token=" + app_->model().viewerToken()));
        QTRY_COMPARE(page("window.buildsStatus").toInt(), 200);
        // A page message reaches the model: zoom in, and the page hears the new zoom.
        page("window.webkit.messageHandlers.cogwright.postMessage({action: 'zoom', to: 'in'})");
        QTRY_COMPARE(app_->model().viewerZoom(), 1.1);
        QTRY_COMPARE(page("window.appStates[window.appStates.length - 1].zoom").toDouble(), 1.1);
        QTRY_COMPARE(view()->zoomFactor(), 1.1);
        page("window.webkit.messageHandlers.cogwright.postMessage({action: 'zoom'})");
        QTRY_COMPARE(app_->model().viewerZoom(), 1.0);
    }

    void aBuildAppearsInTheWindowsList() {
        QProcess engine;
        engine.start(kBin + "/cogwright-engine", {"build", "hex-nut", "size=iso4032:M8"});
        QVERIFY(engine.waitForFinished(120000));
        QCOMPARE(engine.exitCode(), 0);
        buildId_ = QJsonDocument::fromJson(engine.readAllStandardOutput()).object().value("build").toString();
        QVERIFY(!buildId_.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            page("!!document.querySelector('#builds li[data-id=\"" + buildId_ + "\"]')").toBool(), 10000);
    }

    void aSecondLaunchShowsTheBuild() {
        QProcess second;
        second.start(kBin + "/cogwright", {"cogwright://parts/" + buildId_});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(page("document.getElementById('shown').textContent").toString(),
                                  "parts/" + buildId_, 10000);
        QTRY_COMPARE(app_->model().shownView().value_or(QString()), "parts/" + buildId_);
        QTest::qWait(500);
        QWindow* window = app_->window()->windowHandle();
        QVERIFY(window->screen()->grabWindow(app_->window()->winId()).save(kArtefacts + "/viewer-window.png"));
    }

    void aViewerThatDiedIsStartedAgainWhenTheWindowOpens() {
        const qint64 first = app_->model().viewerProcessId();
        const int port = app_->model().viewerUrl().port();
        app_->window()->close();
        QTRY_VERIFY(!app_->window());
        ::kill(static_cast<pid_t>(first), SIGKILL);
        QTRY_VERIFY(!running(first));
        app_->showView("parts");
        QTRY_VERIFY_WITH_TIMEOUT(app_->model().viewerUrl().port() > 0 && app_->model().viewerUrl().port() != port, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(view()->url().port(), app_->model().viewerUrl().port(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page("document.getElementById('shown').textContent").toString(),
                                  QStringLiteral("parts"), 20000);
        QCOMPARE(view()->url().fragment(), QStringLiteral("parts"));
    }

    void closingTheAppStopsTheViewer() {
        const qint64 viewer = app_->model().viewerProcessId();
        QVERIFY(running(viewer));
        app_->window()->close();
        QTRY_VERIFY(!app_->window());
        QVERIFY(running(viewer));  // the window's closing leaves the app in the tray
        app_.reset();
        QVERIFY(!running(viewer));
        QFile log(qEnvironmentVariable("STANDIN_VIEWER_LOG"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll().contains("stopped"), "the viewer was killed, not stopped by its input closing");
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Cogwright");
    QApplication::setApplicationName("Cogwright");
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "DesktopTest.moc"
