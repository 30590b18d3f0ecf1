#pragma once
// The viewer window: the engine's viewer page in a web view, joined to the app by the
// page bridge in both directions.

#include "EngineModel.h"

#include <QJsonObject>
#include <optional>
#include <QMainWindow>
#include <QWebEnginePage>

class QAction;
class QWebChannel;
class QWebEngineView;

// The object the page's messages arrive at, published on the web channel as "cogwright".
class Bridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QString& body);
signals:
    void message(QJsonObject body);
};

// The page with its alert and confirm dialogs shown on the window.
class ViewerPage : public QWebEnginePage {
    Q_OBJECT
public:
    ViewerPage(QWebEngineProfile* profile, QWidget* window);

protected:
    void javaScriptAlert(const QUrl& origin, const QString& text) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override;

private:
    QWidget* window_;
};

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(EngineModel& model, QWidget* parent = nullptr);

    QWebEngineView* view() { return view_; }
    void tellPage();
    void forgetLater(const std::optional<QString>& view);

signals:
    void closed();
    void showView(QString view);
    // The page asked for another parts folder; `then` runs once it is set.
    void changeFolder(std::function<void()> then);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Host;

    void update();
    void addCommands();
    void receive(const QJsonObject& body);
    void saveAs(const QString& build, const QString& format, const QString& name);
    void exportTo(const QString& build, const QString& format, const QString& path);
    void runScript(const QString& script);

    EngineModel& model_;
    QWebEngineView* view_;
    Host* host_;
    QWebChannel* channel_;
    Bridge* bridge_;
    QUrl address_;
    bool loaded_ = false;
    QAction* actualSize_ = nullptr;
    QAction* zoomIn_ = nullptr;
    QAction* zoomOut_ = nullptr;
};
