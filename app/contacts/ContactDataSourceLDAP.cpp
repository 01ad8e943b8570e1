// The search side of the directory source: filters, the query with its
// time-out, the decoding of entries and their conversion into contacts.

#include "contacts/ContactDataSourceLDAP.h"

#include "contacts/CallerNumberSearch.h"
#include "contacts/ContactsTraceKeys.h"
#include "contacts/LDAPFilter.h"
#include "contacts/LDAPStringEncoding.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QThread>

namespace {

QString firstValue(const LDAPEntry& entry, const QString& attribute)
{
    // The attribute name is lowercased because decodeEntry stores every name in lower case. A
    // missing or empty attribute gives an empty string.
    const QStringList values = entry.value(attribute.toLower());
    return values.isEmpty() ? QString() : values.first();
}

bool containsCaseInsensitive(const Contact& contact, const QString& text)
{
    // Looks at the name, organisation and e-mail addresses only; unlike the address-book rule, it
    // ignores nickname and birth name.
    if (contact.name().contains(text, Qt::CaseInsensitive) || contact.organisation().contains(text, Qt::CaseInsensitive))
        return true;
    for (const QString& address : contact.emailAdresses()) {
        if (address.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Decodes every value of an entry; a value not valid in the encoding is
// skipped with a trace line.
LDAPEntry decodeEntry(const LDAPRawEntry& raw, const LDAPStringEncoding& encoding)
{
    LDAPEntry entry;
    // A DN that cannot be decoded becomes empty, and the entry then gets no "dn" key.
    const QString dn = encoding.decode(raw.dn).value_or(QString());
    for (const auto& [rawName, rawValues] : raw.attributes) {
        // Attribute names are always read as UTF-8 and lowercased, whatever the configured value
        // encoding.
        const QString name = QString::fromUtf8(rawName).toLower();
        QStringList values;
        for (qsizetype i = 0; i < rawValues.size(); ++i) {
            if (std::optional<QString> value = encoding.decode(rawValues.at(i)))
                values.append(*value);
            else
                KVLog::logForTraceKey(kTraceLDAP, "DN = '%@', attr = '%@', value #%d is not %@ encoded, discarding ...",
                                      dn, QString::fromUtf8(rawName), int(i), encoding.name());
        }
        // Attributes with an empty name are dropped. An attribute whose values all fail to decode
        // is still stored, with an empty list.
        if (!name.isEmpty())
            entry.insert(name, values);
    }
    if (!dn.isEmpty())
        entry.insert(QStringLiteral("dn"), QStringList{dn});
    return entry;
}

QVariant entryDescription(const LDAPEntry& entry)
{
    // Used only for the verbose trace, which converts the entry to a QVariantMap.
    QVariantMap map;
    for (auto it = entry.cbegin(); it != entry.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

bool holdsDigitsInOrderToTheEnd(const QString& digits, const QString& wanted)
{
    // True when the last characters agree and every wanted digit appears in digits in order. For
    // example, digits "4930123456" and wanted "30156": both end in '6', and 3, 0, 1, 5, 6 are
    // found at positions 2, 3, 4, 8 and 9. An empty wanted is always false.
    if (wanted.isEmpty() || !digits.endsWith(wanted.back()))
        return false;
    qsizetype at = 0;
    for (const QChar c : wanted) {
        at = digits.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// Remembers in every contact the number that matched the search, so that the
// caller is shown with the number that called rather than the entry's first
// one: a number whose digits end with the searched digits, else (the wildcard
// patterns also match numbers with other digits in between) one that holds
// them in order up to its last digit.
void noteFoundNumbers(const ContactList& contacts, const QString& searchedNumber)
{
    // A direct suffix match is tried first. Otherwise the numbers are scanned in order; the first
    // one passing the in-order test is marked by searching for its own full digits, and the scan
    // stops there. A contact with no passing number stays unmarked.
    const QString wanted = PhoneNumber(searchedNumber, QString()).digitsOnlyNumber();
    for (const ContactPtr& contact : contacts) {
        if (contact->findNumberWithSuffix(wanted))
            continue;
        for (quint64 i = 0; i < contact->numbersCount(); ++i) {
            const QString digits = contact->numberAtIndex(i)->digitsOnlyNumber();
            if (holdsDigitsInOrderToTheEnd(digits, wanted) && contact->findNumberWithSuffix(digits))
                break;
        }
    }
}

} // namespace

std::shared_ptr<ContactDataSourceLDAP> ContactDataSourceLDAP::createConnecting(ContactSearchControllerInterface* controller,
                                                                               PasswordProvider passwordProvider,
                                                                               KVAlertPresenter* alertPresenter,
                                                                               UserDefaults* defaults)
{
    // The source is always named "LDAP" and starts connecting as soon as it is made.
    auto source = ContactDataSource::create<ContactDataSourceLDAP>(QStringLiteral("LDAP"), controller,
                                                                   std::move(passwordProvider), alertPresenter, defaults);
    source->connect();
    return source;
}

ContactDataSourceLDAP::ContactDataSourceLDAP(const QString& uniqueName, ContactSearchControllerInterface* controller,
                                             PasswordProvider passwordProvider, KVAlertPresenter* alertPresenter,
                                             UserDefaults* defaults)
    : ContactDataSource(uniqueName, controller)
    , m_passwordProvider(std::move(passwordProvider))
    , m_alertPresenter(alertPresenter)
    , m_defaults(defaults)
{
    // Priority 2 ranks it differently from the address-book sources. It needs a connection, starts
    // immediate searches at 3 characters, waits 0.25 between typing and searching, and reads its
    // settings from the defaults once, at construction.
    setSearchResultsPriority(2);
    setDataSourceRequiresConnection(true);
    setMinimumImmediateSearchLength(3);
    setSearchDelay(0.25);
    applySettings(LDAPSourceSettings::fromDefaults(this->defaults()));
}

ContactDataSourceLDAP::~ContactDataSourceLDAP() { unbindSession(); }

// Injected defaults are used when given; otherwise the standard defaults.
UserDefaults& ContactDataSourceLDAP::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

QString ContactDataSourceLDAP::escapedSearchStringFrom(const QString& searchString) const
{
    return LDAPFilter::removeFilterOperators(searchString);
}

ContactSearchOutcome ContactDataSourceLDAP::backgroundSearchForContactsMatchingStrings(const QStringList& searchStrings)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "searchStrings=%@", searchStrings);
    // complete starts true and only the search helpers clear it. A nullopt result means
    // dropRequest has already stored the reason that searchAborted acts on. A result limit of -1
    // means no cap.
    bool complete = true;
    const std::optional<QList<LDAPEntry>> entries = searchForSubstrings(
        searchStrings, m_settings.substringSearchAttributes, m_ldapSearchBase, -1, &complete);
    if (!entries)
        return ContactSearchOutcome::abort();
    const ContactList contacts = contactsFromEntries(*entries);
    KVLog::logForTraceKey(kTraceSearch, "LDAP search for '%@' returned %d contacts",
                          searchStrings.join(QLatin1String("; ")), int(contacts.size()));
    delayResultsForDebugging();
    return ContactSearchOutcome::found(contacts, complete);
}

ContactSearchOutcome ContactDataSourceLDAP::backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch& search)
{
    const QString number = search.searchNumber;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "phoneNumber=%@, connection=%@",
                   number, search.connectionName);
    bool complete = true;
    const std::optional<QList<LDAPEntry>> entries = searchForPhoneNumber(
        number, m_settings.phoneNumberSearchAttributes, m_ldapSearchBase, -1, &complete);
    if (!entries)
        return ContactSearchOutcome::abort();
    const ContactList contacts = contactsFromEntries(*entries);
    // Runs after conversion so that each contact shows the number that matched rather than its
    // entry's first number.
    noteFoundNumbers(contacts, number);
    KVLog::logForTraceKey(kTraceSearch, "LDAP search for '%@' returned %d contacts", number, int(contacts.size()));
    delayResultsForDebugging();
    return ContactSearchOutcome::found(contacts, complete);
}

PhoneNumberSearch ContactDataSourceLDAP::phoneNumberSearchFor(const QString& phoneNumber, qint64 callID,
                                                              QObject* connection) const
{
    return callerNumberSearchWithoutPrefixes(phoneNumber, callID, connection);
}

std::optional<QList<LDAPEntry>> ContactDataSourceLDAP::searchForSubstrings(const QStringList& strings,
                                                                           const QStringList& attributes,
                                                                           const QString& searchBase,
                                                                           qint32 resultLimit, bool* resultsAreComplete)
{
    // Empty strings or attributes drop the request as not formed, which also removes it from the
    // queue.
    if (strings.isEmpty() || attributes.isEmpty()) {
        *resultsAreComplete = false;
        dropRequest(DropReason::RequestNotFormed);
        return std::nullopt;
    }
    QStringList usable;
    // Strings still shorter than minimumSearchLength after cleaning are skipped. With a minimum of
    // 3, {"ab", "anna"} searches for "anna" only.
    for (const QString& string : strings) {
        const QString cleaned = LDAPFilter::removeFilterOperators(string);
        if (quint32(cleaned.size()) >= minimumSearchLength())
            usable.append(cleaned);
    }
    // Nothing usable returns an empty, incomplete list without contacting the server. This differs
    // from nullopt, which aborts the search.
    if (usable.isEmpty()) {
        *resultsAreComplete = false;
        return QList<LDAPEntry>();
    }
    return searchWithLDAPQueryString(LDAPFilter::substringFilter(attributes, usable), searchBase, resultLimit,
                                     resultsAreComplete);
}

std::optional<QList<LDAPEntry>> ContactDataSourceLDAP::searchForPhoneNumber(const QString& number,
                                                                            const QStringList& attributes,
                                                                            const QString& searchBase,
                                                                            qint32 resultLimit, bool* resultsAreComplete)
{
    if (number.isEmpty() || attributes.isEmpty()) {
        *resultsAreComplete = false;
        dropRequest(DropReason::RequestNotFormed);
        return std::nullopt;
    }
    const QString cleaned = LDAPFilter::removeFilterOperators(number);
    if (cleaned.isEmpty()) {
        *resultsAreComplete = false;
        return QList<LDAPEntry>();
    }
    // The pattern form depends on the configured phoneNumberSearchVersion. A number it cannot
    // express drops the request as not formed.
    const std::optional<QString> pattern
        = LDAPFilter::phoneNumberPattern(m_settings.phoneNumberSearchVersion, cleaned);
    if (!pattern) {
        *resultsAreComplete = false;
        dropRequest(DropReason::RequestNotFormed);
        return std::nullopt;
    }
    return searchWithLDAPQueryString(LDAPFilter::phoneNumberFilter(attributes, *pattern), searchBase, resultLimit,
                                     resultsAreComplete);
}

std::optional<QList<LDAPEntry>> ContactDataSourceLDAP::searchWithLDAPQueryString(const QString& filter,
                                                                                 const QString& searchBase,
                                                                                 qint32 resultLimit,
                                                                                 bool* resultsAreComplete)
{
    // Without a connection the request is dropped as not formed, so it leaves the queue instead of
    // waiting for a session.
    if (!m_ldapConnection) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceLDAP), "No LDAP connection, not searching for %@",
                       filter);
        dropRequest(DropReason::RequestNotFormed);
        return std::nullopt;
    }
    const LDAPStringEncoding encoding(m_ldapStringEncoding);
    // Each string falls back to UTF-8 when the configured encoding cannot represent it.
    const QByteArray base = encoding.encode(searchBase).value_or(searchBase.toUtf8());
    const QByteArray filterBytes = encoding.encode(filter).value_or(filter.toUtf8());
    QList<QByteArray> attributes;
    for (const QString& attribute : m_ldapSearchResultAttributes)
        attributes.append(encoding.encode(attribute).value_or(attribute.toUtf8()));
    const int timeout = m_settings.effectiveSearchTimeout();
    const void* handle = m_ldapConnection->handle();
    KVLog::logForTraceKey(kTraceLDAP, "ldap_search_st(%p, %s, LDAP_SCOPE_SUBTREE, %s, *, 0, %d secs, *)", handle,
                          base, filterBytes, timeout);
    const LDAPSearchAnswer answer = m_ldapConnection->search(base, filterBytes, attributes, timeout);
    KVLog::logForTraceKey(kTraceLDAP, "ldap_search_st(%p, %s, LDAP_SCOPE_SUBTREE, %s, *, 0, %d secs, *) returns '%s' (%d)",
                          handle, base, filterBytes, timeout, LDAPSession::errorString(answer.resultCode),
                          answer.resultCode);
    const int rc = answer.resultCode;
    // Success, size-limit-exceeded and partial results are all accepted as answers; any other code
    // fails the search.
    if (rc != LDAPSession::kSuccess && rc != LDAPSession::kSizeLimitExceeded && rc != LDAPSession::kPartialResults) {
        // A kept session may have been closed by the server while it was
        // idle: that costs one new connect, not the caller's look-up.
        const bool lost = rc == LDAPSession::kServerDown || rc == LDAPSession::kConnectError;
        // The lost-session path is taken only after this session has answered at least once. A
        // failure on the very first search counts as SearchFailed, which reports the connection as
        // not established.
        if (lost && m_sessionHasAnswered) {
            KVLog::logForTraceKey(kTraceLDAP, "the kept LDAP session is gone (%s), connecting again",
                                  LDAPSession::errorString(rc));
            dropRequest(DropReason::SessionLost);
            return std::nullopt;
        }
        KVLog::logWithFormat("LDAP search failed: %s (%d)", LDAPSession::errorString(rc), rc);
        dropRequest(DropReason::SearchFailed);
        return std::nullopt;
    }
    // Any accepted answer marks the session as one that has worked, enabling the reconnect path
    // above. A size-limit answer is reported as incomplete.
    m_sessionHasAnswered = true;
    *resultsAreComplete = rc != LDAPSession::kSizeLimitExceeded;
    KVLog::logForTraceKey(kTraceLDAPVerbose, "ldap_count_entries(%p, *) returns %d entries", handle,
                          int(answer.entries.size()));
    QList<LDAPEntry> entries;
    for (qsizetype i = 0; i < answer.entries.size(); ++i) {
        entries.append(decodeEntry(answer.entries.at(i), encoding));
        // With a limit of 10 and 15 entries, 10 are kept and the result is incomplete. With
        // exactly 10 entries, completeness is left as the server reported it.
        if (resultLimit != -1 && entries.size() >= resultLimit) {
            if (i + 1 < answer.entries.size())
                *resultsAreComplete = false;
            break;
        }
    }
    return entries;
}

ContactList ContactDataSourceLDAP::contactsFromEntries(const QList<LDAPEntry>& entries) const
{
    ContactList contacts;
    for (const LDAPEntry& entry : entries) {
        ContactPtr contact = contactFromLDAPEntry(entry, false);
        // The descriptions are built only while the trace is on.
        if (kTraceLDAPVerbose.isEnabled())
            KVLog::logForTraceKey(kTraceLDAPVerbose, "thisEntry=%@; theContact=%@", entryDescription(entry),
                                  contact ? contact->description() : QString());
        // Entries that yield no contact or no phone numbers are left out.
        if (contact && contact->numbersCount() > 0)
            contacts.append(contact);
    }
    return contacts;
}

ContactPtr ContactDataSourceLDAP::contactFromLDAPEntry(const LDAPEntry& entry, bool /*includePhotos*/) const
{
    QString name;
    // The name comes from the single name attribute if configured, else from the list joined by
    // the separator. With ["givenName", "sn"], separator " " and no sn, it is just the given name.
    // With neither setting, the name is empty.
    if (m_settings.resultAttributeName) {
        KVLog::logForTraceKey(kTraceLDAPVerbose, "using ldapResultAttributeName \"%@\"", *m_settings.resultAttributeName);
        name = firstValue(entry, *m_settings.resultAttributeName);
    } else if (m_settings.resultAttributeNames) {
        KVLog::logForTraceKey(kTraceLDAPVerbose, "using ldapResultAttributeNames \"%@\"", *m_settings.resultAttributeNames);
        const QString separator = m_settings.resultAttributeNamesSeparator.value_or(QString());
        for (const QString& attribute : *m_settings.resultAttributeNames) {
            const QString part = firstValue(entry, attribute);
            if (part.isEmpty())
                continue;
            name += (name.isEmpty() ? QString() : separator) + part;
        }
    }
    auto contact = std::make_shared<Contact>(name, firstValue(entry, m_settings.resultAttributeOrganization), QString(),
                                             firstValue(entry, QStringLiteral("dn")), ContactSourceLDAP, handle());
    // Numbers are added by type in the order work, home, mobile, other, and every value of every
    // configured attribute is added. The DN serves as the contact's identifier; includePhotos is
    // ignored.
    const std::pair<const QStringList*, QLatin1String> typedAttributes[] = {
        {&m_settings.resultAttributesWorkPhone, kNumberTypeWork},
        {&m_settings.resultAttributesHomePhone, kNumberTypeHome},
        {&m_settings.resultAttributesMobilePhone, kNumberTypeMobile},
        {&m_settings.resultAttributesOtherPhone, kNumberTypeOther},
    };
    for (const auto& [attributes, type] : typedAttributes) {
        for (const QString& attribute : *attributes) {
            for (const QString& value : entry.value(attribute.toLower()))
                contact->addNumber(PhoneNumber(value, type));
        }
    }
    contact->setEmailAdresses(entry.value(m_settings.resultAttributeEmail.toLower()));
    return contact;
}

bool ContactDataSourceLDAP::contactMatchesSearchString(const Contact& contact, const QString& searchString) const
{
    // This source's own rule: name, organisation and e-mail only, and an empty string never
    // matches.
    return !searchString.isEmpty() && containsCaseInsensitive(contact, searchString);
}

bool ContactDataSourceLDAP::contactMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings) const
{
    // All strings must match, and an empty list matches nothing.
    if (searchStrings.isEmpty())
        return false;
    for (const QString& string : searchStrings) {
        if (!containsCaseInsensitive(contact, string))
            return false;
    }
    return true;
}

void ContactDataSourceLDAP::dropRequest(DropReason reason)
{
    // The search thread blocks until the main thread has stored the reason, so searchAborted sees
    // it. Only a request that was not formed is removed from the queue; a lost session or failed
    // search leaves it first in the queue.
    KVMainThread::invokeAndWait([this, reason] {
        m_dropReason = reason;
        if (reason == DropReason::RequestNotFormed)
            removeTopElementFromSearchQueue();
    });
}

void ContactDataSourceLDAP::searchAborted()
{
    // The reason is read and reset together, so a stale reason cannot steer the next abort.
    const DropReason reason = m_dropReason;
    m_dropReason = DropReason::None;
    if (reason == DropReason::RequestNotFormed) {
        // The request has left the queue already; free the source for the next.
        ContactDataSource::searchAborted();
        runNextRequestFromSearchQueue();
        return;
    }
    if (reason == DropReason::SessionLost) {
        // The request is still first in the queue; it runs once connected.
        ContactDataSource::searchAborted();
        // Dropping the session and clearing the connected state before running the queue makes the
        // kept request wait for a fresh session.
        unbindSession();
        setDataSourceConnected(false);
        runNextRequestFromSearchQueue();
        return;
    }
    // Any other reason, a failed search or none recorded, reports the connection as not
    // established.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), " (ContactDataSourceLDAP)");
    ContactDataSource::searchAborted();
    connectionNotEstablished();
}

void ContactDataSourceLDAP::delayResultsForDebugging() const
{
    // The value is in seconds and blocks the calling thread; zero or negative skips the delay.
    if (m_settings.delayLDAPResults <= 0)
        return;
    KVLog::logWithFormat("delaying LDAP search results by %d seconds for debugging purposes", m_settings.delayLDAPResults);
    QThread::sleep(unsigned(m_settings.delayLDAPResults));
}
