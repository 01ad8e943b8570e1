#pragma once

// Brings the application up once the application object exists: the caller
// display, the contact sources, the call handling, the telephony plug-ins and
// the configured connections, each step guarded and logged on its own, and
// takes it down again at the end. The process-wide services come from the
// composition root (OrvaneServices), which this object starts and hands on.
// With headless output every caller and status shown goes to standard output
// instead of a window.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class AppController;
class BonjourServer;
class BonjourWindowController;
class CallScriptLauncher;
class CallTracker;
class CalledContactsHistory;
class Contact;
class ContactSearchController;
class DialRequestQueue;
class HeadlessOutput;
class KVAlertPresenter;
class KVConnectionDescriptionStore;
class KVConnectionManager;
class KVConnectionOutageReporter;
class LocalUsersService;
class OrvaneServices;
class RingTonePlayer;
class StatusPanel;
class StorageProblemReporter;
class SupportCommands;
class SystemPowerMonitor;
class TrayStatus;
class UserDefaults;

class OrvaneApplication : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        bool headless = false;
        // Connection descriptions that replace the stored ones (the demo);
        // empty: the settings store's list.
        QVariantList connectionDescriptions;
        bool useStoredConnections = true;
    };

    OrvaneApplication(OrvaneServices& services, const Settings& settings, QObject* parent = nullptr);
    ~OrvaneApplication() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    AppController* appController() const { return m_appController.get(); }

    // A telephone-number link (tel:, callto:, call:, orvane:) from the
    // command line or a second start: dials it on the default connection.
    void handleLink(const QString& url);
    // Dials on the default connection, at once or once the line is logged in
    // (at most 15 s later), counts the call in the call tracker and adds it to
    // the call history; `done` hears whether the request went out.
    void makeCall(const QString& number, std::function<void(bool dialled)> done = {});
    // False when the line could not take the request (it is down).
    bool hangUp();
    // Calls the contact's selected number on the default connection (the
    // Local Users window's double click).
    bool callContact(const std::shared_ptr<Contact>& contact);
    // Shows (creating it once) the Local Users window; nothing when headless.
    void showBonjourWindow();
    // Another launch of the application: brings the status panel forward.
    void activate();
    // Settings validated; active connections with missing mandatory settings
    // are named in one alert; then the connections' status is refreshed.
    void validateSettingsAndConnections();
    // Logs an operating-system update since the last start ("HighestOsVersion").
    static void recordOperatingSystemVersion(UserDefaults& defaults);
    void systemWillSleep();
    void systemWokeUp();

    // Runs one start-up step; an exception is logged with errorFormat
    // ("caught exception in ...: %@") and the next step runs.
    static void runGuarded(const char* errorFormat, const std::function<void()>& step);

private:
    void setUpCallerDisplay();
    void setUpConnectionManager();
    // Tells the user that a call was not placed because its line was down.
    void reportDroppedCall(const QString& number, const QString& lineName);
    void setUpLocalUsers();
    // The start-up step: the window when it was open, then the service,
    // both only with "BonjourEnabled" on.
    void startLocalUsers();

    OrvaneServices& m_services;
    UserDefaults& m_defaults;
    Settings m_settings;
    std::unique_ptr<CallScriptLauncher> m_scripts;
    std::unique_ptr<BonjourServer> m_bonjour;
    std::unique_ptr<LocalUsersService> m_localUsers;
    BonjourWindowController* m_bonjourWindow = nullptr;
    std::unique_ptr<RingTonePlayer> m_ringTone;
    std::unique_ptr<ContactSearchController> m_searchController;
    std::unique_ptr<KVConnectionDescriptionStore> m_connectionStore;
    std::unique_ptr<KVConnectionOutageReporter> m_outageReporter;
    std::unique_ptr<AppController> m_appController;
    CallTracker* m_callTracker = nullptr;
    CalledContactsHistory* m_calledContacts = nullptr;
    HeadlessOutput* m_headlessOutput = nullptr;
    StatusPanel* m_statusPanel = nullptr;
    SystemPowerMonitor* m_power = nullptr;
    SupportCommands* m_support = nullptr;
    TrayStatus* m_tray = nullptr;
    StorageProblemReporter* m_storageProblems = nullptr;
    // Calls that wait for their line to log in.
    DialRequestQueue* m_dialRequests = nullptr;
    // Set once the plug-ins are being registered (a start-up step).
    KVConnectionManager* m_connectionManager = nullptr;
};
