// The contact search controller with a real directory source: a caller's
// number reaches the directory entry through the controller's notification,
// and closing the preferences keeps, replaces or removes the source.

#include "ContactDataSourceLDAP.h"
#include "ContactSearchController.h"
#include "PrivateSlapd.h"

#include "TestEnvironment.h"

#include <KVFoundation/NotificationCenter.h>
#include <KVFoundation/UserDefaults.h>
#include <KVTelephony/KVRecordingAlertPresenter.h>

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
                for (const ContactPtr& contact : notification.userInfo.value(QStringLiteral("foundContacts")).value<ContactList>())
                    m_announced.append(contact->name());
            });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(m_observer); }

    PrivateSlapd m_slapd;
    QString m_password;
    KVRecordingAlertPresenter m_alerts;
    ContactSearchController m_controller;
    NotificationCenter::ObserverId m_observer {};
    QStringList m_announced;
    QObject m_connection;
};

TEST_F(ContactSearchControllerLDAPTest, callerNumberFindsTheDirectoryEntryAndPreferencesManageTheSource)
{
    m_controller.setupDataSources();
    const std::shared_ptr<ContactDataSource> first = m_controller.theSingleLDAPContactDataSource();
    ASSERT_TRUE(first);
    EXPECT_TRUE(m_controller.contactDataSources().contains(first));

    // Area code and subscriber number of +49 30 1234567, as a German line
    // hands a Delivered caller to the search.
    m_controller.searchForContactsWithPhoneNumber(QStringLiteral("301234567"), 1, &m_connection);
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
    m_controller.searchForContactsWithPhoneNumber(QStringLiteral("2125550199"), 2, &m_connection);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_announced.contains(QStringLiteral("Carol Clark")); }));

    // Switched off: the source goes.
    UserDefaults::standard().setBool(false, QStringLiteral("LDAPEnabled"));
    m_controller.userClosedPreferencesWindow();
    EXPECT_FALSE(m_controller.theSingleLDAPContactDataSource());
    EXPECT_FALSE(m_controller.contactDataSources().contains(second));
}

} // namespace
