// The app as a person meets it, under a virtual X display with a tray host: the tray menu
// with the real engine's health, the viewer window showing the engine's real viewer page and
// its bridge both ways, a build appearing, a second launch handing over a cogwright://
// address, the save and folder dialogs, the page's alert and confirm, the viewer restarted
// and stopped with the app; a first launch with an address and no tray host; then the
// installed program itself, with and without a tray host. What is on screen is checked in
// the X root window.

#include "CogwrightApp.h"
#include "Rendering.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <csignal>
#include <memory>

namespace {

const QString kBin = COGWRIGHT_BIN_DIR;
const QString kEngine = kBin + "/cogwright-engine";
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

// The share of pixels in `area` of `image` that are light (the part, the list's text).
double lightShare(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return 0;
    qint64 light = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 90 && qGreen(pixel) > 90 && qBlue(pixel) > 90)
                ++light;
        }
    return double(light) / (qint64(inside.width()) * inside.height());
}

bool running(qint64 pid) {
    QFile stat("/proc/" + QString::number(pid) + "/stat");
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line[state] != 'Z';  // a zombie has ended
}

// The `cogwright-engine viewer` process started by `parent`, or 0.
qint64 viewerChildOf(qint64 parent) {
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');  // state, parent, ...
        if (fields.size() < 2 || fields[1].toLongLong() != parent || !running(entry.toLongLong()))
            continue;
        QFile command("/proc/" + entry + "/cmdline");
        command.open(QIODevice::ReadOnly);
        if (command.readAll().split('\0').contains("viewer"))
            return entry.toLongLong();
    }
    return 0;
}

QJsonDocument engine(const QStringList& args) {
    QProcess process;
    process.start(kEngine, args);
    process.waitForFinished(120000);
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

// Hands the next modal dialog of type T to `answer` once it is up, while whatever opened it
// may be waiting in its own event loop.
template <typename T>
void answerNextDialog(std::function<void(T*)> answer) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start(50);
}

// Sends `signal` to one process; never to a group, as kill() does for 0 and below.
void signalProcess(qint64 pid, int signal) {
    QVERIFY(pid > 0);
    ::kill(static_cast<pid_t>(pid), signal);
}

// Whether an app answers as the running instance for this HOME.
bool instanceAnswers() {
    QLocalSocket socket;
    socket.connectToServer(instanceServerName());
    const bool answered = socket.waitForConnected(200);
    socket.abort();
    return answered;
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<CogwrightApp> app_;
    QString buildId_;

    QWebEngineView* view() { return app_->window() ? app_->window()->view() : nullptr; }
    QVariant page(const QString& script) { return view() ? evaluate(view(), script) : QVariant(); }
    QString text(const QString& id) {
        return page("(document.getElementById('" + id + "') || {}).textContent").toString();
    }
    void click(const QString& selector) { page("document.querySelector('" + selector + "').click()"); }
    // Records every call of the page function `name` in window.calls.name, then runs it.
    void record(const QString& name) {
        page("window.calls = window.calls || {}; window.calls." + name + " = [];"
             "{ const f = window." + name + "; window." + name +
             " = (value) => { window.calls." + name + ".push(value); return f(value); }; }");
    }
    QJsonArray calls(const QString& name) {
        return QJsonDocument::fromJson(page("JSON.stringify(window.calls." + name + ")").toByteArray()).array();
    }
    QAction* command(const QString& text) {
        for (QAction* action : app_->window()->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        qFatal("the window has no command %s", qPrintable(text));
    }
    // Where the page element `selector` is on the screen, in X root window pixels.
    QRect onScreen(const QString& selector) {
        const QJsonObject box = QJsonDocument::fromJson(
            page("JSON.stringify(document.querySelector('" + selector + "').getBoundingClientRect())").toByteArray()).object();
        const double zoom = view()->zoomFactor();
        const QPoint origin = view()->mapToGlobal(QPoint(0, 0));
        return QRect(origin.x() + int(box["x"].toDouble() * zoom), origin.y() + int(box["y"].toDouble() * zoom),
                     int(box["width"].toDouble() * zoom), int(box["height"].toDouble() * zoom));
    }
    bool listed(const QString& id) { return page("!!document.querySelector('#builds li[data-id=\"" + id + "\"]')").toBool(); }

private slots:
    void initTestCase() {
        QDir().mkpath(kArtefacts);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        app_ = std::make_unique<CogwrightApp>(kEngine, kEngine, kBin + "/..");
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
        // The page read the engine's status with its token, and its "hello" was answered
        // with the app's state, which shows in its settings and the app-only buttons.
        const QString version = app_->model().version();
        QTRY_COMPARE_WITH_TIMEOUT(text("version"), "engine " + version, 30000);
        QVERIFY(view()->url().query().contains("token=" + app_->model().viewerToken()));
        QTRY_COMPARE_WITH_TIMEOUT(text("update-state"), "Cogwright " + version + " is up to date.", 10000);
        QCOMPARE(page("document.getElementById('change-folder').hidden").toBool(), false);
        QTRY_COMPARE(app_->model().shownView().value_or(QString()), QStringLiteral("home"));
        // A page message reaches the model: zoom in, and the page hears the new zoom.
        record("cogwrightApp");
        page("window.webkit.messageHandlers.cogwright.postMessage({action: 'zoom', to: 'in'})");
        QTRY_COMPARE(app_->model().viewerZoom(), 1.1);
        QTRY_COMPARE(calls("cogwrightApp").last().toObject().value("zoom").toDouble(), 1.1);
        QTRY_COMPARE(view()->zoomFactor(), 1.1);
        page("window.webkit.messageHandlers.cogwright.postMessage({action: 'zoom'})");
        QTRY_COMPARE(app_->model().viewerZoom(), 1.0);
        QTRY_COMPARE(calls("cogwrightApp").last().toObject().value("zoom").toDouble(), 1.0);
    }

    void theWindowsZoomCommandsStopAtTheirEnds() {
        const auto enabled = [this] {
            QStringList names;
            for (const QString name : {"Actual Size", "Zoom In", "Zoom Out"})
                if (command(name)->isEnabled())
                    names << name;
            return names;
        };
        QCOMPARE(enabled(), (QStringList{"Zoom In", "Zoom Out"}));
        while (command("Zoom In")->isEnabled())
            command("Zoom In")->trigger();
        QCOMPARE(app_->model().viewerZoom(), 3.0);
        QCOMPARE(enabled(), (QStringList{"Actual Size", "Zoom Out"}));
        while (command("Zoom Out")->isEnabled())
            command("Zoom Out")->trigger();
        QCOMPARE(app_->model().viewerZoom(), 0.5);
        QCOMPARE(enabled(), (QStringList{"Actual Size", "Zoom In"}));
        QTRY_COMPARE(view()->zoomFactor(), 0.5);
        command("Actual Size")->trigger();
        QCOMPARE(app_->model().viewerZoom(), 1.0);
    }

    void aBuildAppearsInTheWindowsList() {
        buildId_ = engine({"build", "hex-nut", "size=iso4032:M8"}).object().value("build").toString();
        QVERIFY(!buildId_.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(listed(buildId_), 10000);
    }

    void aSecondLaunchShowsTheBuild() {
        QProcess second;
        second.start(kBin + "/cogwright", {"cogwright://parts/" + buildId_});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(page("location.hash").toString(), "#parts/" + buildId_, 10000);
        QTRY_COMPARE(app_->model().shownView().value_or(QString()), "parts/" + buildId_);
        QCOMPARE(page("document.getElementById('view-parts').hidden").toBool(), false);
        QTRY_VERIFY(text("part-title") == "Hex nut ISO 4032 - M8");
        // The part is drawn in the window's web view, as in the engine's own browser test.
        QTRY_COMPARE_WITH_TIMEOUT(page("document.getElementById('canvas-box').dataset.drawn").toString(), buildId_,
                                  20000);
        QTest::qWait(500);
        // What a person sees: the X server's root window, with the part list and the part on it.
        const QImage root = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QVERIFY(root.save(kArtefacts + "/viewer-window.png"));
        const double list = lightShare(root, onScreen("#builds li.selected"));
        const double part = lightShare(root, onScreen("#canvas-box"));
        QVERIFY2(list > 0.01, qPrintable(QString("the list's text covers %1%").arg(list * 100)));
        QVERIFY2(part > 0.02, qPrintable(QString("the part covers %1% of its stage").arg(part * 100)));
    }

    void savingABuildGoesThroughTheSaveDialog() {
        record("cogwrightSaved");
        // The dialog offers the page's file name and only the format's type; cancelling sends
        // the page nothing.
        QString offered;
        QStringList filters;
        answerNextDialog<QFileDialog>([&](QFileDialog* dialog) {
            offered = dialog->selectedFiles().value(0);
            filters = dialog->nameFilters();
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            dialog->reject();
        });
        click("[data-export=\"3mf\"]");
        QTRY_VERIFY_WITH_TIMEOUT(!offered.isEmpty(), 10000);
        QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("hex-nut-iso-4032-m8.3mf"));
        QCOMPARE(filters, QStringList{"3MF document (*.3mf)"});
        QTest::qWait(500);
        QCOMPARE(calls("cogwrightSaved").size(), 0);

        // Confirming exports through the viewer and tells the page where the file went.
        const QString path = dir_.filePath("saved/nut.step");
        QDir().mkpath(dir_.filePath("saved"));
        answerNextDialog<QFileDialog>([&](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->clear();
            QTest::keyClicks(name, path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        click("[data-export=step]");
        QTRY_COMPARE_WITH_TIMEOUT(calls("cogwrightSaved").size(), 1, 30000);
        const QJsonObject saved = calls("cogwrightSaved").first().toObject();
        QCOMPARE(saved.value("path").toString(), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(12) == "ISO-10303-21");
        QCOMPARE(text("part-message"), "Saved " + path);
    }

    void pageMessagesWithMissingOrMistypedFieldsDoNothing() {
        const auto post = [this](const QString& body) {
            page("window.webkit.messageHandlers.cogwright.postMessage(" + body + ")");
        };
        for (const QString& body : {"{action: 'saveAs', build: '" + buildId_ + "', format: 'stl'}",
                                    "{action: 'saveAs', build: '" + buildId_ + "', format: 'stl', name: 7}",
                                    QStringLiteral("{action: 7}"), QStringLiteral("'saveAs'"),
                                    QStringLiteral("{action: 'no such action'}")})
            post(body);
        QTest::qWait(500);
        QVERIFY(!QApplication::activeModalWidget());
        // A "shown" without a text view leaves no view recorded.
        QVERIFY(app_->model().shownView());
        post("{action: 'shown', view: 5}");
        QTRY_VERIFY(!app_->model().shownView());
        QVERIFY(view()->isVisible());
    }

    void changingThePartsFolderFromThePage() {
        const QString folder = QDir::homePath() + "/Printed parts";
        QDir().mkpath(folder);
        record("cogwrightRefresh");
        page("location.hash = 'settings'");
        QTRY_COMPARE(page("document.getElementById('view-settings').hidden").toBool(), false);
        answerNextDialog<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            dialog->setDirectory(folder);
            static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept, as its button
        });
        click("#change-folder");
        QTRY_COMPARE_WITH_TIMEOUT(app_->model().detail().value_or(QString()), QStringLiteral("New parts go to ~/Printed parts"),
                                  20000);
        QCOMPARE(engine({"status"}).object().value("parts_folder").toString(), folder);
        // The page is told to read its data again, and shows the new folder.
        QTRY_COMPARE_WITH_TIMEOUT(calls("cogwrightRefresh").size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(text("parts-folder"), folder, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app_->model().partsFolder().toLocalFile(), folder, 10000);
    }

    void thePagesAlertAndConfirmAreTheWindowsDialogs() {
        QString alerted;
        answerNextDialog<QMessageBox>([&](QMessageBox* box) {
            alerted = box->text();
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
        page("window.alert('The page speaks'); window.afterAlert = true");
        QCOMPARE(alerted, QStringLiteral("The page speaks"));
        QCOMPARE(page("window.afterAlert").toBool(), true);

        // The page's own confirm before deleting: Cancel keeps the build, OK deletes it.
        page("location.hash = 'parts/" + buildId_ + "'");
        QTRY_COMPARE_WITH_TIMEOUT(page("document.getElementById('actions').hidden").toBool(), false, 10000);
        QString asked;
        const auto answerConfirm = [&](QMessageBox::StandardButton button) {
            asked.clear();
            answerNextDialog<QMessageBox>([&asked, button](QMessageBox* box) {
                asked = box->text();
                QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
                box->button(button)->click();
            });
            click("#delete");
            QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 10000);
        };
        answerConfirm(QMessageBox::Cancel);
        QCOMPARE(asked, QStringLiteral("Delete Hex nut ISO 4032 - M8? Its files go to the Trash."));
        QTest::qWait(1000);
        QVERIFY(listed(buildId_));
        QCOMPARE(engine({"history"}).array().size(), 1);
        answerConfirm(QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(!listed(buildId_), 10000);
        QCOMPARE(engine({"history"}).array().size(), 0);
    }

    void aViewerThatDiedIsStartedAgainWhenTheWindowOpens() {
        const qint64 first = app_->model().viewerProcessId();
        const int port = app_->model().viewerUrl().port();
        app_->window()->close();
        QTRY_VERIFY(!app_->window());
        signalProcess(first, SIGKILL);
        QTRY_VERIFY(app_->model().viewerUrl().isEmpty());
        app_->showView("parts");
        QTRY_VERIFY_WITH_TIMEOUT(app_->model().viewerUrl().port() > 0 && app_->model().viewerUrl().port() != port, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(view()->url().port(), app_->model().viewerUrl().port(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app_->model().shownView().value_or(QString()), QStringLiteral("parts"), 20000);
        QCOMPARE(view()->url().fragment(), QStringLiteral("parts"));
        QTRY_COMPARE_WITH_TIMEOUT(page("document.getElementById('view-parts').hidden").toBool(), false, 10000);
    }

    void closingTheAppStopsTheViewer() {
        const qint64 viewer = app_->model().viewerProcessId();
        QVERIFY(running(viewer));
        app_->window()->close();
        QTRY_VERIFY(!app_->window());
        QVERIFY(running(viewer));  // the window's closing leaves the app in the tray
        app_.reset();
        QVERIFY(!running(viewer));
    }

    void theInstalledAppHandsOverAndQuitsCleanlyWhenAskedToStop() {
        QProcess app;
        app.start(kBin + "/cogwright");
        QTRY_VERIFY_WITH_TIMEOUT(instanceAnswers(), 20000);
        QTest::qWait(1000);
        QCOMPARE(viewerChildOf(app.processId()), 0);  // in the tray, no window and no viewer

        QProcess second;
        second.start(kBin + "/cogwright", {"cogwright://parts/anything"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(viewerChildOf(app.processId()) != 0, 20000);
        const qint64 viewer = viewerChildOf(app.processId());

        signalProcess(app.processId(), SIGTERM);
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QTRY_VERIFY(!running(viewer));
    }

    // Started with an address where no tray host runs, the window opens on Home while the
    // page loads: the part asked for is shown once it has. Its picture (or its 3D view)
    // fills the middle of the window, where Home has only its dark background.
    void aFirstLaunchWithAnAddressShowsThePartOnceThePageHasLoaded() {
        signalProcess(qEnvironmentVariableIntValue("TRAY_PID"), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        const QString washer = engine({"build", "plain-washer", "size=iso7089:M8"}).object().value("build").toString();
        QVERIFY(!washer.isEmpty());
        QProcess app;
        app.start(kBin + "/cogwright", {"cogwright://parts/" + washer});
        const QRect middle(400, 300, 600, 250);
        const auto partShown = [&] { return lightShare(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), middle) > 0.05; };
        QTRY_VERIFY_WITH_TIMEOUT(partShown(), 45000);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(kArtefacts + "/first-launch.png"));
        signalProcess(app.processId(), SIGTERM);
        QVERIFY(app.waitForFinished(20000));
    }

    void withoutATrayHostTheAppOpensItsWindow() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QProcess app;
        app.start(kBin + "/cogwright");
        QTRY_VERIFY_WITH_TIMEOUT(viewerChildOf(app.processId()) != 0, 20000);
        const qint64 viewer = viewerChildOf(app.processId());
        signalProcess(app.processId(), SIGTERM);
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitCode(), 0);
        QTRY_VERIFY(!running(viewer));
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Cogwright");
    QApplication::setApplicationName("Cogwright");
    chooseRendering();
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "desktop_test.moc"
