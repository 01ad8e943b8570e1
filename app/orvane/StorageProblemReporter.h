#pragma once

// What the user must learn about the settings and the passwords, each once:
// a settings file that could not be read at start (kept aside, Orvane runs
// with defaults), settings that cannot be saved (a full disk, a read-only
// folder), a keyring that is missing or locked (passwords stay where they
// are). Alerts go through the alert presenter; headless, a "NOTICE" line goes
// to standard output; problems that last show in the status text until they
// are over.

#include <QObject>
#include <QString>

class AppController;
class KVAlertPresenter;
class UserDefaults;

class StorageProblemReporter : public QObject
{
    Q_OBJECT
public:
    // An unreadable settings file, moved aside.
    struct BrokenSettingsFile
    {
        QString path;
        QString keptAs;
        QString reason;
        bool isBroken() const { return !path.isEmpty(); }
    };

    // Run before anything writes the settings: moves an unreadable settings
    // file aside and tells where it went and why.
    static BrokenSettingsFile keepBrokenSettingsFileAside(UserDefaults& defaults);
    static QString brokenSettingsText(const BrokenSettingsFile& file);

    StorageProblemReporter(AppController* status, KVAlertPresenter* alerts, bool headless, QObject* parent = nullptr);
    ~StorageProblemReporter() override;

    void reportBrokenSettingsFile(const BrokenSettingsFile& file);
    // Follows save failures of the settings and keyring problems from now on.
    void observe(UserDefaults& defaults);

private:
    void tell(const QString& title, const QString& text);
    void settingsSaveFailed(const QString& path, const QString& reason);
    void settingsSaved(UserDefaults& defaults);

    AppController* m_status;
    KVAlertPresenter* m_alerts;
    bool m_headless;
};
