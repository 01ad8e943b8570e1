#pragma once

// The composition root of the program: builds the process-wide services once,
// in start-up order, owns them, and installs them behind their class-level
// accessors (UserDefaults::standard(), PreferencesManager::sharedInstance(),
// KVGhostWindowArbiter::arbiter(), ...), which stay thin look-ups for code
// that cannot be handed them. Everything else gets them as constructor
// arguments from the application object.
//
//   1. the main-thread hand-off and the settings (with the launch arguments),
//      as soon as the application object exists: the log, the single-instance
//      check and the demo need them (constructor);
//   2. once the settings file is known to be readable (an unreadable one is
//      set aside first) and this start goes on, startApplicationServices():
//      the settings store with the central configuration and the keyring, the
//      address book (read in the background from here on) and its contact
//      source, the call points, the alerts, the call-script runner, the
//      caller display, the connection manager and the update bookkeeping.
//
// The destructor takes them down in the opposite order and clears the
// accessors; the address book stays with the application object (a search
// may still read it on its thread as the program ends). Main thread only.

#include <memory>

class AddressBook;
class CallTracker;
class ContactDataSourceAB;
class KVAlertPresenter;
class KVAppleScriptLauncher;
class KVConnectionManager;
class KVGhostWidgetFactory;
class KVGhostWindowArbiter;
class PreferencesManager;
class UpdateManager;
class UserDefaults;

class OrvaneServices
{
public:
    OrvaneServices();
    ~OrvaneServices();
    OrvaneServices(const OrvaneServices&) = delete;
    OrvaneServices& operator=(const OrvaneServices&) = delete;

    // Headless: alerts are logged and answer their default button.
    void startApplicationServices(bool headless);
    bool applicationServicesStarted() const { return m_preferences != nullptr; }

    UserDefaults& settings() const { return *m_settings; }
    // After startApplicationServices():
    PreferencesManager& preferences() const { return *m_preferences; }
    AddressBook& addressBook() const { return *m_addressBook; }
    const std::shared_ptr<ContactDataSourceAB>& addressBookSource() const { return m_addressBookSource; }
    CallTracker& callTracker() const { return *m_callTracker; }
    KVAlertPresenter& alerts() const { return *m_alerts; }
    KVAppleScriptLauncher& scriptLauncher() const { return *m_scriptLauncher; }
    KVGhostWindowArbiter& arbiter() const { return *m_arbiter; }
    KVConnectionManager& connectionManager() const { return *m_connectionManager; }
    UpdateManager& updates() const { return *m_updates; }

private:
    std::unique_ptr<UserDefaults> m_settings;
    std::unique_ptr<PreferencesManager> m_preferences;
    AddressBook* m_addressBook = nullptr; // the application object's child
    std::shared_ptr<ContactDataSourceAB> m_addressBookSource;
    std::unique_ptr<CallTracker> m_callTracker;
    std::unique_ptr<KVAlertPresenter> m_alerts;
    std::unique_ptr<KVAppleScriptLauncher> m_scriptLauncher;
    std::unique_ptr<KVGhostWidgetFactory> m_ghostWidgets;
    std::unique_ptr<KVGhostWindowArbiter> m_arbiter;
    std::unique_ptr<KVConnectionManager> m_connectionManager;
    std::unique_ptr<UpdateManager> m_updates;
};
