/*
 * Turns vCard records from an AddressBook into Contacts and answers typed-name and caller-number
 * searches. Each search asks book() for candidate records through its indexes. contactFromRecord
 * converts each record, mapping labels through labelTable and copying e-mail addresses, nickname,
 * maiden name and photo. The background overrides run these searches, then apply an optional
 * debugging delay read from user defaults. The static helpers (record conversion, matching rule,
 * number without prefixes) are also called by the Evolution Data Server source. One process-wide
 * instance sits in installedSource: installed by setSharedInstance, or created lazily by
 * sharedInstance.
 */
#include "contacts/ContactDataSourceAB.h"

#include "contacts/ABLabels.h"
#include "contacts/AddressBook.h"
#include "contacts/CallerNumberSearch.h"
#include "contacts/ContactsTraceKeys.h"
#include "contacts/VCardRecord.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace {

// Built once on the first call as a function-local static. Labels missing from the table pass
// through unchanged in numberTypeForLabel, and contactFromRecord uses contains() to trace them as
// non-standard. The extra label strings at the end map onto the same standard types as the
// built-in labels.
const QHash<QString, QString>& labelTable()
{
    static const QHash<QString, QString> table {
        { ABLabels::kABPhoneProperty, kNumberTypePhone },
        { ABLabels::kABPhoneWorkLabel, kNumberTypeWork },
        { ABLabels::kABPhoneHomeLabel, kNumberTypeHome },
        { ABLabels::kABPhoneMobileLabel, kNumberTypeMobile },
        { ABLabels::kABPhoneiPhoneLabel, kNumberTypeiPhone },
        { ABLabels::kABPhoneMainLabel, kNumberTypeMain },
        { ABLabels::kABPhoneHomeFAXLabel, kNumberTypeHomeFax },
        { ABLabels::kABPhoneWorkFAXLabel, kNumberTypeWorkFax },
        { ABLabels::kABPhonePagerLabel, kNumberTypePager },
        { ABLabels::kABOtherLabel, kNumberTypeOther },
        { ABLabels::kABPhoneOtherFAXLabel, kNumberTypeOtherFax },
        { QStringLiteral("_$!<EX-BusinessPhone>!$_"), kNumberTypeWork },
        { QStringLiteral("_$!<EX-BusinessPhone2>!$_"), kNumberTypeWork },
        { QStringLiteral("_$!<EX-CompanyMainPhone>!$_"), kNumberTypeWork },
        { QStringLiteral("_$!<EX-HomePhone>!$_"), kNumberTypeHome },
        { QStringLiteral("_$!<EX-HomePhone2>!$_"), kNumberTypeHome },
        { QStringLiteral("_$!<EX-MobilePhone>!$_"), kNumberTypeMobile },
        { QStringLiteral("_$!<EX-BusinessFax>!$_"), kNumberTypeWorkFax },
    };
    return table;
}

bool containsFolded(const QString& haystack, const QString& needle)
{
    // An empty haystack never matches. An empty needle would match every non-empty haystack, which
    // is why personMatchesSearchString rejects empty search strings before calling this.
    return !haystack.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

// The debugging delay of both kinds of search ("DelayABResults", seconds).
void applyDebuggingDelay()
{
    // The value is clamped to 0..3600 with default 0. A value of 5, for example, blocks the
    // calling thread for 5 s. When the key is absent or 0, the function returns at once.
    const qint64 seconds = UserDefaults::standard().boundedIntegerForKey(QStringLiteral("DelayABResults"), 0, 3600, 0);
    if (seconds <= 0)
        return;
    KVLog::logWithFormat("delaying AB search results by %d seconds for debugging purposes", int(seconds));
    QThread::sleep(static_cast<unsigned long>(seconds));
}

QString joinedStrings(const QStringList& strings)
{
    // Used only to build log text.
    return strings.join(QLatin1String("; "));
}

} // namespace

namespace {

// The slot that sharedInstance reads and setSharedInstance replaces, with no locking of its own.
// Holding it through a leaked heap pointer means no static destructor runs on it at exit.
std::shared_ptr<ContactDataSourceAB>& installedSource()
{
    // Never destroyed: released only by the composition root, on the main thread.
    static auto* installed = new std::shared_ptr<ContactDataSourceAB>();
    return *installed;
}

} // namespace

// Returns a copy of the shared_ptr, so the caller keeps the instance alive even if
// setSharedInstance later replaces it.
std::shared_ptr<ContactDataSourceAB> ContactDataSourceAB::sharedInstance()
{
    std::shared_ptr<ContactDataSourceAB>& installed = installedSource();
    // Without a composition root: made on first use, kept until the process ends.
    if (!installed)
        installed = create<ContactDataSourceAB>();
    return installed;
}

void ContactDataSourceAB::setSharedInstance(std::shared_ptr<ContactDataSourceAB> source)
{
    // Drops this slot's reference to the previous source. Passing an empty pointer makes the next
    // sharedInstance() create a fresh default source over the shared book.
    installedSource() = std::move(source);
}

AddressBook* ContactDataSourceAB::macOSAddressBook()
{
    AddressBook* book = AddressBook::shared();
    // Callers get nullptr rather than a book none of whose folders can be read.
    return book->isAvailable() ? book : nullptr;
}

ContactDataSourceAB::ContactDataSourceAB(AddressBook* addressBook)
    : ContactDataSource(kUniqueName, nullptr), m_addressBook(addressBook)
{
    // The source has no connect step: it never needs a connection and reports itself connected
    // from construction. Its priority of 1 matches the Evolution Data Server source, while the
    // LDAP source uses 2.
    setDataSourceRequiresConnection(false);
    setDataSourceConnected(true);
    setSearchResultsPriority(1);
}

AddressBook* ContactDataSourceAB::book() const
{
    // The fallback is taken on every call, so a source built without a book always follows
    // AddressBook::shared().
    return m_addressBook ? m_addressBook : AddressBook::shared();
}

QString ContactDataSourceAB::numberTypeForLabel(const QString& label)
{
    // The label doubles as the default: an unknown label such as "Car" comes back as "Car", while
    // the work label becomes kNumberTypeWork.
    return labelTable().value(label, label);
}

ContactPtr ContactDataSourceAB::contactFromAddressBookEntry(const VCardRecord& record) const
{
    // Passes this source's own handle, so every contact built here refers back to this source.
    return contactFromRecord(record, handle());
}

// Static so that another source can pass its own handle. Phone numbers keep the record's order.
// E-mail addresses are set only when present, and a photo only when its bytes decode to a non-null
// image, so unreadable photo data leaves the contact without one.
ContactPtr ContactDataSourceAB::contactFromRecord(const VCardRecord& record, const std::weak_ptr<ContactDataSource>& source)
{
    const QString fullName = record.fullName();
    KVLog::logForTraceKey(kTraceAddressBook,
        "title=%@, firstName=%@, middleName=%@, lastName=%@, suffix=%@, --> fullName=%@", record.title,
        record.firstName, record.middleName, record.lastName, record.suffix, fullName);
    // The trimmed last name is compared case-sensitively with the "TraceNumberTypesForName"
    // default. On a match, every number's label and resulting type is logged.
    const QString lastName = record.lastName.trimmed();
    const QString traceName
        = UserDefaults::standard().stringForKey(QStringLiteral("TraceNumberTypesForName"));
    QList<PhoneNumber> numbers;
    numbers.reserve(record.phones.size());
    for (const VCardPhone& phone : record.phones) {
        const QString type = numberTypeForLabel(phone.label);
        // A second lookup is needed: numberTypeForLabel alone cannot tell a custom label from a
        // known one that maps to itself.
        if (!labelTable().contains(phone.label))
            KVLog::logForTraceKey(kTraceNonStandardNumberTypes,
                "non standard phone number type '%@' (contact %@ %@ %@)", phone.label, record.firstName,
                record.lastName, record.organisation);
        if (!traceName.isEmpty() && traceName == lastName)
            KVLog::logWithFormat(
                "TraceNumberTypesForName: Contact %@ %@, macOS contacts label '%@', phone number type '%@'",
                fullName, record.organisation, phone.label, type);
        numbers.append(PhoneNumber(phone.number, type));
    }
    // The organisation is trimmed, but the full name is passed as record.fullName() built it.
    ContactPtr contact = Contact::contactWithNameOrganisation(fullName, record.organisation.trimmed(),
        numbers, QString(), record.uid, ContactSourceAddressBook, source);
    if (!record.emailAddresses.isEmpty())
        contact->setEmailAdresses(record.emailAddresses);
    contact->setNickname(record.nickname);
    contact->setBirthname(record.maidenName);
    if (!record.photo.isEmpty()) {
        const QImage photo = QImage::fromData(record.photo);
        if (!photo.isNull())
            contact->setPhoto(photo);
    }
    return contact;
}

ContactList ContactDataSourceAB::contactsFromRecords(const QList<VCardRecord>& records) const
{
    ContactList contacts;
    contacts.reserve(records.size());
    for (const VCardRecord& record : records)
        contacts.append(contactFromAddressBookEntry(record));
    return contacts;
}

ContactList ContactDataSourceAB::contactsForPersonsMatchingStrings(const QStringList& searchStrings) const
{
    // Zero, one or several strings each get their own trace wording.
    if (searchStrings.size() == 1)
        KVLog::logForTraceKey(kTraceSearchVerbose, "search string='%@'", searchStrings.first());
    else if (!searchStrings.isEmpty())
        KVLog::logForTraceKey(kTraceSearchVerbose, "search strings='%@'", joinedStrings(searchStrings));
    else
        KVLog::logForTraceKey(kTraceSearchVerbose, "no search string");
    QStringList words;
    // Empty strings are dropped; for example {"", "ann"} searches for "ann" alone. If nothing is
    // left, the book is never queried and the result is empty.
    for (const QString& searchString : searchStrings) {
        if (!searchString.isEmpty())
            words.append(searchString);
    }
    if (words.isEmpty())
        return {};
    // The matching itself happens in the book's indexes, not in personMatchesSearchStrings.
    const QList<VCardRecord> records = book()->peopleMatchingWords(words);
    ContactList contacts;
    for (const VCardRecord& record : records) {
        if (!record.phones.isEmpty())
            contacts.append(contactFromAddressBookEntry(record));
    }
    // For example, 5 records of which 3 have phones gives dropped = 2, which is traced.
    const qsizetype dropped = records.size() - contacts.size();
    if (dropped > 0)
        KVLog::logForTraceKey(kTraceSearchVerbose,
            "Found %lu contacts, discarded %lu of them because they do not have a phone number",
            qint64(records.size()), qint64(dropped));
    return contacts;
}

ContactList ContactDataSourceAB::allContacts() const
{
    // No phone filter here, unlike the name search.
    return contactsFromRecords(book()->people());
}

ContactList ContactDataSourceAB::contactsWithNumberSuffix(const QString& digits) const
{
    // The input is reduced by digitsOnlyNumber. An input with no digits gives an empty suffix and
    // returns nothing, rather than listing every card.
    const QString suffix = PhoneNumber(digits, QString()).digitsOnlyNumber();
    ContactList found;
    if (suffix.isEmpty())
        return found;
    for (const ContactPtr& contact : contactsFromRecords(book()->peopleWithNumberSuffix(suffix))) {
        // The book's candidates are rechecked, and findNumberWithSuffix also marks the matching
        // number that foundNumber() later reports.
        if (contact->findNumberWithSuffix(suffix))
            found.append(contact);
    }
    return found;
}

QString ContactDataSourceAB::userLoginName()
{
    // Falls back to the USER environment variable when the password entry or its name is missing;
    // both may be absent, giving an empty string.
    if (const struct passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString ContactDataSourceAB::userFullName()
{
    const struct passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_gecos)
        return QString();
    // GECOS: full name, room, work phone, home phone, other.
    return QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

ContactPtr ContactDataSourceAB::myContact() const
{
    // Lookup order is the trimmed "MyContactUID" card, then, only if that finds nothing, the card
    // whose formatted name equals the GECOS full name. Failing both, the result is an improvised
    // contact named after the full name, the login name or the localized "unknown user", with no
    // numbers and the uid "improvised me".
    const QString uid = UserDefaults::standard().stringForKey(QStringLiteral("MyContactUID")).trimmed();
    std::optional<VCardRecord> card;
    if (!uid.isEmpty())
        card = book()->personWithUid(uid);
    const QString fullName = userFullName();
    if (!card && !fullName.isEmpty())
        card = book()->personWithFormattedName(fullName);
    if (card)
        return contactFromAddressBookEntry(*card);
    QString name = fullName;
    if (name.isEmpty())
        name = userLoginName();
    if (name.isEmpty())
        name = KVLocalized("Contacts", "unknown user", "unknown user");
    return Contact::contactWithNameOrganisation(
        name, QString(), {}, QString(), QStringLiteral("improvised me"), ContactSourceAddressBook);
}

QStringList ContactDataSourceAB::addressBookGroupNames() const
{
    const QStringList all = book()->groupNames();
    KVLog::logForTraceKey(
        kTraceSearchVerbose, "macOS contacts %@ contain %lu groups", book()->folders(), qint64(all.size()));
    QStringList names;
    for (const QString& name : all) {
        if (name.isEmpty())
            KVLog::logForTraceKey(kTraceSearchVerbose, "Ignoring group with empty name (%@", name);
        else
            names.append(name);
    }
    // std::sort is not stable, so names differing only in case may come out in either order.
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

ContactList ContactDataSourceAB::contactsFromGroupWithName(const QString& name) const
{
    ContactList members = contactsFromRecords(book()->membersOfGroup(name));
    // stable_sort keeps the book's own order among contacts that compare equal by name.
    std::stable_sort(members.begin(), members.end(),
        [](const ContactPtr& a, const ContactPtr& b) { return a->compareByName(*b) < 0; });
    return members;
}

bool ContactDataSourceAB::contactMatchesSearchString(
    const Contact& contact, const QString& searchString) const
{
    return personMatchesSearchString(contact, searchString);
}

bool ContactDataSourceAB::personMatchesSearchString(const Contact& contact, const QString& searchString)
{
    // An empty string never matches. Otherwise the contact matches when the string occurs,
    // case-insensitively, in the name, nickname, birth name, organisation or any one e-mail
    // address.
    if (searchString.isEmpty())
        return false;
    if (containsFolded(contact.name(), searchString) || containsFolded(contact.nickname(), searchString)
        || containsFolded(contact.birthname(), searchString)
        || containsFolded(contact.organisation(), searchString))
        return true;
    const QStringList& emails = contact.emailAdresses();
    return std::any_of(emails.begin(), emails.end(),
        [&searchString](const QString& email) { return containsFolded(email, searchString); });
}

bool ContactDataSourceAB::contactMatchesSearchStrings(
    const Contact& contact, const QStringList& searchStrings) const
{
    return personMatchesSearchStrings(contact, searchStrings);
}

bool ContactDataSourceAB::personMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings)
{
    // Every string must match. An empty list matches nothing, and so does a list containing an
    // empty string, because the single-string rule rejects it. This differs from
    // contactsForPersonsMatchingStrings, which drops empty strings.
    if (searchStrings.isEmpty())
        return false;
    return std::all_of(searchStrings.begin(), searchStrings.end(),
        [&](const QString& s) { return personMatchesSearchString(contact, s); });
}

ContactSearchOutcome ContactDataSourceAB::backgroundSearchForContactsMatchingStrings(
    const QStringList& searchStrings)
{
    KVLog::logForTraceKey(kTraceSearchVerbose, "searchStrings='%@'", joinedStrings(searchStrings));
    // Runs synchronously on the calling thread. The result is always reported as found, never
    // aborted; the debugging delay comes after the search.
    const ContactList contacts = contactsForPersonsMatchingStrings(searchStrings);
    KVLog::logForTraceKey(kTraceSearch, "macOS contacts search for '%@' returned %d contacts",
        joinedStrings(searchStrings), int(contacts.size()));
    applyDebuggingDelay();
    return ContactSearchOutcome::found(contacts);
}

QString ContactDataSourceAB::numberWithoutPrefixes(const PhoneNumberSearch& search)
{
    KVLog::logForTraceKey(kTraceSearchVerbose, "phoneNumber=%@, connection=%@", search.phoneNumber,
        search.connectionName);
    // Prefix removal already happened in phoneNumberSearchFor when the search was built; this only
    // traces and returns searchNumber unchanged.
    return search.searchNumber;
}

PhoneNumberSearch ContactDataSourceAB::phoneNumberSearchFor(
    const QString& phoneNumber, qint64 callID, QObject* connection) const
{
    // The prefixes are stripped here, when the search is built, so that the background search can
    // use searchNumber directly.
    return callerNumberSearchWithoutPrefixes(phoneNumber, callID, connection);
}

ContactSearchOutcome ContactDataSourceAB::backgroundSearchForContactsWithPhoneNumber(
    const PhoneNumberSearch& search)
{
    // An empty or digit-free number yields an empty result, via contactsWithNumberSuffix.
    const ContactList contacts = contactsWithNumberSuffix(numberWithoutPrefixes(search));
    applyDebuggingDelay();
    return ContactSearchOutcome::found(contacts);
}
