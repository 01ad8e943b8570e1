// The directory source against a real slapd of the test's own: connect and
// bind, name and number searches, size limits, wrong passwords, a server that
// goes away, typed filter characters and the string encodings.

#include "contacts/ContactDataSourceLDAP.h"
#include "contacts/ContactSearchControllerInterface.h"
#include "support/PrivateSlapd.h"
#include "support/StderrCapture.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Test double for the controller. It never offers cached contacts, so every request goes to slapd.
// It appends each delivered result to one of two lists in arrival order, and the tests poll those
// lists by size.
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

    // Grows by one for each finished name search; searchNames compares its size before and after a
    // trigger to spot the new result.
    QList<ContactSearchResult> userInput;
    QList<ContactSearchResult> phoneNumber;
};

// Builds LDIF that is added to the server's own data: three people whose names hold filter
// characters or non-ASCII letters, one entry with no telephone number, and 510 entries under a
// separate unit so that a search can pass the size limit.
QString extraEntries()
{
    QString ldif;
    // Values in base64 ("::"), so that LDIF and DN escaping leave them alone.
    const auto base64 = [](const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); };
    const auto person = [&ldif, &base64](const QString& cn, const QString& phone) {
        QString rdnValue = cn;
        // Only the DN needs the backslash escaped, as the hex form \5C; the cn value keeps it raw.
        // For example "Back\Slash" gets the DN "cn=Back\5CSlash,ou=people,dc=example,dc=org" and
        // the cn "Back\Slash".
        rdnValue.replace(QLatin1Char('\\'), QLatin1String("\\5C"));
        ldif += QStringLiteral("dn:: %1\nobjectClass: inetOrgPerson\ncn:: %2\nsn: X\ntelephoneNumber: %3\n\n")
                    .arg(base64(QStringLiteral("cn=") + rdnValue + QStringLiteral(",ou=people,dc=example,dc=org")),
                         base64(cn), phone);
    };
    person(QStringLiteral("Star*Man"), QStringLiteral("+49 40 111"));
    person(QStringLiteral("Back\\Slash"), QStringLiteral("+49 40 222"));
    // The name is base64 of its UTF-8 bytes, so the directory holds UTF-8;
    // stringEncodingDecidesHowValuesAreRead relies on this.
    person(QStringLiteral("Zo\u00eb M\u00fcller"), QStringLiteral("+49 89 4455667"));
    // Nora has a mail address but no telephoneNumber; entriesWithoutNumbersAndSizeLimits expects a
    // search that hits her to return no contact.
    ldif += QStringLiteral("dn: cn=Nora Nophone,ou=people,dc=example,dc=org\nobjectClass: inetOrgPerson\n"
                           "cn: Nora Nophone\nsn: Nophone\nmail: nora@example.org\n\n");
    // The container is written before the bulk entries that sit under it.
    ldif += QStringLiteral("dn: ou=bulk,dc=example,dc=org\nobjectClass: organizationalUnit\nou: bulk\n\n");
    // 510 entries, numbered 0 to 509, with numbers from +49 69 100000 to +49 69 100509; that is
    // more than the 500 a search is expected to hand back.
    for (int i = 0; i < 510; ++i) {
        ldif += QStringLiteral("dn: cn=Bulkperson %1,ou=bulk,dc=example,dc=org\nobjectClass: inetOrgPerson\n"
                               "cn: Bulkperson %1\nsn: Bulk\ntelephoneNumber: +49 69 %2\n\n")
                    .arg(i)
                    .arg(100000 + i);
    }
    return ldif;
}

// One slapd is shared by every test: it is static and started once per suite. Each test gets its
// own defaults file in a fresh temporary folder, plus a new controller and alert recorder.
class ContactDataSourceLDAPTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_slapd = new PrivateSlapd(extraEntries());
        // If the start fails, the suite set-up stops; SetUp then fails every test through its
        // isRunning check.
        ASSERT_TRUE(s_slapd->start()) << s_slapd->errorText().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_slapd;
        s_slapd = nullptr;
    }

    // Points the source at the private server through per-test defaults. The password is kept
    // apart because the source asks for it through a callback, which lets tests change it after
    // the source exists.
    void SetUp() override
    {
        ASSERT_TRUE(s_slapd && s_slapd->isRunning());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.plist")));
        m_defaults->setPersistentDomain({
            {QStringLiteral("LDAPServer"), s_slapd->serverSetting()},
            {QStringLiteral("LDAPUserDN"), s_slapd->value("LDAP_BIND_DN")},
            {QStringLiteral("LDAPSearchBase"), s_slapd->value("LDAP_BASE_DN")},
            {QStringLiteral("LDAPPhoneNumberSearchVersion"), QStringLiteral("WildcardsMinusThree")},
        });
        m_password = s_slapd->value("LDAP_BIND_PW");
    }

    std::shared_ptr<ContactDataSourceLDAP> makeSource()
    {
        // The password callback captures this, so the source reads whatever m_password holds at
        // the moment it asks, not the value at creation.
        return ContactDataSourceLDAP::createConnecting(
            &m_controller, [this] { return m_password; }, &m_alerts, m_defaults.get());
    }

    // Runs a name search and waits for its result.
    std::optional<ContactSearchResult> searchNames(ContactDataSourceLDAP& source, const QStringList& words)
    {
        // The count taken before the trigger keeps a result from an earlier search from being
        // taken for this one.
        const qsizetype before = m_controller.userInput.size();
        source.triggerSearchForContactsMatchingStrings(words);
        // Gives nullopt when no result arrives within waitFor's default time, for example when the
        // server is stopped.
        if (!OrvaneTest::waitFor([&] { return m_controller.userInput.size() > before; }))
            return std::nullopt;
        return m_controller.userInput.last();
    }

    static QStringList names(const ContactList& contacts)
    {
        QStringList result;
        for (const ContactPtr& contact : contacts)
            result.append(contact->name());
        // Sorted so that comparisons do not depend on the order in which the directory returns
        // entries.
        result.sort();
        return result;
    }

    static PrivateSlapd* s_slapd;
    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    QString m_password;
    RecordingController m_controller;
    KVRecordingAlertPresenter m_alerts;
    // Only serves as a non-null connection for phone-number searches; the base class drops a phone
    // request that has no connection.
    QObject m_connection;
};

PrivateSlapd* ContactDataSourceLDAPTest::s_slapd = nullptr;

TEST_F(ContactDataSourceLDAPTest, findsColleaguesByNameAndByCallerNumber)
{
    auto source = makeSource();
    // Both words must match the same entry. Alice, like Bob and Carol, comes from the server's own
    // data, not from extraEntries.
    const std::optional<ContactSearchResult> result = searchNames(*source, {QStringLiteral("ali"), QStringLiteral("anders")});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->foundContacts.size(), 1);
    const Contact& alice = *result->foundContacts.first();
    EXPECT_EQ(alice.name(), QStringLiteral("Alice Anders"));
    EXPECT_EQ(alice.organisation(), QStringLiteral("Example Org"));
    EXPECT_EQ(alice.uid(), QStringLiteral("cn=Alice Anders,ou=people,dc=example,dc=org"));
    EXPECT_EQ(alice.emailAdresses(), QStringList{QStringLiteral("alice@example.org")});
    EXPECT_EQ(alice.sourceType(), ContactSourceLDAP);
    // The three numbers come back in the order work, home, mobile.
    ASSERT_EQ(alice.numbersCount(), 3u);
    EXPECT_EQ(alice.numberAtIndex(0)->numberType(), kNumberTypeWork);
    EXPECT_EQ(alice.numberAtIndex(1)->numberType(), kNumberTypeHome);
    EXPECT_EQ(alice.numberAtIndex(2)->numberType(), kNumberTypeMobile);
    EXPECT_TRUE(result->resultsAreComplete);

    // "+49 30 1234567" is found from its area code and subscriber number; the
    // directory's substring match skips the blanks.
    source->triggerSearchForContactsWithPhoneNumber(QStringLiteral("301234567"), 7, &m_connection);
    // The 7 passed in the call above is the call ID that the controller gets back with the result.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !m_controller.phoneNumber.isEmpty(); }));
    EXPECT_EQ(names(m_controller.phoneNumber.first().foundContacts), QStringList{QStringLiteral("Alice Anders")});

    // The queue ran empty: the session stays for the next search.
    EXPECT_TRUE(source->hasSession());
    EXPECT_TRUE(source->dataSourceConnected());
}

// One connect and bind serves many searches; a kept session that the server
// closed meanwhile (a restart here) is replaced before the waiting search
// runs again, and the caller's look-up is not lost.
TEST_F(ContactDataSourceLDAPTest, theSessionIsKeptAndReplacedWhenTheServerClosedIt)
{
    // Tracing is switched on so that each connect writes "building LDAP connection to". The
    // snapshot is reloaded so the logger sees the change.
    UserDefaults::standard().setArgumentDomain({{QStringLiteral("TraceLDAP"), QStringLiteral("YES")}});
    KVLog::initializeTraceDefaultsDict();
    StderrCapture log;
    auto source = makeSource();
    for (const char* word : {"alice", "carol", "bob"})
        ASSERT_TRUE(searchNames(*source, {QString::fromLatin1(word)}).has_value()) << word;
    // Three searches, one connect: the session outlives each search.
    EXPECT_EQ(log.occurrencesOf(QStringLiteral("building LDAP connection to")), 1) << log.text().toStdString();

    // The restart closes the kept session under the source without the source noticing.
    s_slapd->stop();
    ASSERT_TRUE(s_slapd->start()) << s_slapd->errorText().toStdString();
    source->triggerSearchForContactsWithPhoneNumber(QStringLiteral("301234567"), 3, &m_connection);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !m_controller.phoneNumber.isEmpty(); }));
    // The count is read before the capture and the trace defaults are reset, so that the
    // assertions below run with tracing off.
    const int connects = log.occurrencesOf(QStringLiteral("building LDAP connection to"));
    log.restore();
    UserDefaults::standard().setArgumentDomain({});
    KVLog::initializeTraceDefaultsDict();
    EXPECT_EQ(names(m_controller.phoneNumber.first().foundContacts), QStringList{QStringLiteral("Alice Anders")});
    // Two connects: the first one, and its replacement after the restart.
    EXPECT_EQ(connects, 2) << log.text().toStdString();
    // The closed session was replaced without the waiting search being reported as failed.
    EXPECT_FALSE(log.text().contains(QStringLiteral("LDAP search failed")));
}

// A frozen server (SIGSTOP) accepts the connection and never answers: the
// bind of a new session and the search on a kept one give up after the
// configured time-out instead of holding the look-up for minutes.
TEST_F(ContactDataSourceLDAPTest, aFrozenServerIsGivenUpAfterTheTimeOut)
{
    // Sets the time-out to 2, far below the 30-second wait below, so the test only passes when
    // both sources give up on their own.
    m_defaults->setInteger(2, QStringLiteral("LDAPSearchTimeoutDuration"));
    auto kept = makeSource();
    ASSERT_TRUE(searchNames(*kept, {QStringLiteral("alice")}).has_value());
    ASSERT_TRUE(s_slapd->pause());
    StderrCapture log;

    // This source has no session yet, so it must connect and bind against the frozen server; the
    // kept source goes straight to searching on its old session.
    auto fresh = makeSource();
    fresh->triggerSearchForContactsMatchingStrings({QStringLiteral("carol")});
    kept->triggerSearchForContactsMatchingStrings({QStringLiteral("carol")});
    // Well below the minutes a blocked bind or search would take.
    const bool gaveUp = OrvaneTest::waitFor(
        [&] {
            // Done when the fresh source is neither connecting nor connected, and the kept one is
            // idle with an empty queue.
            return !fresh->dataSourceConnecting() && !fresh->dataSourceConnected() && !kept->activeSearchInProgress()
                && kept->searchQueue().isEmpty();
        },
        std::chrono::seconds(30));
    // The server is resumed before any assertion, so a failure here cannot leave the shared server
    // frozen for later tests.
    ASSERT_TRUE(s_slapd->resume());
    log.restore();
    ASSERT_TRUE(gaveUp) << log.text().toStdString();
    // The one result is the "alice" search from before the pause; neither "carol" search delivered
    // anything.
    EXPECT_EQ(m_controller.userInput.size(), 1) << "only the search before the freeze";
    EXPECT_TRUE(log.text().contains(QStringLiteral("LDAP bind failed"))) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("LDAP search failed"))) << log.text().toStdString();
    // The failed search drops the kept session, so the next search connects again.
    EXPECT_FALSE(kept->hasSession());

    // Both recover once the server answers again.
    EXPECT_TRUE(searchNames(*fresh, {QStringLiteral("carol")}).has_value());
    EXPECT_TRUE(searchNames(*kept, {QStringLiteral("carol")}).has_value());
}

TEST_F(ContactDataSourceLDAPTest, entriesWithoutNumbersAndSizeLimits)
{
    auto source = makeSource();
    // "nophone" matches Nora's cn, but an entry without numbers yields no contact; the search
    // still counts as complete.
    std::optional<ContactSearchResult> nora = searchNames(*source, {QStringLiteral("nophone")});
    ASSERT_TRUE(nora.has_value());
    EXPECT_TRUE(nora->foundContacts.isEmpty());
    EXPECT_TRUE(nora->resultsAreComplete);

    // 510 entries match, the reader may see 500: the answer is used but
    // marked incomplete.
    std::optional<ContactSearchResult> bulk = searchNames(*source, {QStringLiteral("bulkperson")});
    ASSERT_TRUE(bulk.has_value());
    // Only 500 of the 510 matches are handed over; the rest are cut off by the size limit.
    EXPECT_EQ(bulk->foundContacts.size(), 500);
    EXPECT_FALSE(bulk->resultsAreComplete);
}

TEST_F(ContactDataSourceLDAPTest, typedFilterCharactersAreLiteral)
{
    auto source = makeSource();
    // Each typed string must match as literal text. Without escaping, "*" would be a wildcard, and
    // "x)(cn=*" or "*)(|(cn=*" would close the filter and add clauses that match every entry; the
    // expected empty lists show they do not.
    struct Case
    {
        QString typed;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("r*m"), {QStringLiteral("Star*Man")}},
        {QStringLiteral("**"), {}},
        {QStringLiteral("k\\s"), {QStringLiteral("Back\\Slash")}},
        {QStringLiteral("x)(cn=*"), {}},
        {QStringLiteral("*)(|(cn=*"), {}},
    };
    // An ASSERT in the loop stops at the first case that gets no result, and the message names
    // that case.
    for (const Case& c : cases) {
        const std::optional<ContactSearchResult> result = searchNames(*source, {c.typed});
        ASSERT_TRUE(result.has_value()) << c.typed.toStdString();
        EXPECT_EQ(names(result->foundContacts), c.expected) << c.typed.toStdString();
    }
}

TEST_F(ContactDataSourceLDAPTest, wrongPasswordEmptiesTheQueueAndTheNextRequestReconnects)
{
    m_password = QStringLiteral("wrong");
    auto source = makeSource();
    source->triggerSearchForContactsMatchingStrings({QStringLiteral("alice")});
    // The wait ends when the bind attempt ends, whether it succeeded or failed.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !source->dataSourceConnecting(); }));
    EXPECT_FALSE(source->dataSourceConnected());
    EXPECT_TRUE(source->searchQueue().isEmpty());
    EXPECT_TRUE(source->connectionErrorHasBeenReported());
    EXPECT_TRUE(m_controller.userInput.isEmpty());

    // With the password put back, the same source connects again on its next request, because it
    // reads the password through the callback.
    m_password = s_slapd->value("LDAP_BIND_PW");
    const std::optional<ContactSearchResult> result = searchNames(*source, {QStringLiteral("alice")});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(names(result->foundContacts), QStringList{QStringLiteral("Alice Anders")});
}

// connectionParametersAreValid compares the current settings and password with those the session
// was built on. Setting the old DN again makes it valid again, which shows it compares values
// rather than keeping a changed flag.
TEST_F(ContactDataSourceLDAPTest, changedSettingsInvalidateTheConnection)
{
    auto source = makeSource();
    ASSERT_TRUE(searchNames(*source, {QStringLiteral("alice")}).has_value());
    EXPECT_TRUE(source->connectionParametersAreValid());

    m_defaults->setString(QStringLiteral("cn=admin,dc=example,dc=org"), QStringLiteral("LDAPUserDN"));
    EXPECT_FALSE(source->connectionParametersAreValid());
    m_defaults->setString(s_slapd->value("LDAP_BIND_DN"), QStringLiteral("LDAPUserDN"));
    EXPECT_TRUE(source->connectionParametersAreValid());
    // A changed password also makes the parameters invalid; the source sees it through the
    // callback.
    m_password = QStringLiteral("changed");
    EXPECT_FALSE(source->connectionParametersAreValid());
}

TEST_F(ContactDataSourceLDAPTest, missingKeychainPasswordAlertsOnceAndDoesNotConnect)
{
    // With the keychain option on and an empty password, the source must not connect at all.
    m_defaults->setBool(true, QStringLiteral("LDAPPasswordUseSystemKeychain"));
    m_password.clear();
    auto source = makeSource();
    source->triggerSearchForContactsMatchingStrings({QStringLiteral("alice")});
    source->triggerSearchForContactsMatchingStrings({QStringLiteral("bob")});
    // Lets any posted work run before the alerts are counted.
    QCoreApplication::processEvents();
    // Two requests, one alert: hasWarnedAboutMissingPassword stops a repeat. Both requests stay
    // queued, as the size of 2 below shows.
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts().first().messageText, QStringLiteral("LDAP Error"));
    EXPECT_EQ(m_alerts.alerts().first().informativeText,
              QStringLiteral("No LDAP search because LDAP password is not set. Please consult your system administrator."));
    EXPECT_TRUE(source->hasWarnedAboutMissingPassword());
    EXPECT_FALSE(source->dataSourceConnecting());
    EXPECT_FALSE(source->dataSourceConnected());
    EXPECT_EQ(source->searchQueue().size(), 2);
}

TEST_F(ContactDataSourceLDAPTest, serverGoneBetweenSearchesThenBack)
{
    // The results of each search wait a second before they are handed over,
    // long enough to take the server away under the session.
    m_defaults->setInteger(1, QStringLiteral("DelayLDAPResults"));
    auto source = makeSource();
    source->triggerSearchForContactsMatchingStrings({QStringLiteral("alice")});
    source->triggerSearchForContactsMatchingStrings({QStringLiteral("carol")});
    // The test waits until the first search is running, so that the stop hits it during its delay.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return source->activeSearchInProgress(); }));
    s_slapd->stop();
    // Both searches end: the running one fails, and the queued one is cleared.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !source->activeSearchInProgress() && source->searchQueue().isEmpty(); }));
    EXPECT_FALSE(source->hasSession());
    EXPECT_FALSE(source->dataSourceConnected());
    // At most one result: the "alice" search may have read its answer before the server stopped,
    // and then still hands it over after the delay.
    EXPECT_LE(m_controller.userInput.size(), 1);

    ASSERT_TRUE(s_slapd->start()) << s_slapd->errorText().toStdString();
    // The delay is switched off again so the recovery search is not slowed.
    m_defaults->setInteger(0, QStringLiteral("DelayLDAPResults"));
    const std::optional<ContactSearchResult> result = searchNames(*source, {QStringLiteral("carol")});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(names(result->foundContacts), QStringList{QStringLiteral("Carol Clark")});
}

TEST_F(ContactDataSourceLDAPTest, stringEncodingDecidesHowValuesAreRead)
{
    // The directory stores UTF-8; read as ISO Latin 1 every byte is a character.
    m_defaults->setInteger(5, QStringLiteral("LDAPStringEncoding"));
    auto source = makeSource();
    const std::optional<ContactSearchResult> result = searchNames(*source, {QStringLiteral("zo")});
    ASSERT_TRUE(result.has_value());
    // The expected name is the UTF-8 bytes of "Zoë Müller" with each byte taken as one character,
    // so "ë" turns into two characters.
    EXPECT_EQ(names(result->foundContacts), QStringList{QString::fromLatin1(QStringLiteral("Zo\u00eb M\u00fcller").toUtf8())});
}

TEST_F(ContactDataSourceLDAPTest, connectRulesAndTheMaskedBindTrace)
{
    // backgroundConnectAndBind is called directly, with no source, and with an unsupported
    // protocol version of 5.
    LDAPSourceSettings settings = LDAPSourceSettings::fromDefaults(*m_defaults);
    settings.protocolVersion = 5;
    UserDefaults::standard().setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAP"));
    KVLog::initializeTraceDefaultsDict();
    StderrCapture capture;
    const std::optional<KVLDAPConnection2> connection = ContactDataSourceLDAP::backgroundConnectAndBind(
        {s_slapd->serverSetting(), s_slapd->value("LDAP_BIND_DN"), m_password, settings});
    // "::1:389" is refused because it holds more than one colon, so this form of IPv6 address is
    // not taken as a host and port.
    const std::optional<KVLDAPConnection2> tooManyColons
        = ContactDataSourceLDAP::backgroundConnectAndBind({QStringLiteral("::1:389"), {}, {}, settings});
    const std::optional<KVLDAPConnection2> noServer
        = ContactDataSourceLDAP::backgroundConnectAndBind({QString(), {}, {}, settings});
    capture.restore();
    UserDefaults::standard().removeObjectForKey(QStringLiteral("TraceLDAP"));
    KVLog::initializeTraceDefaultsDict();

    ASSERT_TRUE(connection.has_value());
    // The connection carries the host and port from serverSetting. With no LDAPStringEncoding in
    // the test defaults, it reports encoding 4.
    EXPECT_EQ(connection->serverPort, s_slapd->value("LDAP_PORT").toInt());
    EXPECT_EQ(connection->serverNameOrAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(connection->ldapStringEncoding, 4u);
    EXPECT_FALSE(tooManyColons.has_value());
    EXPECT_FALSE(noServer.has_value());

    const QString log = capture.text();
    EXPECT_TRUE(log.contains(QStringLiteral("Setting LDAP protocol version to 5 is not supported, using protocol version 3")));
    // The bind trace shows the password as asterisks; the check below confirms that the real
    // password never appears.
    EXPECT_TRUE(log.contains(QStringLiteral(", ********) returns 'Success' (0)")));
    EXPECT_FALSE(log.contains(m_password));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not interpret ::1:389 as a valid LDAP connection string (too many : characters).")));
    EXPECT_TRUE(log.contains(QStringLiteral("No LDAP server specified.")));
}

} // namespace
