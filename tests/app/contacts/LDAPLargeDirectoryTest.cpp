// The directory source against a real slapd that holds 100,000 people and
// sets no size limit for the account Orvane binds with: a search that
// matches them all takes the source's own cap of entries, is marked
// incomplete, and the source goes on answering.

#include "contacts/ContactDataSourceLDAP.h"
#include "contacts/ContactSearchControllerInterface.h"
#include "contacts/LDAPEntryReader.h"
#include "support/PrivateSlapd.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kPeople = 100000;

class RecordingController : public ContactSearchControllerInterface
{
public:
    std::optional<ContactList> cachedContactsForSearchStrings(const QStringList&, const QString&,
                                                              ContactDataSource*) override
    {
        return std::nullopt;
    }
    void addResultsFromUserInputSearch(const ContactSearchResult& result, bool) override { userInput.append(result); }
    void addResultsFromPhoneNumberSearch(const ContactSearchResult& result, qint64, bool) override
    {
        phoneNumber.append(result);
    }

    QList<ContactSearchResult> userInput;
    QList<ContactSearchResult> phoneNumber;
};

QString manyPeople()
{
    QString ldif = QStringLiteral("dn: ou=many,dc=example,dc=org\nobjectClass: organizationalUnit\nou: many\n\n");
    ldif.reserve(kPeople * 160);
    for (int i = 0; i < kPeople; ++i) {
        ldif += QStringLiteral("dn: cn=Massperson %1,ou=many,dc=example,dc=org\nobjectClass: inetOrgPerson\n"
                               "cn: Massperson %1\nsn: Mass\ntelephoneNumber: +49 40 %2\n\n")
                    .arg(i)
                    .arg(1000000 + i);
    }
    return ldif;
}

} // namespace

TEST(LDAPLargeDirectory, AHundredThousandMatchesAreCutAtTheCapAndTheSourceGoesOn)
{
    PrivateSlapd slapd(manyPeople());
    ASSERT_TRUE(slapd.start()) << slapd.errorText().toStdString();
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    // The root account: the server's own size limit does not apply to it.
    defaults.setPersistentDomain({
        {QStringLiteral("LDAPServer"), slapd.serverSetting()},
        {QStringLiteral("LDAPUserDN"), slapd.value("LDAP_ADMIN_DN")},
        {QStringLiteral("LDAPSearchBase"), slapd.value("LDAP_BASE_DN")},
        {QStringLiteral("LDAPSearchTimeoutDuration"), 30},
    });
    const QString password = slapd.value("LDAP_ADMIN_PW");
    RecordingController controller;
    KVRecordingAlertPresenter alerts;
    auto source = ContactDataSourceLDAP::createConnecting(&controller, [&] { return password; }, &alerts, &defaults);

    source->triggerSearchForContactsMatchingStrings({QStringLiteral("massperson")});
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !controller.userInput.isEmpty(); }, std::chrono::seconds(60)));
    const ContactSearchResult& all = controller.userInput.first();
    EXPECT_EQ(all.foundContacts.size(), LDAPEntryReader::kMaximumEntries);
    EXPECT_FALSE(all.resultsAreComplete);

    // The session survived the cut: the next search is answered on it.
    source->triggerSearchForContactsMatchingStrings({QStringLiteral("massperson 99999")});
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return controller.userInput.size() == 2; }, std::chrono::seconds(30)));
    ASSERT_EQ(controller.userInput.last().foundContacts.size(), 1);
    EXPECT_EQ(controller.userInput.last().foundContacts.first()->name(), QStringLiteral("Massperson 99999"));
    EXPECT_TRUE(controller.userInput.last().resultsAreComplete);
    EXPECT_TRUE(source->hasSession());
    EXPECT_TRUE(alerts.alerts().isEmpty());
}
