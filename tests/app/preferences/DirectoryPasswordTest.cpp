// The directory password typed into the Contacts pane goes into the real
// Secret Service (gnome-keyring on the session bus that scripts/test
// starts), never into the settings file, and a directory search of a
// caller's number binds with it against a real slapd.

#include "preferences/ContactsPane.h"

#include "contacts/ContactDataSourceLDAP.h"
#include "core/PreferencesManager.h"
#include "dial/ContactSearchController.h"

#include "support/PrivateSlapd.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(DirectoryPassword, typedPasswordReachesTheKeyringAndTheDirectorySearch)
{
    PrivateSlapd slapd;
    // Starts a private directory server for this test; on failure its error text is shown.
    ASSERT_TRUE(slapd.start()) << slapd.errorText().toStdString();
    UserDefaults& defaults = UserDefaults::standard();
    QTemporaryDir data;
    const QString password = slapd.value("LDAP_BIND_PW");
    {
        PreferencesManager preferences(defaults, QStringLiteral("org.orvane.Orvane"), data.path());
        ContactsPane pane(&defaults, &preferences);
        pane.load({});
        pane.ldapEnabled()->setChecked(true);
        // Keystrokes go through the fields as a user would type them, so the pane's own edit
        // handling runs before save.
        QTest::keyClicks(pane.ldapField(QStringLiteral("LDAPServer")), slapd.serverSetting());
        QTest::keyClicks(pane.ldapField(QStringLiteral("LDAPUserDN")), slapd.value("LDAP_BIND_DN"));
        QTest::keyClicks(pane.ldapField(QStringLiteral("LDAPSearchBase")), slapd.value("LDAP_BASE_DN"));
        QTest::keyClicks(pane.passwordField(), password);
        pane.save();
        // The keyring answers asynchronously: a fresh read through another store.
        PreferencesManager reader(defaults, QStringLiteral("org.orvane.Orvane"), data.path());
        QString stored;
        bool answered = false;
        // The callback may run later, so it records the text and sets a flag that the wait below
        // polls.
        reader.ldapPasswordForServer(slapd.serverSetting(), slapd.value("LDAP_BIND_DN"), [&](const QString& text) {
            stored = text;
            answered = true;
        });
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return answered; }));
        EXPECT_EQ(stored, password);
    }
    defaults.synchronize();
    QFile settings(defaults.domainFilePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray file = settings.readAll();
    // The bind DN does reach the settings file, so the check that the password is absent is made
    // on a file that was written.
    EXPECT_TRUE(file.contains(slapd.value("LDAP_BIND_DN").toUtf8()));
    EXPECT_FALSE(file.contains(password.toUtf8())) << "the password stays out of the settings file";

    // As the application runs the directory: the password from the keyring.
    PreferencesManager preferences(defaults, QStringLiteral("org.orvane.Orvane"), data.path());
    KVRecordingAlertPresenter alerts;
    ContactSearchController controller;
    // The password getter asks the preferences on every call, and a weak pointer keeps the
    // observer from holding the source alive; once the source is gone the notification does
    // nothing.
    controller.setLDAPSourceFactory([&](ContactSearchControllerInterface* searches) {
        auto source = ContactDataSourceLDAP::createConnecting(
            searches, [&preferences] { return preferences.knownLDAPPassword(); }, &alerts);
        const std::weak_ptr<ContactDataSourceLDAP> weak = source;
        NotificationCenter::defaultCenter().addObserver(source.get(),
            QString::fromLatin1(PreferencesManager::kLDAPPasswordLoadedNotification), nullptr,
            [weak](const KVNotification&) {
                if (const auto ldap = weak.lock())
                    ldap->passwordBecameAvailable();
            });
        return source;
    });
    QStringList announced;
    QObject context;
    // Collects the names of every contact announced in a phone-number search result.
    NotificationCenter::defaultCenter().addObserver(&context,
        QString(ContactSearchController::kPhoneNumberSearchResultsAvailableNotification), nullptr,
        [&](const KVNotification& notification) {
            for (const ContactPtr& contact :
                notification.userInfo.value(QStringLiteral("foundContacts")).value<ContactList>())
                announced << contact->name();
        });
    controller.setupDataSources();
    // An active line with country code 49, area code 30 and prefixes 0 and 00, against which the
    // searched number is read.
    KVTelephonyConnection line(
        QVariantMap { { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("isActive"), true },
            { QStringLiteral("countryCode"), QStringLiteral("49") }, { QStringLiteral("areaCode"), QStringLiteral("30") },
            { QStringLiteral("companyCode"), QStringLiteral("1234") },
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") } },
        nullptr);
    // The search is asynchronous; the test waits until the directory entry Alice Anders is
    // announced.
    controller.searchForContactsWithPhoneNumber(QStringLiteral("0301234567"), 1, &line);
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return announced.contains(QStringLiteral("Alice Anders")); }))
        << announced.join(u',').toStdString();
    // No alert was raised, so binding with the keyring's password did not fail.
    EXPECT_TRUE(alerts.alerts().isEmpty());
}
