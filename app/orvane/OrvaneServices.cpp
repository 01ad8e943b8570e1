/*
 * Builds the program's shared services in two steps and takes them down in reverse. The
 * constructor sets up the main-thread hand-off and the settings. startApplicationServices() then
 * creates the rest in an order where later services can be given earlier ones, and installs each
 * object behind its class-level accessor right after making it. The destructor clears an accessor
 * before resetting the object behind it. Code that reaches for a service while teardown runs then
 * finds null, not a freed object.
 */
#include "orvane/OrvaneServices.h"

#include "orvane/WidgetAlertPresenter.h"

#include "connections/KVConnectionManager.h"
#include "contacts/AddressBook.h"
#include "contacts/CallTracker.h"
#include "contacts/ContactDataSourceAB.h"
#include "core/PreferencesManager.h"
#include "display/KVGhostTimerSource.h"
#include "display/KVGhostWidgetFactory.h"
#include "display/KVGhostWindowArbiter.h"
#include "scripts/KVAppleScriptLauncher.h"
#include "update/UpdateManager.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTimerSource.h"

#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>

OrvaneServices::OrvaneServices()
{
    KVMainThread::initialize();
    // m_settings owns the store; the accessor only holds a raw pointer, which is cleared last in
    // the destructor once every service given the settings is gone.
    m_settings = UserDefaults::makeStandard();
    UserDefaults::setStandard(m_settings.get());
}

void OrvaneServices::startApplicationServices(bool headless)
{
    // Makes a second call a no-op: applicationServicesStarted() tests m_preferences, which the
    // next line sets, so services are never built twice.
    if (applicationServicesStarted())
        return;
    UserDefaults& settings = *m_settings;
    // Built first among these because the call tracker takes it by reference a few lines down.
    m_preferences = std::make_unique<PreferencesManager>(settings);
    PreferencesManager::setSharedInstance(m_preferences.get());
    // The address book starts reading its folders in the background now. It
    // belongs to the application object, not to this root: a search still
    // running on its thread while the program ends may read it.
    m_addressBook = new AddressBook(AddressBook::configuredFolders(), QCoreApplication::instance());
    AddressBook::setShared(m_addressBook);
    m_addressBook->startLoading();
    // Held as a shared_ptr, so copies handed out elsewhere keep the source alive; the reset in the
    // destructor only drops this root's reference.
    m_addressBookSource = ContactDataSource::create<ContactDataSourceAB>();
    ContactDataSourceAB::setSharedInstance(m_addressBookSource);
    m_callTracker = std::make_unique<CallTracker>(*m_preferences, settings);
    CallTracker::setSharedCallTracker(m_callTracker.get());
    // Headless starts get a presenter that records alerts instead of opening windows.
    if (headless)
        m_alerts = std::make_unique<KVRecordingAlertPresenter>();
    else
        m_alerts = std::make_unique<WidgetAlertPresenter>();
    KVAlertPresenter::setShared(m_alerts.get());
    m_scriptLauncher = std::make_unique<KVAppleScriptLauncher>(&settings, KVTimerSource::mainRunLoop());
    KVAppleScriptLauncher::setSharedLauncher(m_scriptLauncher.get());
    m_ghostWidgets = std::make_unique<KVGhostWidgetFactory>(KVGhostTimerSource::qtTimers(), settings);
    // The arbiter is given the widget factory by reference, which is why the destructor resets
    // m_arbiter before m_ghostWidgets.
    m_arbiter = KVGhostWindowArbiter::makeDesktopArbiter(*m_ghostWidgets, settings);
    KVGhostWindowArbiter::setArbiter(m_arbiter.get());
    m_connectionManager = std::make_unique<KVConnectionManager>(&settings);
    KVConnectionManager::setSharedInstance(m_connectionManager.get());
    // The version text comes from the ORVANE_VERSION build definition.
    m_updates = std::make_unique<UpdateManager>(settings, QStringLiteral(ORVANE_VERSION));
    UpdateManager::setSharedInstance(m_updates.get());
}

OrvaneServices::~OrvaneServices()
{
    // Exact reverse of the creation order, clearing each accessor before its object; the address
    // book is left alone because the application object deletes it.
    UpdateManager::setSharedInstance(nullptr);
    m_updates.reset();
    KVConnectionManager::setSharedInstance(nullptr);
    m_connectionManager.reset();
    KVGhostWindowArbiter::setArbiter(nullptr);
    m_arbiter.reset();
    m_ghostWidgets.reset();
    KVAppleScriptLauncher::setSharedLauncher(nullptr);
    m_scriptLauncher.reset();
    KVAlertPresenter::setShared(nullptr);
    m_alerts.reset();
    CallTracker::setSharedCallTracker(nullptr);
    m_callTracker.reset();
    ContactDataSourceAB::setSharedInstance(nullptr);
    m_addressBookSource.reset();
    PreferencesManager::setSharedInstance(nullptr);
    m_preferences.reset();
    // m_settings itself is destroyed after this body, as the last member still holding an object.
    UserDefaults::setStandard(nullptr);
}
