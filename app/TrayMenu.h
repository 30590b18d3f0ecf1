#pragma once
// The tray item: its icon and the menu with the system's health and the app's commands.

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class EngineModel;
class QAction;

class TrayMenu : public QObject {
    Q_OBJECT
public:
    explicit TrayMenu(EngineModel& model, QObject* parent = nullptr);

    QMenu* menu() { return &menu_; }
    QSystemTrayIcon* icon() { return &icon_; }
    QIcon trayIcon() const;

signals:
    void showView(QString view);
    void showAbout();
    void quit();

private:
    void update();

    EngineModel& model_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    QAction* status_ = nullptr;
    QAction* detail_ = nullptr;
    QAction* installingText_ = nullptr;
    QAction* install_ = nullptr;
    QAction* check_ = nullptr;
};
