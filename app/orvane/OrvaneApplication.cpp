/*
 * Builds and runs the telephony application. The constructor creates the controller, dial queue,
 * search sources, local-users service and power monitor, and the tray and status panel unless
 * headless, in the order their dependencies need. applicationDidFinishLaunching then sets up the
 * caller display and the connection manager, starts the connections and local users, and checks
 * the settings, each step under runGuarded. m_connectionManager stays null until then, so lambdas
 * handed out earlier look it up on each call and return null or empty before that. Headless mode
 * writes log and stdout lines instead of showing panels.
 */
#include "orvane/OrvaneApplication.h"

#include "controller/AppController.h"
#include "scripts/AppControllerScripting.h"
#include "controller/AppControllerServices.h"
#include "orvane/BonjourLocalUsers.h"
#include "presence/BonjourServer.h"
#include "presence/BonjourWindowController.h"
#include "contacts/CallTracker.h"
#include "dial/CalledContactsHistory.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/ContactDataSourceEDS.h"
#include "contacts/ContactDataSourceLDAP.h"
#include "dial/ContactSearchController.h"
#include "connections/DialRequestQueue.h"
#include "controller/HangUpKeyFilter.h"
#include "controller/HeadlessOutput.h"
#include "connections/KVConnectionManager.h"
#include "connections/KVConnectionOutageReporter.h"
#include "controller/KVCtiSimulationWindowController.h"
#include "scripts/KVAppleScriptLauncher.h"
#include "display/KVGhostWindowArbiter.h"
#include "connections/KVPreferencesConnectionStore.h"
#include "connections/KVTelephonyErrorPanelController.h"
#include "orvane/MemoryConnectionStore.h"
#include "core/PreferencesManager.h"
#include "controller/StatusPanel.h"
#include "orvane/OrvaneTraceKeys.h"
#include "orvane/StorageProblemReporter.h"
#include "orvane/SupportCommands.h"
#include "orvane/SystemPowerMonitor.h"
#include "controller/TelephoneNumberLink.h"
#include "orvane/TrayStatus.h"
#include "orvane/OrvaneServices.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/AssertionHandler.h"
#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogInfo.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/KVVersionComparator.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Logged only under the start-up trace key, so a normal run says nothing about the skipped steps.
void traceSkippedStep(const char* what)
{
    KVLog::logFunctionName("applicationDidFinishLaunching", true, KVLogCondition::traceKey(kTraceStartup),
        "%s: not available in this version, skipped", what);
}

} // namespace

OrvaneApplication::OrvaneApplication(OrvaneServices& services, const Settings& settings, QObject* parent)
    : QObject(parent), m_services(services), m_defaults(services.settings()), m_settings(settings)
{
    // Before anything writes the settings: an unreadable file is kept aside
    // and the user is told below.
    const StorageProblemReporter::BrokenSettingsFile brokenSettings
        = StorageProblemReporter::keepBrokenSettingsFileAside(m_defaults);
    recordOperatingSystemVersion(m_defaults);
    // The settings store (central configuration, built-in defaults, keyring),
    // the address book, the call points that rank the contacts the user calls
    // often, the alerts, the script runner, the caller display, the
    // connection manager and the update bookkeeping, in this order.
    m_services.startApplicationServices(m_settings.headless);
    m_callTracker = &m_services.callTracker();
    KVAlertPresenter* alerts = &m_services.alerts();
    // The call history lists the contacts called last.
    m_calledContacts = new CalledContactsHistory(
        CalledContactsStore(m_services.preferences().calledContactsArchivePath()), m_defaults, this);
    // Loaded now so the history is complete before any call adds to it.
    m_calledContacts->load();
    m_scripts = std::make_unique<AppControllerScripting>(
        AppControllerScripting::Parts { &m_defaults, alerts, &m_services.scriptLauncher() });
    // Must run before the controller parts are filled, because parts.localUsers reads
    // m_localUsers, which this call creates.
    setUpLocalUsers();
    m_ringTone = std::make_unique<CanberraRingTonePlayer>();
    m_searchController = std::make_unique<ContactSearchController>();
    m_searchController->setTheAddressBookContactDataSource(m_services.addressBookSource());
    // The directory source (when "LDAPEnabled" is on) takes its password from
    // the settings store, which reads it from the keyring once; a source that
    // asked before the keyring answered connects when it has.
    PreferencesManager* preferences = &m_services.preferences();
    m_searchController->setLDAPSourceFactory([preferences](ContactSearchControllerInterface* controller) {
        auto source = ContactDataSourceLDAP::createConnecting(
            controller, [preferences] { return preferences->knownLDAPPassword(); });
        // A weak pointer keeps the observer from holding the source alive; once the source is
        // gone, a late password notification does nothing.
        const std::weak_ptr<ContactDataSourceLDAP> weak = source;
        NotificationCenter::defaultCenter().addObserver(source.get(),
            QString::fromLatin1(PreferencesManager::kLDAPPasswordLoadedNotification), nullptr,
            [weak](const KVNotification&) {
                if (const std::shared_ptr<ContactDataSourceLDAP> ldap = weak.lock())
                    ldap->passwordBecameAvailable();
            });
        return source;
    });

    // The desktop's address books (when "EDSAddressBooksEnabled" is on and
    // the service's registry answers on the session bus).
    m_searchController->setEDSSourceFactory(
        [](ContactSearchControllerInterface* controller) { return ContactDataSourceEDS::createConnecting(controller); });

    AppController::Parts parts;
    parts.defaults = &m_defaults;
    parts.arbiter = &m_services.arbiter();
    parts.searchController = m_searchController.get();
    parts.alerts = alerts;
    parts.scripts = m_scripts.get();
    parts.localUsers = m_localUsers.get();
    parts.ringTone = m_ringTone.get();
    // Headless, telephone-system errors only go to the log and activateApplication stays unset;
    // with a display they open the error panel.
    if (m_settings.headless) {
        parts.errorPanel = [](const QString& error, const QString& request) {
            KVLog::logFunctionName("errorPanel", true, KVLogCondition::always(),
                "telephone system error: %@ (request: %@)", error, request);
        };
    } else {
        parts.errorPanel = [](const QString& error, const QString& request) {
            KVTelephonyErrorPanelController::displayErrorPanelWithError(error, request);
        };
        // Brings every visible top-level window forward; hidden ones stay hidden.
        parts.activateApplication = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget* window : windows)
                if (window->isVisible())
                    window->activateWindow();
        };
    }
    m_appController = std::make_unique<AppController>(parts);
    // The queue asks for the default line each time it dials, so it gets null until
    // setUpConnectionManager has run.
    m_dialRequests = new DialRequestQueue(
        [this] { return m_connectionManager ? m_connectionManager->defaultConnection() : nullptr; }, this);
    // reportDroppedCall reads an empty line name as no line at all.
    m_dialRequests->setDropHandler(
        [this](const QString& number, const QString& lineName) { reportDroppedCall(number, lineName); });
    m_power = new SystemPowerMonitor(this);
    m_power->setHandlers([this] { systemWillSleep(); }, [this] { systemWokeUp(); });
    if (!m_settings.headless) {
        // Installed on the whole application, so the hang-up key works in any of its windows.
        qApp->installEventFilter(new HangUpKeyFilter([this] { hangUp(); }, this));
        m_statusPanel = new StatusPanel(m_appController.get(), m_defaults, this);
        m_tray = new TrayStatus(m_appController.get(), m_statusPanel, this);
        // The debug actions exist only when DebugMode is on at start-up; the simulation window
        // belongs to this object.
        if (m_defaults.boolForKey(QStringLiteral("DebugMode"))) {
            auto* simulation = new KVCtiSimulationWindowController(
                [this] { return m_connectionManager ? m_connectionManager->defaultConnection() : nullptr; },
                m_defaults, this);
            m_tray->addDebugAction(KVLocalized("Orvane", "Simulate Inbound Call…", "Simulate Inbound Call…"),
                [simulation] { simulation->showWindow(); });
            m_tray->addDebugAction(KVLocalized("Orvane", "Fire a Test Assertion", "Fire a Test Assertion"),
                [this] { KV_ASSERT(false, "test assertion from the Debug menu"); });
        }
    }
    m_support = new SupportCommands(alerts, m_settings.headless, this);
    // m_tray is null in headless mode, so the support actions appear only in the tray.
    if (m_tray)
        m_tray->addActions(m_support->trayActions());
    // Both flags start false, with a reason the status can show; validateSettingsAndConnections
    // and the connection manager's status handler set them later.
    m_appController->setSettingsAreValidated(false,
        KVLocalized(
            "Orvane", "Status: Initializing settings", "The settings have not yet been initialized."));
    m_appController->setActiveConnectionsAreConnected(false,
        KVLocalized("Orvane", "Status: Initializing connections",
            "The telephone connections have not yet been activated."));
    m_storageProblems = new StorageProblemReporter(
        m_appController.get(), alerts, m_settings.headless, this);
    // Observes first, then reports the file that was kept aside at the start of construction.
    m_storageProblems->observe(m_defaults);
    m_storageProblems->reportBrokenSettingsFile(brokenSettings);
}

OrvaneApplication::~OrvaneApplication()
{
    // The window shows the service's contacts: it goes first.
    delete m_bonjourWindow;
    // The manager comes from m_services, while the delegate, outage reporter, store and status
    // handler given to it belong to or capture this object; clearing them stops calls into freed
    // members.
    if (m_connectionManager) {
        m_connectionManager->setConnectionDelegate(nullptr);
        m_connectionManager->setOutageReporter(nullptr);
        m_connectionManager->setStatusHandler({});
        m_connectionManager->setDescriptionStore(nullptr);
    }
    // The password handler captures this object, so it is cleared too.
    m_services.preferences().setPasswordHandler({});
}

// Runs one start-up step and logs any exception, standard or not, with errorFormat. The exception
// goes no further, so launching carries on with the next step.
void OrvaneApplication::runGuarded(const char* errorFormat, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        KVLog::logFunctionName("applicationDidFinishLaunching", true, KVLogCondition::always(), errorFormat,
            QString::fromLocal8Bit(error.what()));
    } catch (...) {
        KVLog::logFunctionName("applicationDidFinishLaunching", true, KVLogCondition::always(), errorFormat,
            QStringLiteral("unknown exception"));
    }
}

// Gives the caller display each connection's name and number, read afresh on each call. Headless,
// the display's output and the controller's are followed and written to stdout.
void OrvaneApplication::setUpCallerDisplay()
{
    KVGhostWindowArbiter* arbiter = &m_services.arbiter();
    arbiter->setConnectionListProvider([this] {
        QList<KVDisplayedConnection> connections;
        if (!m_connectionManager)
            return connections;
        for (KVTelephonyConnection* connection : m_connectionManager->connectionList().connections())
            connections << KVDisplayedConnection { connection->name(), connection->connectionNumber() };
        return connections;
    });
    if (m_settings.headless) {
        m_headlessOutput = new HeadlessOutput(stdout, this);
        m_headlessOutput->follow(arbiter);
        m_headlessOutput->follow(m_appController.get());
    }
}

void OrvaneApplication::setUpLocalUsers()
{
    BonjourServer::Parts parts;
    parts.defaults = &m_defaults;
    // Looked up on each call, so the service sees connections added after launch and an empty list
    // before.
    parts.connections = [this] {
        return m_connectionManager ? m_connectionManager->connectionList().connections()
                                   : QList<KVTelephonyConnection*>();
    };
    // Captures the address-book source's raw pointer, not the shared pointer, so the source must
    // outlive the local-users service.
    parts.myContact = [source = m_services.addressBookSource().get()] { return source->myContact(); };
    parts.alerts = &m_services.alerts();
    parts.hideWindow = [this] {
        if (m_bonjourWindow)
            m_bonjourWindow->hide();
    };
    parts.loginName = ContactDataSourceAB::userLoginName();
    parts.cacheFolder = BonjourServer::standardCacheFolder();
    parts.environment.defaults = &m_defaults;
    parts.environment.recorderFolder = BJEnvironment::standardRecorderFolder();
    m_bonjour = std::make_unique<BonjourServer>(parts);
    m_localUsers = std::make_unique<BonjourLocalUsers>(m_bonjour.get());
    // The preferences window's closing restarts the service itself; the
    // window goes when the feature was switched off.
    NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("PreferencesWindowClosed"), nullptr, [this](const KVNotification&) {
            if (!m_defaults.boolForKey(QStringLiteral("BonjourEnabled")) && m_bonjourWindow)
                m_bonjourWindow->close();
        });
}

// Created on first use and reused. It does not count as a last window, so closing it never quits
// the application; headless, nothing is shown.
void OrvaneApplication::showBonjourWindow()
{
    if (m_settings.headless)
        return;
    if (!m_bonjourWindow) {
        m_bonjourWindow = new BonjourWindowController(m_bonjour.get(), &m_defaults,
            [this](const ContactPtr& contact) { callContact(contact); });
        m_bonjourWindow->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_bonjourWindow->showWindow();
}

void OrvaneApplication::startLocalUsers()
{
    if (!m_defaults.boolForKey(QStringLiteral("BonjourEnabled")))
        return;
    // The window is shown before the server starts when BonjourWindowState is set.
    if (m_defaults.boolForKey(QStringLiteral("BonjourWindowState")))
        showBonjourWindow();
    // A failed start stops the service again and rethrows, so the caller's runGuarded logs it.
    try {
        m_bonjour->startBonjourServer();
    } catch (...) {
        m_bonjour->stop();
        throw;
    }
}

// Notes the contact as last called before a line is known; with no default line nothing else
// happens and false comes back. Once a line exists, the tracker and the history count the call
// whether or not the line accepted the request, unlike makeCall, which counts only dialled calls.
bool OrvaneApplication::callContact(const ContactPtr& contact)
{
    const QString number = contact->selectedNumberString();
    m_appController->setLastCalledContact(contact);
    KVTelephonyConnection* connection
        = m_connectionManager ? m_connectionManager->defaultConnection() : nullptr;
    if (!connection) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "cannot call %@: there is no default connection", contact->name());
        return false;
    }
    const bool sent = connection->makeCallTo(number);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "calling %@ (%@) on %@: %s", contact->name(), number,
        connection->name(), sent ? "request sent" : "request refused");
    m_callTracker->noteCallForNumber(number);
    m_calledContacts->addToCalledContacts(contact);
    return sent;
}

void OrvaneApplication::setUpConnectionManager()
{
    m_connectionManager = &m_services.connectionManager();
    // Stored connections use the preferences and the keyring; otherwise the descriptions given in
    // the settings live in memory only.
    if (m_settings.useStoredConnections) {
        m_connectionStore = std::make_unique<KVPreferencesConnectionStore>(&m_services.preferences());
        // A password the keyring answered after its connection was made.
        m_services.preferences().setPasswordHandler(
            [this](const QString& connectionID, const QString& password) {
                // Every connection with that ID takes the password; an unknown ID changes nothing.
                for (KVTelephonyConnection* connection : m_connectionManager->connectionList().connections())
                    if (connection->connectionID() == connectionID)
                        connection->setConfigurationValue(QStringLiteral("password"), password);
            });
    }
    else {
        m_connectionStore = std::make_unique<MemoryConnectionStore>(m_settings.connectionDescriptions);
    }
    // Outages are forwarded to the caller display's arbiter.
    m_outageReporter
        = std::make_unique<KVConnectionOutageForwarder<KVGhostWindowArbiter>>(&m_services.arbiter());
    m_connectionManager->setDescriptionStore(m_connectionStore.get());
    m_connectionManager->setConnectionDelegate(m_appController.get());
    m_connectionManager->setOutageReporter(m_outageReporter.get());
    m_connectionManager->setConnectedHandler(&SupportCommands::connectionConnected);
    // Keeps the controller's connected flag and its reason in step with the manager's overall
    // state.
    m_connectionManager->setStatusHandler([this](bool connected, const QString& description) {
        m_appController->setActiveConnectionsAreConnected(connected, description);
    });
}

// Order matters: the connection manager is set up and its plugins registered before local users
// start, before the configured connections are initiated and before the settings are checked.
void OrvaneApplication::applicationDidFinishLaunching()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKeyOf({ kTraceStartup, kTraceAppleScript }), "");
    m_appController->setIsSleeping(false);
    m_power->registerForSystemPower();
    setUpCallerDisplay();

    runGuarded("caught exception in setting up data sources: %@",
        [this] { m_searchController->setupDataSources(); });
    runGuarded("caught exception in setting up as service provider: %@",
        [] { traceSkippedStep("services provider"); });
    // The observer only traces the change.
    runGuarded("caught exception in setting up connection changed notifications: %@", [this] {
        NotificationCenter::defaultCenter().addObserver(
            this, QString(kKVDefaultConnectionChangedNotification), nullptr, [](const KVNotification&) {
                KVLog::logFunctionName("defaultConnectionChanged", true,
                    KVLogCondition::traceKey(kTraceStartup), "default connection changed");
            });
        m_appController->observeSearchResults();
    });
    runGuarded("caught exception in registering plugins: %@", [this] {
        setUpConnectionManager();
        m_connectionManager->registerPlugins();
    });
    // Nested guard: the inner one catches whatever startLocalUsers rethrows.
    runGuarded("caught exception in Bonjour setup: %@", [this] {
        runGuarded("caught exception in starting BonjourServer: %@", [this] { startLocalUsers(); });
    });
    runGuarded("caught exception in initiating the configured connections: %@",
        [this] { m_connectionManager->initiateConfiguredConnections(); });
    // Not guarded; it handles a null manager itself.
    validateSettingsAndConnections();
    // The choice of call scripts (the preferences window shows it; until
    // then it is traced).
    runGuarded("caught exception in listing the call scripts: %@",
        [] { AppControllerScripting::availableScriptFiles(); });
    // The tray gets its local-users entries only now, after the service exists; the status panel
    // reopens when StatusWindowState is set.
    if (m_tray) {
        m_tray->addMenuAction(
            KVLocalized("Orvane", "Local Users…", "Local Users…"), [this] { showBonjourWindow(); });
        m_tray->addMenuAction(KVLocalized("Orvane", "Look for Local Users Again", "Look for Local Users Again"),
            [this] { m_bonjour->reresolve(); });
        m_tray->show();
        if (m_defaults.boolForKey(QStringLiteral("StatusWindowState")))
            m_statusPanel->open();
    }
    traceSkippedStep("Contacts dial action");
    traceSkippedStep("dial window");
    // Update tasks run last, after the user interface is shown.
    runGuarded("caught exception in performing update tasks: %@", [this] { m_support->performUpdateTasks(); });
}

// Shutdown order: the call tracker is checked, the local-users service stopped and all connections
// dropped. Only then is the controller marked as shutting down and the power notifications
// released.
void OrvaneApplication::applicationWillTerminate()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStartup), "");
    m_callTracker->timerCheck();
    // Withdraws the own record from the network at once.
    m_bonjour->stop();
    if (m_connectionManager)
        m_connectionManager->disconnectAllConnections();
    m_appController->setIsShuttingDown(true);
    m_power->deregisterSystemSleepAndWakeupNotifications();
}

// Keeps HighestOsVersion at the highest version seen and logs each rise. Example: stored "12.4"
// and running "13.1" logs a major update and stores "13.1". Running "13.2" next logs a minor one,
// and running "12.9" afterwards changes nothing. An empty running version changes nothing; an
// empty stored one is filled without a log.
void OrvaneApplication::recordOperatingSystemVersion(UserDefaults& defaults)
{
    const QString current = KVLogInfo::osVersionString();
    const QString stored = defaults.stringForKey(QStringLiteral("HighestOsVersion"));
    if (current.isEmpty())
        return;
    if (stored.isEmpty()) {
        defaults.setString(current, QStringLiteral("HighestOsVersion"));
        return;
    }
    if (KVVersionComparator::compareVersion(current, stored) <= 0)
        return;
    // Only the first dot-separated part is compared here; the full comparison above has already
    // found current to be newer.
    const bool majorRose
        = current.section(QLatin1Char('.'), 0, 0).toInt() > stored.section(QLatin1Char('.'), 0, 0).toInt();
    KVLog::logFunctionName("init", true, KVLogCondition::always(),
        majorRose ? "Major OS version update: %@ --> %@" : "Minor OS version update: %@ --> %@", stored,
        current);
    defaults.setString(current, QStringLiteral("HighestOsVersion"));
}

// Marks the settings validated, then writes one line for each active connection missing mandatory
// settings, with the names sorted case-insensitively, for example "Office: Missing mandatory
// connection settings (host, Password)". The alert appears only when at least one connection lacks
// settings; the connection state is updated either way once a manager exists.
void OrvaneApplication::validateSettingsAndConnections()
{
    m_appController->setSettingsAreValidated(true, QString());
    if (!m_connectionManager)
        return;
    QStringList lines;
    for (KVTelephonyConnection* connection :
        m_connectionManager->activeConnectionsWithMissingMandatorySettings()) {
        // A connection with no answer contributes an empty list.
        QStringList missing = connection->missingMandatoryConnectionSettings().value_or(QStringList());
        std::sort(missing.begin(), missing.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        // The singular wording is used only when exactly one setting is missing.
        const QString what = missing.size() == 1
            ? KVLocalized("Orvane", "Missing mandatory setting", "Missing mandatory connection setting")
            : KVLocalized("Orvane", "Missing mandatory settings", "Missing mandatory connection settings");
        lines << kvFormat(
            QStringLiteral("%@: %@ (%@)"), connection->name(), what, missing.join(QStringLiteral(", ")));
    }
    if (!lines.isEmpty()) {
        KVAlert alert;
        alert.messageText = KVLocalized("Orvane", "ConnectionWithMissingMandatorySettingsWarningTitle",
            "Missing connection configuration");
        alert.informativeText = lines.join(QLatin1Char('\n'));
        alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
        m_services.alerts().runModal(alert);
    }
    m_connectionManager->updateConnectionsState();
}

// Going to sleep, the manager is told before the notification is posted, and the controller's flag
// is set last; waking reverses this and clears the flag first.
void OrvaneApplication::systemWillSleep()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSleep), "");
    if (m_connectionManager)
        m_connectionManager->systemWillSleep();
    NotificationCenter::defaultCenter().post(QStringLiteral("kWillSleepNotification"));
    m_appController->setIsSleeping(true);
}

void OrvaneApplication::systemWokeUp()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSleep), "");
    m_appController->setIsSleeping(false);
    if (m_connectionManager)
        m_connectionManager->systemWokeUp();
    NotificationCenter::defaultCenter().post(QStringLiteral("kWokeUpNotification"));
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSleep), "done");
}

// Dials the number in a link; a link without one is logged with its scheme, the text before the
// first colon, and nothing is dialled.
void OrvaneApplication::handleLink(const QString& url)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling), "%@", url);
    const QString number = TelephoneNumberLink::numberOfLink(url);
    if (number.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "malformed %@: url: '%@'",
            url.section(QLatin1Char(':'), 0, 0), url);
        return;
    }
    makeCall(number);
}

// Goes through the dial queue, which can hold the request until a line takes it; done, when given,
// gets the queue's answer after the bookkeeping.
void OrvaneApplication::makeCall(const QString& number, std::function<void(bool dialled)> done)
{
    // The history and the call points count the call once a line took it;
    // a call that waited for its line in vain was never placed.
    m_dialRequests->dial(number, [this, number, done = std::move(done)](bool dialled) {
        if (dialled) {
            m_callTracker->noteCallForNumber(number);
            m_calledContacts->addToCalledContacts(Contact::contactWithUserInput(number));
        }
        if (done)
            done(dialled);
    });
}

// An empty line name means no line existed; otherwise the named line did not connect in time, and
// the message gives the queue's wait in seconds. Headless, the alert becomes one stdout line
// instead of a modal panel.
void OrvaneApplication::reportDroppedCall(const QString& number, const QString& lineName)
{
    KVAlert alert;
    alert.style = KVAlert::Style::Warning;
    alert.messageText = kvFormat(KVLocalized("Orvane", "Call not placed: %@", "The call to %@ was not placed."), number);
    alert.informativeText = lineName.isEmpty()
        ? KVLocalized("Orvane", "Call not placed: no line",
            "There is no telephone connection to dial on. Please check the connection settings.")
        : kvFormat(KVLocalized("Orvane", "Call not placed: line down",
                       "The telephone connection %@ was not connected within %d seconds. Please dial again once it "
                       "is connected."),
            lineName, DialRequestQueue::kWaitForLoginSeconds);
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
    if (m_headlessOutput)
        m_headlessOutput->writeLine(HeadlessOutput::alertLine(alert.messageText, alert.informativeText));
    else
        m_services.alerts().runModal(alert);
}

// Called when another launch hands over; opens the status panel when there is one, and headless
// there is none.
void OrvaneApplication::activate()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "brought forward by another launch");
    if (m_statusPanel)
        m_statusPanel->open();
}

// False both when there is no default line and when the line refuses to clear the call.
bool OrvaneApplication::hangUp()
{
    KVTelephonyConnection* connection
        = m_connectionManager ? m_connectionManager->defaultConnection() : nullptr;
    return connection && connection->clearCall();
}
