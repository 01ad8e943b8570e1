#pragma once

// The diagnostics commands of the application's menu: "Logging…" (the
// Logging window, made on first use), "Open Log Folder" and "Save
// Diagnostics for Support…" (the support archive, written where the user
// chooses).

#include <QObject>
#include <QString>

#include <functional>

class KVAlertPresenter;
class LoggingController;
class QAction;
class UserDefaults;

class DiagnosticsMenu : public QObject
{
    Q_OBJECT
public:
    // alerts: where the result of saving the archive is shown (not owned).
    DiagnosticsMenu(UserDefaults& defaults, KVAlertPresenter* alerts, QObject* parent = nullptr);
    ~DiagnosticsMenu() override;

    QList<QAction*> actions() const { return { m_logging, m_logFolder, m_bundle }; }
    // Null until the window was opened once.
    LoggingController* loggingController() const { return m_controller; }

    // Asks where to save the archive (suggested: a path in the home folder);
    // an empty answer cancels. A file dialog by default.
    using FileChooser = std::function<QString(const QString& suggestedPath)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void setLogFolderOpener(std::function<void()> opener);

public Q_SLOTS:
    void openLoggingPanel();
    void openLogFolder();
    void saveDiagnosticsBundle();

private:
    UserDefaults& m_defaults;
    KVAlertPresenter* m_alerts;
    QAction* m_logging;
    QAction* m_logFolder;
    QAction* m_bundle;
    LoggingController* m_controller = nullptr;
    FileChooser m_chooseFile;
    std::function<void()> m_openLogFolder;
};
