#pragma once

// The application icon in the system tray: grey until the settings are
// validated and a line is connected, with the status text as its tool tip
// and the application's menu (TrayMenu).

#include <QObject>
#include <QString>

#include <functional>

class AppController;
class QAction;
class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;
class StatusPanel;
class TrayMenu;

class TrayStatus : public QObject
{
    Q_OBJECT
public:
    TrayStatus(AppController* controller, StatusPanel* statusPanel, QObject* parent = nullptr);
    // Adds the debug menu (shown only when "DebugMode" is on) with this action.
    void addDebugAction(const QString& title, const std::function<void()>& action);
    // Adds a group of commands above "Quit", after a separator.
    void addActions(const QList<QAction*>& actions);
    QMenu* menu() const;
    TrayMenu* trayMenu() const { return m_menu; }
    // Adds an item above "Quit".
    void addMenuAction(const QString& title, const std::function<void()>& action);

    void show();
    void updateAppIconAndStatusText();
    void showStatusPanel();

private:
    AppController* m_controller;
    QSystemTrayIcon* m_tray = nullptr;
    TrayMenu* m_menu = nullptr;
    StatusNotifierItem* m_item = nullptr;
    StatusPanel* m_statusPanel;
};
