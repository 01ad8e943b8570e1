// The settings window of the application: made once, with the services it
// edits, and opened by itself at the first start.
#include "orvane/OrvaneApplication.h"

#include "orvane/OrvaneServices.h"

#include "controller/AppController.h"
#include "controller/AppControllerServices.h"
#include "connections/KVConnectionManager.h"
#include "contacts/AddressBook.h"
#include "core/PreferencesManager.h"
#include "display/KVGhostWindowArbiter.h"
#include "preferences/ConnectionSettingsAuthority.h"
#include "preferences/PreferencesPanelController.h"
#include "preferences/UriSchemeHandlerRegistry.h"
#include "scripts/AppControllerScripting.h"
#include "update/SoftwareUpdatePane.h"
#include "update/UpdateManager.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

namespace {

// The desktop entry's file name, used both to register the running program as a link handler and
// as the application identifier the settings window is given.
const char* const kDesktopEntry = "org.orvane.Orvane.desktop";

} // namespace

// Builds the settings window on the first call and returns that same window on every later one, so
// the authority, the link registry and the window are made only once per application object.
PreferencesPanelController* OrvaneApplication::preferencesWindow()
{
    if (m_preferencesWindow)
        return m_preferencesWindow;
    m_connectionSettingsAuthority = new PolkitAuthority(this);
    m_linkRegistry = std::make_unique<GioUriSchemeHandlerRegistry>();
    // A program run from where it was built has no desktop entry yet: it
    // gets the user's own, so that links can be given to it.
    GioUriSchemeHandlerRegistry::registerRunningProgram(QString::fromLatin1(kDesktopEntry), QStringLiteral("Orvane"));

    PreferencesPanelController::Parts parts;
    // Until the plug-in registration step has set m_connectionManager, the window edits the
    // services' own connection manager instead.
    parts.manager = m_connectionManager ? m_connectionManager : &m_services.connectionManager();
    parts.defaults = &m_defaults;
    parts.preferences = &m_services.preferences();
    parts.alerts = &m_services.alerts();
    parts.authority = m_connectionSettingsAuthority;
    parts.ringTonePlayer = m_ringTone.get();
    parts.linkRegistry = m_linkRegistry.get();
    parts.applicationIdentifier = QString::fromLatin1(kDesktopEntry);
    // These callbacks capture this and run later, from the window, so they read the application's
    // state at the time they are called.
    parts.applicationIsShuttingDown = [this] { return m_appController->applicationIsShuttingDown(); };
    parts.validateSettingsAndConnections = [this] { validateSettingsAndConnections(); };
    parts.availableScriptFiles = [] { return AppControllerScripting::availableScriptFiles(); };
    parts.builtInScriptFolder = AppControllerScripting::pathToBuiltinScriptFiles();
    // Offered group names drop the empty name and duplicates and are sorted without regard to
    // case: {"Work", "", "family", "Work"} becomes {"family", "Work"}.
    parts.addressBookGroups = [this] {
        QStringList groups = m_services.addressBook().groupNames();
        groups.removeAll(QString());
        groups.removeDuplicates();
        groups.sort(Qt::CaseInsensitive);
        return groups;
    };
    parts.showCallerID
        = [this](const QVariantMap& caller) { m_services.arbiter().showCallerIDGhostWindowForDictionary(caller); };
    parts.makeSoftwareUpdatePane = [this] { return new SoftwareUpdatePane(m_services.updates()); };
    m_preferencesWindow = new PreferencesPanelController(parts, AppControllerScripting::availableScriptFiles());
    // With this attribute off, closing the settings window does not count toward Qt's
    // quit-on-last-window-closed rule.
    m_preferencesWindow->setAttribute(Qt::WA_QuitOnClose, false);
    return m_preferencesWindow;
}

void OrvaneApplication::showPreferencesWindow()
{
    // A headless run has no display, so the request is only logged and no window is made.
    if (m_settings.headless) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "the settings window needs a display; set settings with orvane-defaults");
        return;
    }
    // Until a line is set up (the tray's "Set up a telephone connection…")
    // the window says how to begin.
    if (m_connectionManager && m_connectionManager->connectionList().count() == 0)
        preferencesWindow()->showWindowForFirstRun();
    else
        preferencesWindow()->showWindow();
}

// Opens the first-run pane only when all of these hold: there is a display, the stored connections
// are in use (not the demo's), a connection manager is already set up and no connection is
// configured.
void OrvaneApplication::openPreferencesAtFirstRun()
{
    if (m_settings.headless || !m_settings.useStoredConnections || !m_connectionManager
        || m_connectionManager->connectionList().count() > 0)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
        "no telephone connection is configured: opening the settings on the Connections pane");
    preferencesWindow()->showWindowForFirstRun();
}
