#pragma once

// The application icon in the system tray: grey until the settings are
// validated and a line is connected, with the status text and the item
// "Why is the app icon grey?" in its menu, and the status panel, a small
// window with the full status text.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AppController;
class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

class TrayStatus : public QObject
{
    Q_OBJECT
public:
    TrayStatus(AppController* controller, QObject* parent = nullptr);
    // Adds the debug menu (shown only when "DebugMode" is on) with this action.
    void addDebugAction(const QString& title, const std::function<void()>& action);
    ~TrayStatus() override;

    void show();
    void updateAppIconAndStatusText();
    void showStatusPanel();
    QWidget* statusPanel() const { return m_panel; }

private:
    AppController* m_controller;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_statusItem = nullptr;
    QMenu* m_debugMenu = nullptr;
    QPointer<QWidget> m_panel;
    QLabel* m_panelText = nullptr;
};
