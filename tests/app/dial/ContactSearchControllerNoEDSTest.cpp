// Without the desktop's address-book service the source of its books is
// absent (one log line) and the vCard folders still answer: once without any
// session bus, once on a session bus where no registry runs.

#include "contacts/AddressBook.h"
#include "support/AddressBookTestSupport.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/ContactDataSourceEDS.h"
#include "dial/ContactSearchController.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestService.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace AddressBookTestSupport;
using namespace std::chrono_literals;

namespace {

// Looks the number up and answers the names announced, once the sources are done.
QStringList lookUp(ContactSearchController& controller, const QString& number)
{
    // Collects the names of every contact announced while this call is running.
    QStringList names;
    // The observer captures a local list by reference, so it is removed before the function
    // returns.
    const NotificationCenter::ObserverId observer = NotificationCenter::defaultCenter().addObserver(
        ContactSearchController::kPhoneNumberSearchResultsAvailableNotification, nullptr,
        [&names](const KVNotification& notification) {
            for (const ContactPtr& contact :
                notification.userInfo.value(QStringLiteral("foundContacts")).value<ContactList>())
                names.append(contact->name());
        });
    // A Berlin line, so the caller is matched by area code and number.
    KVTelephonyConnection line { QVariantMap { { QStringLiteral("countryCode"), QStringLiteral("49") },
                                     { QStringLiteral("areaCode"), QStringLiteral("30") },
                                     { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
                                     { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") } },
        nullptr };
    // The call ID is always 1; each controller here makes only a few calls.
    controller.searchForContactsWithPhoneNumber(number, 1, &line);
    // Returns as soon as any name has arrived. If none arrives within 10 seconds, the result of
    // waitFor is ignored and an empty list is returned.
    OrvaneTest::waitFor([&] { return !names.isEmpty(); }, 10s);
    NotificationCenter::defaultCenter().removeObserver(observer);
    return names;
}

// Both cases need the desktop-book source to be dropped, with one log line, while the folder keeps
// answering.
TEST(ContactSearchControllerNoEDS, withoutARegistryTheDesktopBooksAreAbsentAndTheFoldersStillAnswer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeFile(folder.path() + QStringLiteral("/ann.vcf"),
        card(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"), { QStringLiteral("030 1234567") })));
    AddressBook book(QStringList { folder.path() });
    // One folder source, shared in turn by both controllers.
    const auto addressBook = ContactDataSource::create<ContactDataSourceAB>(&book);
    // The setting is on, so each controller tries to create the desktop-book source.
    UserDefaults::standard().setBool(true, ContactDataSourceEDS::kEnabledDefaultsKey);

    // Without a bus first: GDBus keeps the first bus it reaches.
    TestService bus(QStringLiteral("session-bus.sh"));
    // Starts only a message bus, with no registry on it.
    ASSERT_TRUE(bus.start()) << bus.errorText().toStdString();
    struct Case
    {
        const char* what;
        QString address;
    };
    // The order matters, as the comment above says: the bus-less case must come first. Its address
    // is a socket path inside the temporary folder where no bus listens.
    const Case cases[] = {
        { "no session bus", QStringLiteral("unix:path=") + folder.path() + QStringLiteral("/no-bus") },
        { "a session bus without the service", bus.value("DBUS_SESSION_BUS_ADDRESS") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the controller is made, so its connection attempt uses this address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", c.address.toUtf8());
        // Captures standard error for this case only.
        StderrCapture log;
        ContactSearchController controller;
        controller.setTheAddressBookContactDataSource(addressBook);
        controller.setEDSSourceFactory(
            [](ContactSearchControllerInterface* owner) { return ContactDataSourceEDS::createConnecting(owner); });
        controller.setupDataSources();
        // A caller while the service is being asked: the folders answer.
        EXPECT_EQ(lookUp(controller, QStringLiteral("+49301234567")), QStringList { QStringLiteral("Ann Lee") });
        // The controller drops the source once the connection fails.
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return !controller.theEDSContactDataSource(); }, 15s));
        // Only the folder source is left.
        EXPECT_EQ(controller.contactDataSources().size(), 1);
        EXPECT_EQ(lookUp(controller, QStringLiteral("+49301234567")), QStringList { QStringLiteral("Ann Lee") });
        // Restores standard error before the captured messages are read.
        log.restore();
        // Exactly one such line per case, even though the folder was searched twice.
        EXPECT_EQ(log.messages().filter(QStringLiteral("Evolution Data Server) are not searched")).size(), 1)
            << log.text().toStdString();
    }
}

} // namespace
