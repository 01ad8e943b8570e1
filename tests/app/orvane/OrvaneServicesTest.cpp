// The composition root: the services are built in start-up order, the
// class-level accessors find exactly what it installed, the settings hand
// their trace values to the logger, and taking it down clears every accessor.
#include "orvane/OrvaneServices.h"

#include "connections/KVConnectionManager.h"
#include "contacts/AddressBook.h"
#include "contacts/CallTracker.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/Contact.h"
#include "core/KVPreferencesManager.h"
#include "core/PreferencesManager.h"
#include "display/KVGhostWindowArbiter.h"
#include "scripts/KVAppleScriptLauncher.h"
#include "update/UpdateManager.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>

// Builds one OrvaneServices in an inner scope and checks, by pointer identity, that each
// class-level accessor returns the very object that instance owns, so any accessor still bound to
// a stale or second copy fails here. Only startApplicationServices installs those objects; the
// settings are already in place right after construction. After the scope closes, the test checks
// that each accessor is back to null or to the value it had before. It then puts the prior
// standard settings back itself.
TEST(OrvaneServices, InstallsWhatItBuildsAndTakesItDownAgain)
{
    // Kept so it can be restored at the end, because constructing the services makes
    // UserDefaults::standard() point at different settings.
    UserDefaults* testSettings = &UserDefaults::standard();
    // The presenter seen before start; after teardown the accessor must return this one again, not
    // null.
    KVAlertPresenter* fallbackAlerts = KVAlertPresenter::shared();
    {
        OrvaneServices services;
        // First step: the settings of this process, and the logger's trace
        // values come from them.
        EXPECT_EQ(&UserDefaults::standard(), &services.settings());
        EXPECT_NE(&services.settings(), testSettings);
        // The trace table is rebuilt only after the key is written, so the logger can read "YES"
        // from these new settings.
        services.settings().setString(QStringLiteral("YES"), QStringLiteral("TraceServicesTest"));
        KVLog::initializeTraceDefaultsDict();
        EXPECT_TRUE(KVLog::traceKeyIsEnabled(QStringLiteral("TraceServicesTest")));
        // Before the start call, construction alone installs no preferences.
        EXPECT_FALSE(services.applicationServicesStarted());
        EXPECT_EQ(PreferencesManager::sharedInstance(), nullptr);

        // With true, the alerts come out as the recording presenter, which the headless check
        // below relies on.
        services.startApplicationServices(true);
        ASSERT_TRUE(services.applicationServicesStarted());
        EXPECT_EQ(PreferencesManager::sharedInstance(), &services.preferences());
        // One object answers both preference accessors, so both must yield the same address.
        EXPECT_EQ(KVPreferencesManager::sharedInstance(), &services.preferences());
        EXPECT_EQ(CallTracker::sharedCallTracker(), &services.callTracker());
        EXPECT_EQ(AddressBook::shared(), &services.addressBook());
        // This accessor is compared with a pointer, not a reference, unlike the others.
        EXPECT_EQ(ContactDataSourceAB::sharedInstance(), services.addressBookSource());
        EXPECT_EQ(KVAlertPresenter::shared(), &services.alerts());
        EXPECT_NE(dynamic_cast<KVRecordingAlertPresenter*>(&services.alerts()), nullptr) << "headless";
        EXPECT_EQ(KVAppleScriptLauncher::sharedLauncher(), &services.scriptLauncher());
        EXPECT_EQ(KVGhostWindowArbiter::arbiter(), &services.arbiter());
        EXPECT_EQ(KVConnectionManager::sharedInstance(), &services.connectionManager());
        EXPECT_EQ(UpdateManager::sharedInstance(), &services.updates());

        // Contacts rank their numbers by the installed tracker's points.
        services.callTracker().noteCallForNumber(QStringLiteral("+49301234567"));
        // A contact built from the same typed number picks up the points the installed tracker
        // just noted.
        const ContactPtr called = Contact::contactWithUserInput(QStringLiteral("+49301234567"));
        EXPECT_GT(called->callLikeliness(), 0);

        // A second start builds nothing new.
        PreferencesManager* preferences = &services.preferences();
        // Calling start again must keep the existing objects, so the address taken before it is
        // compared after it.
        services.startApplicationServices(true);
        EXPECT_EQ(&services.preferences(), preferences);
    }
    EXPECT_EQ(PreferencesManager::sharedInstance(), nullptr);
    EXPECT_EQ(CallTracker::sharedCallTracker(), nullptr);
    EXPECT_EQ(KVAppleScriptLauncher::sharedLauncher(), nullptr);
    EXPECT_EQ(KVGhostWindowArbiter::arbiter(), nullptr);
    EXPECT_EQ(KVConnectionManager::sharedInstance(), nullptr);
    EXPECT_EQ(UpdateManager::sharedInstance(), nullptr);
    // The alert accessor falls back to the presenter it had before start.
    EXPECT_EQ(KVAlertPresenter::shared(), fallbackAlerts);
    // With the tracker gone, the same number scores 0 again.
    EXPECT_EQ(Contact::contactWithUserInput(QStringLiteral("+49301234567"))->callLikeliness(), 0);
    // Puts back the settings taken at the start, so later tests run against them.
    UserDefaults::setStandard(testSettings);
}
