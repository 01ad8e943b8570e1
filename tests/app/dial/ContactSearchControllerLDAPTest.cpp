// The contact search controller with a real directory source: a caller's
// number reaches the directory entry through the controller's notification,
// and closing the preferences keeps, replaces or removes the source.

#include "contacts/ContactDataSourceLDAP.h"
#include "dial/ContactSearchController.h"
#include "support/PrivateSlapd.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <gtest/gtest.h>

namespace {

class ContactSearchControllerLDAPTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_slapd.start()) << m_slapd.errorText().toStdString();
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("LDAPEnabled"));
        defaults.setString(m_slapd.serverSetting(), QStringLiteral("LDAPServer"));
        defaults.setString(m_slapd.value("LDAP_BIND_DN"), QStringLiteral("LDAPUserDN"));
        defaults.setString(m_slapd.value("LDAP_BASE_DN"), QStringLiteral("LDAPSearchBase"));
        defaults.setString(QStringLiteral("WildcardsMinusThree"), QStringLiteral("LDAPPhoneNumberSearchVersion"));
        m_password = m_slapd.value("LDAP_BIND_PW");
        m_controller.setLDAPSourceFactory([this](ContactSearchControllerInterface* controller) {
            return ContactDataSourceLDAP::createConnecting(controller, [this] { return m_password; }, &m_alerts);
        });
        m_observer = NotificationCenter::defaultCenter().addObserver(
            QString(ContactSearchController::kPhoneNumberSearchResultsAvailableNotification), nullptr,
            [this](const KVNotification& notification) {
                for (const ContactPtr& contact : notification.userInfo.value(QStringLiteral("foundContacts")).value<ContactList>()) {
                    m_announced.append(contact->name());
                    m_foundNumbers.append(contact->foundNumber() ? contact->foundNumber()->number() : QString());
                }
            });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(m_observer); }

    PrivateSlapd m_slapd;
    QString m_password;
    KVRecordingAlertPresenter m_alerts;
    ContactSearchController m_controller;
    NotificationCenter::ObserverId m_observer {};
    QStringList m_announced;
    QStringList m_foundNumbers;
    // A Berlin line: its callers are reduced to area code and number (own
    // country) or country code and number before the directory is asked.
    KVTelephonyConnection m_connection { QVariantMap {
                                             { QStringLiteral("name"), QStringLiteral("Office") },
                                             { QStringLiteral("isActive"), true },
                                             { QStringLiteral("countryCode"), QStringLiteral("49") },
                                             { QStringLiteral("areaCode"), QStringLiteral("30") },
                                             { QStringLiteral("companyCode"), QStringLiteral("1234") },
                                             { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
                                             { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") },
                                         },
        nullptr };
};

TEST_F(ContactSearchControllerLDAPTest, callerNumberFindsTheDirectoryEntryAndPreferencesManageTheSource)
{
    m_controller.setupDataSources();
    const std::shared_ptr<ContactDataSource> first = m_controller.theSingleLDAPContactDataSource();
    ASSERT_TRUE(first);
    EXPECT_TRUE(m_controller.contactDataSources().contains(first));

    // A caller in the line's national form: only its reduction to area code
    // and number (301234567) matches the directory's "+49 30 1234567".
    m_controller.searchForContactsWithPhoneNumber(QStringLiteral("0301234567"), 1, &m_connection);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_announced.contains(QStringLiteral("Alice Anders")); }));

    // Nothing changed: the source stays.
    m_controller.userClosedPreferencesWindow();
    EXPECT_EQ(m_controller.theSingleLDAPContactDataSource(), first);

    // Another bind name: a new source replaces the old one.
    UserDefaults::standard().setString(m_slapd.value("LDAP_ADMIN_DN"), QStringLiteral("LDAPUserDN"));
    m_password = m_slapd.value("LDAP_ADMIN_PW");
    m_controller.userClosedPreferencesWindow();
    const std::shared_ptr<ContactDataSource> second = m_controller.theSingleLDAPContactDataSource();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(m_controller.contactDataSources().contains(first));
    m_announced.clear();
    m_controller.searchForContactsWithPhoneNumber(QStringLiteral("+12125550199"), 2, &m_connection);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_announced.contains(QStringLiteral("Carol Clark")); }));

    // Switched off: the source goes.
    UserDefaults::standard().setBool(false, QStringLiteral("LDAPEnabled"));
    m_controller.userClosedPreferencesWindow();
    EXPECT_FALSE(m_controller.theSingleLDAPContactDataSource());
    EXPECT_FALSE(m_controller.contactDataSources().contains(second));
}

// A directory entry found by a caller's number is shown with the number that
// called, not with the entry's first (work) number.
TEST_F(ContactSearchControllerLDAPTest, aCallerFoundInTheDirectoryKeepsTheNumberThatMatched)
{
    struct Case
    {
        const char* caller;
        const char* name;
        const char* foundNumber;
    };
    const Case cases[] = {
        {"+491711112223", "Alice Anders", "+49 171 1112223"}, // mobile
        {"0307654321", "Alice Anders", "+49 30 7654321"},     // home, national form
        {"+49305550101", "Bob Brown", "030 555 0101"},        // written differently in the directory
    };
    m_controller.setupDataSources();
    qint64 callID = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        m_announced.clear();
        m_foundNumbers.clear();
        m_controller.searchForContactsWithPhoneNumber(QString::fromUtf8(c.caller), ++callID, &m_connection);
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return !m_announced.isEmpty(); }));
        EXPECT_EQ(m_announced, QStringList{QString::fromUtf8(c.name)});
        EXPECT_EQ(m_foundNumbers, QStringList{QString::fromUtf8(c.foundNumber)});
    }
}

} // namespace
