#pragma once

// The Logging window: switches groups of trace keys and single trace keys on
// and off without typing commands, and shows the end of the current log file
// as it grows, with "Copy" and "Open Log Folder" for sending the log to
// support. Closing the window stores the settings and applies them at once
// (the trace keys are read again).

#include "diagnostics/LoggingConfiguration.h"

#include <QWidget>

#include <functional>
#include <memory>

class LiveLogView;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class UserDefaults;

class LoggingController : public QWidget
{
    Q_OBJECT
public:
    enum Column { NameColumn = 0, StateColumn = 1 };

    // categories: empty reads LoggingConfig.json of the application's resources.
    explicit LoggingController(
        UserDefaults& defaults, const QList<LoggingCategory>& categories = {}, QWidget* parent = nullptr);
    ~LoggingController() override;

    // The log file shown (the application's current one).
    void setLogFile(const QString& path);
    // What "Open Log Folder" does (the desktop's file manager by default).
    void setLogFolderOpener(std::function<void()> opener) { m_openLogFolder = std::move(opener); }

    QTableWidget* tableView() const { return m_table; }
    LiveLogView* logView() const { return m_logView; }
    const LoggingConfiguration& configuration() const { return *m_configuration; }
    bool selectedSettingCanBeDeleted() const;

public Q_SLOTS:
    // Shows the window in front; a window that was closed starts from the
    // stored settings again.
    void openLoggingPanel();
    void openLogFolder();
    void addSetting();
    void removeSetting();
    void copyLog();

Q_SIGNALS:
    // After the settings were stored and applied.
    void settingsApplied();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void reloadTable();
    void itemChanged(QTableWidgetItem* item);
    void windowWillClose();

    UserDefaults& m_defaults;
    QList<LoggingCategory> m_categories;
    std::unique_ptr<LoggingConfiguration> m_configuration;
    QTableWidget* m_table = nullptr;
    QPushButton* m_removeButton = nullptr;
    LiveLogView* m_logView = nullptr;
    std::function<void()> m_openLogFolder;
    bool m_reloading = false;
};
