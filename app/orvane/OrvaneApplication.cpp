#include "OrvaneApplication.h"

#include "AppController.h"
#include "AppControllerScripting.h"
#include "AppControllerServices.h"
#include "CallTracker.h"
#include "CalledContactsHistory.h"
#include "ContactDataSourceEDS.h"
#include "ContactDataSourceLDAP.h"
#include "ContactSearchController.h"
#include "HangUpKeyFilter.h"
#include "HeadlessOutput.h"
#include "KVConnectionManager.h"
#include "KVConnectionOutageReporter.h"
#include "KVCtiSimulationWindowController.h"
#include "KVAppleScriptLauncher.h"
#include "KVGhostWindowArbiter.h"
#include "KVPreferencesConnectionStore.h"
#include "KVTelephonyErrorPanelController.h"
#include "MemoryConnectionStore.h"
#include "PreferencesManager.h"
#include "StatusPanel.h"
#include "SystemPowerMonitor.h"
#include "TelephoneNumberLink.h"
#include "TrayStatus.h"
#include "WidgetAlertPresenter.h"

#include <KVTelephony/KVRecordingAlertPresenter.h>
#include <KVTelephony/KVTelephonyConnection.h>

#include <KVFoundation/KVLocalization.h>
#include <KVFoundation/KVLog.h>
#include <KVFoundation/KVLogInfo.h>
#include <KVFoundation/KVVersionComparator.h>
#include <KVFoundation/NotificationCenter.h>
#include <KVFoundation/UserDefaults.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const KVTraceKey kTraceStartup("TraceStartup");
const KVTraceKey kTraceAppleScript("TraceAppleScript");
const KVTraceKey kTraceSleep("TraceSleep");
const KVTraceKey kTraceURLHandling("TraceURLHandling");

void traceSkippedStep(const char* what)
{
    KVLog::logFunctionName("applicationDidFinishLaunching", true, KVLogCondition::traceKey(kTraceStartup),
        "%s: not available in this version, skipped", what);
}

} // namespace

OrvaneApplication::OrvaneApplication(const Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    recordOperatingSystemVersion();
    // The settings store: central configuration and the built-in defaults.
    PreferencesManager::sharedInstance();
    // Call points rank the contacts the user calls often; the call history
    // lists the contacts called last.
    m_callTracker = CallTracker::sharedCallTracker();
    m_calledContacts = new CalledContactsHistory(
        CalledContactsStore(PreferencesManager::sharedInstance()->calledContactsArchivePath()),
        UserDefaults::standard(), this);
    m_calledContacts->load();
    if (m_settings.headless)
        m_alertPresenter = std::make_unique<KVRecordingAlertPresenter>();
    else
        m_alertPresenter = std::make_unique<WidgetAlertPresenter>();
    KVAlertPresenter::setShared(m_alertPresenter.get());
    m_scripts = std::make_unique<AppControllerScripting>(AppControllerScripting::Parts {
        &UserDefaults::standard(), m_alertPresenter.get(), KVAppleScriptLauncher::sharedLauncher() });
    m_localUsers = std::make_unique<NullLocalUsersService>();
    m_ringTone = std::make_unique<CanberraRingTonePlayer>();
    m_searchController = std::make_unique<ContactSearchController>();
    // The directory source (when "LDAPEnabled" is on) reads its password from
    // the keychain through the settings store.
    m_searchController->setLDAPSourceFactory([](ContactSearchControllerInterface* controller) {
        return ContactDataSourceLDAP::createConnecting(
            controller, [] { return PreferencesManager::sharedInstance()->defaultLDAPPassword(); });
    });

    // The desktop's address books (when "EDSAddressBooksEnabled" is on and
    // the service's registry answers on the session bus).
    m_searchController->setEDSSourceFactory(
        [](ContactSearchControllerInterface* controller) { return ContactDataSourceEDS::createConnecting(controller); });

    AppController::Parts parts;
    parts.defaults = &UserDefaults::standard();
    parts.arbiter = KVGhostWindowArbiter::arbiter();
    parts.searchController = m_searchController.get();
    parts.alerts = m_alertPresenter.get();
    parts.scripts = m_scripts.get();
    parts.localUsers = m_localUsers.get();
    parts.ringTone = m_ringTone.get();
    if (m_settings.headless) {
        parts.errorPanel = [](const QString& error, const QString& request) {
            KVLog::logFunctionName("errorPanel", true, KVLogCondition::always(),
                "telephone system error: %@ (request: %@)", error, request);
        };
    } else {
        parts.errorPanel = [](const QString& error, const QString& request) {
            KVTelephonyErrorPanelController::displayErrorPanelWithError(error, request);
        };
        parts.activateApplication = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget* window : windows)
                if (window->isVisible())
                    window->activateWindow();
        };
    }
    m_appController = std::make_unique<AppController>(parts);
    m_power = new SystemPowerMonitor(this);
    m_power->setHandlers([this] { systemWillSleep(); }, [this] { systemWokeUp(); });
    if (!m_settings.headless) {
        qApp->installEventFilter(new HangUpKeyFilter([this] { hangUp(); }, this));
        m_statusPanel = new StatusPanel(m_appController.get(), UserDefaults::standard(), this);
        m_tray = new TrayStatus(m_appController.get(), m_statusPanel, this);
        if (UserDefaults::standard().boolForKey(QStringLiteral("DebugMode"))) {
            auto* simulation = new KVCtiSimulationWindowController(
                [this] { return m_connectionManager ? m_connectionManager->defaultConnection() : nullptr; },
                UserDefaults::standard(), this);
            m_tray->addDebugAction(KVLocalized("Orvane", "Simulate Inbound Call…", "Simulate Inbound Call…"),
                [simulation] { simulation->showWindow(); });
        }
    }
    m_appController->setSettingsAreValidated(false,
        KVLocalized(
            "Orvane", "Status: Initializing settings", "The settings have not yet been initialized."));
    m_appController->setActiveConnectionsAreConnected(false,
        KVLocalized("Orvane", "Status: Initializing connections",
            "The telephone connections have not yet been activated."));
}

OrvaneApplication::~OrvaneApplication()
{
    if (m_connectionManager) {
        m_connectionManager->setConnectionDelegate(nullptr);
        m_connectionManager->setOutageReporter(nullptr);
        m_connectionManager->setStatusHandler({});
        m_connectionManager->setDescriptionStore(nullptr);
    }
    KVAlertPresenter::setShared(nullptr);
}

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

void OrvaneApplication::setUpCallerDisplay()
{
    KVGhostWindowArbiter* arbiter = KVGhostWindowArbiter::arbiter();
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

void OrvaneApplication::setUpConnectionManager()
{
    m_connectionManager = KVConnectionManager::sharedInstance();
    if (m_settings.useStoredConnections)
        m_connectionStore
            = std::make_unique<KVPreferencesConnectionStore>(PreferencesManager::sharedInstance());
    else
        m_connectionStore = std::make_unique<MemoryConnectionStore>(m_settings.connectionDescriptions);
    m_outageReporter = std::make_unique<KVConnectionOutageForwarder<KVGhostWindowArbiter>>(
        KVGhostWindowArbiter::arbiter());
    m_connectionManager->setDescriptionStore(m_connectionStore.get());
    m_connectionManager->setConnectionDelegate(m_appController.get());
    m_connectionManager->setOutageReporter(m_outageReporter.get());
    m_connectionManager->setStatusHandler([this](bool connected, const QString& description) {
        m_appController->setActiveConnectionsAreConnected(connected, description);
        if (connected && !m_pendingLinks.isEmpty()) {
            const QStringList links = std::exchange(m_pendingLinks, {});
            for (const QString& link : links)
                handleLink(link);
        }
    });
}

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
    runGuarded("caught exception in Bonjour setup: %@", [] { traceSkippedStep("local users"); });
    runGuarded("caught exception in initiating the configured connections: %@",
        [this] { m_connectionManager->initiateConfiguredConnections(); });
    validateSettingsAndConnections();
    // The choice of call scripts (the preferences window shows it; until
    // then it is traced).
    runGuarded("caught exception in listing the call scripts: %@",
        [] { AppControllerScripting::availableScriptFiles(); });
    if (m_tray) {
        m_tray->show();
        if (UserDefaults::standard().boolForKey(QStringLiteral("StatusWindowState")))
            m_statusPanel->open();
    }
    traceSkippedStep("Contacts dial action");
    traceSkippedStep("dial window");
    traceSkippedStep("update manager");
}

void OrvaneApplication::applicationWillTerminate()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStartup), "");
    m_callTracker->timerCheck();
    if (m_connectionManager)
        m_connectionManager->disconnectAllConnections();
    m_appController->setIsShuttingDown(true);
    m_power->deregisterSystemSleepAndWakeupNotifications();
}

void OrvaneApplication::recordOperatingSystemVersion()
{
    UserDefaults& defaults = UserDefaults::standard();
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
    const bool majorRose
        = current.section(QLatin1Char('.'), 0, 0).toInt() > stored.section(QLatin1Char('.'), 0, 0).toInt();
    KVLog::logFunctionName("init", true, KVLogCondition::always(),
        majorRose ? "Major OS version update: %@ --> %@" : "Minor OS version update: %@ --> %@", stored,
        current);
    defaults.setString(current, QStringLiteral("HighestOsVersion"));
}

void OrvaneApplication::validateSettingsAndConnections()
{
    m_appController->setSettingsAreValidated(true, QString());
    if (!m_connectionManager)
        return;
    QStringList lines;
    for (KVTelephonyConnection* connection :
        m_connectionManager->activeConnectionsWithMissingMandatorySettings()) {
        QStringList missing = connection->missingMandatoryConnectionSettings().value_or(QStringList());
        std::sort(missing.begin(), missing.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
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
        m_alertPresenter->runModal(alert);
    }
    m_connectionManager->updateConnectionsState();
}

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

void OrvaneApplication::handleLink(const QString& url)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling), "%@", url);
    const QString number = TelephoneNumberLink::numberOfLink(url);
    if (number.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "malformed %@: url: '%@'",
            url.section(QLatin1Char(':'), 0, 0), url);
        return;
    }
    if (!m_connectionManager || !m_connectionManager->activeConnectionsAreConnected()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling),
            "no line connected yet: the link is kept until one is");
        m_pendingLinks << url;
        return;
    }
    makeCall(number);
}

bool OrvaneApplication::makeCall(const QString& number)
{
    KVTelephonyConnection* connection
        = m_connectionManager ? m_connectionManager->defaultConnection() : nullptr;
    if (!connection) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "cannot call %@: there is no default connection", number);
        return false;
    }
    const bool sent = connection->makeCallTo(number);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "calling %@ on %@: %s", number,
        connection->name(), sent ? "request sent" : "request refused");
    m_callTracker->noteCallForNumber(number);
    m_calledContacts->addToCalledContacts(Contact::contactWithUserInput(number));
    return sent;
}

void OrvaneApplication::activate()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "brought forward by another launch");
    if (m_statusPanel)
        m_statusPanel->open();
}

bool OrvaneApplication::hangUp()
{
    KVTelephonyConnection* connection
        = m_connectionManager ? m_connectionManager->defaultConnection() : nullptr;
    return connection && connection->clearCall();
}
