#pragma once

// What the application offers for support and updates: the tray's
// "Logging…", "Open Log Folder", "Save Diagnostics for Support…" and
// "Software Update…", the update bookkeeping at the end of the start (with
// the notice of important changes after an upgrade past a milestone) and
// after every connect.

#include <QList>
#include <QObject>

class DiagnosticsMenu;
class KVAlertPresenter;
class KVTelephonyConnection;
class QAction;
class SoftwareUpdatePane;

class SupportCommands : public QObject
{
    Q_OBJECT
public:
    // headless: no windows (the notice of changes is only logged).
    SupportCommands(KVAlertPresenter* alerts, bool headless, QObject* parent = nullptr);
    ~SupportCommands() override;

    QList<QAction*> trayActions() const;
    void performUpdateTasks();
    static void connectionConnected(KVTelephonyConnection* connection);

private:
    void showSoftwareUpdatePane();

    bool m_headless;
    DiagnosticsMenu* m_diagnostics;
    QAction* m_softwareUpdate;
    SoftwareUpdatePane* m_softwareUpdatePane = nullptr;
};
