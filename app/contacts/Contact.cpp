/*
 * Models a contact whose numbers are kept as RemoteTelephonyService entries, capped at
 * kMaximumNumbers. addNumber merges duplicates by number string, using a hash index that is built
 * lazily for long lists and dropped whenever the list changes another way. The selected index
 * falls back to the first number even in const calls, which is why the selection fields are
 * mutable. Call-likeliness ordering asks one process-wide scorer, installed through
 * setCallPointsFunction, for the points of each number string. The display texts feed searching,
 * sorting and equality.
 */
#include "contacts/Contact.h"

#include "contacts/ContactDataSource.h"

#include "KVFoundation/KVFormat.h"
#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/UserDefaults.h"

#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

// A function-local static gives the whole process one scorer; each setCallPointsFunction call
// replaces it for every contact.
Contact::CallPointsFunction& callPointsFunction()
{
    static Contact::CallPointsFunction function;
    return function;
}

QString newUuidString()
{
    // Upper-case and without braces, in the 8-4-4-4-12 hex form.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The dial characters of a number: digits, "*" and "#"; a ":" drops what came
// before it (a "tel:" scheme), everything else is skipped.
QString dialCharacters(const QString& text)
{
    QString result;
    for (QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#'))
            result.append(c);
        else if (c == QLatin1Char(':'))
            result.clear();
    }
    return result;
}

bool descriptionIncludesOrganisation()
{
    const QVariant value = UserDefaults::standard().objectForKey(QStringLiteral("ContactDescriptionIncludesOrganisation"));
    // An unset default counts as true, so the organisation is shown unless the user turned it off.
    return !value.isValid() || UserDefaults::standard().boolForKey(QStringLiteral("ContactDescriptionIncludesOrganisation"));
}

} // namespace

Contact::Contact(const QString& name, const QString& organisation, const QString& userInput, const QString& uid,
                 qint32 sourceType, const std::weak_ptr<ContactDataSource>& dataSource)
    : m_name(name)
    , m_organisation(organisation)
    , m_userInput(userInput)
    , m_uid(uid)
    , m_sourceType(sourceType)
    , m_dataSource(dataSource)
    , m_uniqueClientID(QStringLiteral("unknown"))
{
}

ContactPtr Contact::contactWithUserInput(const QString& input)
{
    // The name keeps the typed line feeds; only userInput is flattened. The number is built from
    // the unflattened text.
    QString flattened = input;
    flattened.replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto contact = std::make_shared<Contact>(input, QString(), flattened, newUuidString(), ContactSourceUserInput);
    contact->addNumber(PhoneNumber::phoneNumberWithUserInput(input));
    return contact;
}

ContactPtr Contact::contactWithNameNumber(const QString& name, const QString& number, const QString& uid,
                                          qint32 sourceType, const std::weak_ptr<ContactDataSource>& dataSource)
{
    auto contact = std::make_shared<Contact>(name, QLatin1String(""), QString(), uid, sourceType, dataSource);
    contact->addNumber(PhoneNumber(number, kNumberTypeUnknown));
    return contact;
}

ContactPtr Contact::contactWithNameOrganisation(const QString& name, const QString& organisation,
                                                const QList<PhoneNumber>& numbers, const QString& userInput,
                                                const QString& uid, qint32 sourceType,
                                                const std::weak_ptr<ContactDataSource>& dataSource)
{
    auto contact = std::make_shared<Contact>(name, organisation, userInput, uid, sourceType, dataSource);
    for (const PhoneNumber& number : numbers)
        contact->addNumber(number);
    return contact;
}

ContactPtr Contact::copy() const
{
    auto contact = std::make_shared<Contact>(m_name, m_organisation, m_userInput, m_uid, m_sourceType, m_dataSource);
    contact->m_photo = m_photo;
    contact->m_emailAdresses = m_emailAdresses;
    contact->m_remoteServices = m_remoteServices;
    contact->m_remoteCallInfos = m_remoteCallInfos;
    contact->m_uniqueClientID = m_uniqueClientID;
    contact->m_indexOfSelectedNumber = m_indexOfSelectedNumber;
    contact->m_hasSelection = m_hasSelection;
    contact->m_indexOfLastCalledNumber = m_indexOfLastCalledNumber;
    return contact;
}

void Contact::setRemoteServices(const QList<RemoteTelephonyService>& services)
{
    // Keeps only the first 500 entries. The index is dropped because its positions no longer match
    // the new list.
    m_remoteServices = services.mid(0, qsizetype(kMaximumNumbers));
    m_numberIndexValid = false;
}

QString Contact::sourceTypeDescription(qint32 sourceType)
{
    static const char* const kDescriptions[] = {"Unknown",     "LDAP",           "macOS Contacts", "Local Users",
                                                "Unknown Caller", "User Input", "Unarchived"};
    if (sourceType >= 0 && sourceType < qint32(std::size(kDescriptions)))
        return QString::fromLatin1(kDescriptions[sourceType]);
    return QStringLiteral("Unknown");
}

QString Contact::sourceTypeDescription() const
{
    return sourceTypeDescription(m_sourceType);
}

QString Contact::dataSourceIdentifier() const
{
    if (const std::shared_ptr<ContactDataSource> source = m_dataSource.lock())
        return source->uniqueName();
    return sourceTypeDescription();
}

// --- numbers -------------------------------------------------------------------

std::optional<PhoneNumber> Contact::numberAtIndex(quint64 index) const
{
    // Also covers a stored selection that points past the end of the list, for example after
    // numbers were removed.
    if (index >= numbersCount())
        return std::nullopt;
    return m_remoteServices.at(qsizetype(index)).telephoneNumber();
}

namespace {

// Below this many numbers a walk over the list is cheaper than a hash.
constexpr qsizetype kNumberIndexThreshold = 16;

} // namespace

void Contact::addNumber(const PhoneNumber& number)
{
    QList<qsizetype> sameNumber;
    // Below 16 entries the list is walked; at 16 or more the hash index is used, rebuilt here if
    // it was dropped.
    if (m_remoteServices.size() < kNumberIndexThreshold) {
        for (qsizetype i = 0; i < m_remoteServices.size(); ++i) {
            const std::optional<PhoneNumber>& existing = m_remoteServices.at(i).telephoneNumber();
            if (existing && existing->number() == number.number())
                sameNumber.append(i);
        }
    } else {
        if (!m_numberIndexValid) {
            m_numberIndex.clear();
            for (qsizetype i = 0; i < m_remoteServices.size(); ++i) {
                if (const std::optional<PhoneNumber>& existing = m_remoteServices.at(i).telephoneNumber())
                    m_numberIndex[existing->number()].append(i);
            }
            m_numberIndexValid = true;
        }
        sameNumber = m_numberIndex.value(number.number());
    }
    // For example, an existing "0301234" of unknown type becomes mobile when the same string is
    // added as mobile. Adding it again as unknown or as mobile does nothing. Adding it as home
    // while it is mobile falls through and appends a second entry.
    for (qsizetype i : std::as_const(sameNumber)) {
        RemoteTelephonyService& entry = m_remoteServices[i];
        const PhoneNumber existing = *entry.telephoneNumber();
        if (existing.numberType() == number.numberType() || number.numberType() == kNumberTypeUnknown)
            return;
        if (existing.numberType() == kNumberTypeUnknown) {
            entry.setTelephoneNumber(PhoneNumber(existing.number(), number.numberType()));
            return;
        }
    }
    // The cap is checked only after the duplicate pass, so a number already present can still gain
    // its type when the contact is full.
    if (numbersCount() >= kMaximumNumbers) {
        if (!m_reportedTooManyNumbers)
            KVLog::logWithFormat("The contact %@ has more than %lu numbers; the others are ignored",
                                 KVPeerText{m_name}, static_cast<unsigned long>(kMaximumNumbers));
        m_reportedTooManyNumbers = true;
        return;
    }
    // The new entry's position is the list size before the append; the index is updated only when
    // it is current, otherwise it is rebuilt later.
    if (m_numberIndexValid)
        m_numberIndex[number.number()].append(m_remoteServices.size());
    m_remoteServices.append(RemoteTelephonyService(QString(), QString(), QString(), number, false));
}

void Contact::removeFaxNumbers()
{
    // Walking backwards keeps the positions of the entries not yet visited unchanged by removeAt.
    for (qsizetype i = m_remoteServices.size() - 1; i >= 0; --i) {
        const std::optional<PhoneNumber>& number = m_remoteServices.at(i).telephoneNumber();
        if (number && number->isFaxNumber()) {
            m_remoteServices.removeAt(i);
            m_numberIndexValid = false;
        }
    }
}

// --- selection -----------------------------------------------------------------

void Contact::setIndexOfSelectedNumber(quint64 index)
{
    m_indexOfSelectedNumber = index;
    m_hasSelection = true;
}

std::optional<PhoneNumber> Contact::selectedNumber() const
{
    // A const call can change the selection here: with no selection, or one past the end, the
    // first number is chosen and stored.
    std::optional<PhoneNumber> number = m_hasSelection ? numberAtIndex(m_indexOfSelectedNumber) : std::nullopt;
    if (!number && numbersCount() > 0) {
        m_indexOfSelectedNumber = 0;
        m_hasSelection = true;
        number = numberAtIndex(0);
    }
    return number;
}

QString Contact::selectedNumberString() const
{
    const std::optional<PhoneNumber> number = selectedNumber();
    return number ? number->number() : QString();
}

bool Contact::selectNextNumberToRight()
{
    const quint64 count = numbersCount();
    if (count == 0)
        return false;
    // Wraps around: with 3 numbers, index 2 moves to 0.
    setIndexOfSelectedNumber(m_indexOfSelectedNumber + 1 >= count ? 0 : m_indexOfSelectedNumber + 1);
    return true;
}

bool Contact::selectNextNumberToLeft()
{
    const quint64 count = numbersCount();
    if (count == 0)
        return false;
    // With 3 numbers, index 0 wraps to 2; a stale index past the end, such as 7, also lands on 2.
    setIndexOfSelectedNumber(m_indexOfSelectedNumber == 0 || m_indexOfSelectedNumber > count
                                 ? count - 1
                                 : m_indexOfSelectedNumber - 1);
    return true;
}

bool Contact::selectPhoneNumber(const std::optional<PhoneNumber>& number)
{
    if (!number)
        return false;
    // Matches by number string only, ignoring type; the first matching entry is selected.
    for (qsizetype i = 0; i < m_remoteServices.size(); ++i) {
        const std::optional<PhoneNumber>& entry = m_remoteServices.at(i).telephoneNumber();
        if (entry && entry->number() == number->number()) {
            setIndexOfSelectedNumber(quint64(i));
            return true;
        }
    }
    return false;
}

void Contact::selectDefaultNumber()
{
    if (m_remoteServices.isEmpty())
        return;
    qsizetype selected = -1;
    // Only the first entry marked default keeps the mark. With defaults at 1 and 3, index 1 is
    // selected and entry 3 is cleared. With none marked, entry 0 is marked and selected.
    for (qsizetype i = 0; i < m_remoteServices.size(); ++i) {
        if (m_remoteServices.at(i).isDefault() && selected < 0)
            selected = i;
        else
            m_remoteServices[i].setIsDefault(false);
    }
    if (selected < 0) {
        selected = 0;
        m_remoteServices[0].setIsDefault(true);
    }
    setIndexOfSelectedNumber(quint64(selected));
}

QString Contact::localizedTypeOfSelectedNumber() const
{
    if (numbersCount() == 0)
        return QString();
    // Reads the stored index directly, without selectedNumber()'s fallback, so an index past the
    // end gives an empty text.
    const std::optional<PhoneNumber> number = numberAtIndex(m_indexOfSelectedNumber);
    return number ? number->localizedNumberType() : QString();
}

// --- matching ------------------------------------------------------------------

std::optional<PhoneNumber> Contact::findNumberWithSuffix(const QString& suffix)
{
    // Cleared first, so foundNumber() is empty after a search that finds nothing.
    m_foundNumber.reset();
    if (suffix.isEmpty())
        return m_foundNumber;
    for (const RemoteTelephonyService& entry : std::as_const(m_remoteServices)) {
        const std::optional<PhoneNumber>& number = entry.telephoneNumber();
        // The suffix itself is not reduced, so a caller must pass digits only; "+49 30" would
        // never match.
        if (number && number->digitsOnlyNumber().endsWith(suffix)) {
            m_foundNumber = number;
            break;
        }
    }
    return m_foundNumber;
}

bool Contact::containsNumberWithSuffix(const QString& suffix) const
{
    // Both sides keep only digits, "*" and "#", and drop everything before a ":". So "tel:+49
    // 30-123" becomes "4930123", and a suffix of "30-123" matches it as "30123".
    const QString reducedSuffix = dialCharacters(suffix);
    if (reducedSuffix.isEmpty())
        return false;
    for (const RemoteTelephonyService& entry : m_remoteServices) {
        const std::optional<PhoneNumber>& number = entry.telephoneNumber();
        if (number && dialCharacters(number->number()).endsWith(reducedSuffix))
            return true;
    }
    return false;
}

bool Contact::containsString(const QString& text, bool caseInsensitiveSearch) const
{
    const Qt::CaseSensitivity cs = caseInsensitiveSearch ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // descriptionOfContact() can be the raw user input or "name (organisation)", so those texts
    // are searchable as well.
    return m_name.contains(text, cs) || descriptionOfContact().contains(text, cs) || m_organisation.contains(text, cs);
}

// --- texts ---------------------------------------------------------------------

QString Contact::descriptionOfContact() const
{
    const std::optional<PhoneNumber> selected = selectedNumber();
    // For a number typed by the user, the typed text stands for the whole contact.
    if (selected && selected->numberType() == kNumberTypeFromUserInput)
        return m_userInput;
    const QString name = m_name.trimmed();
    const QString organisation = m_organisation.trimmed();
    if (!name.isEmpty()) {
        if (descriptionIncludesOrganisation() && !organisation.isEmpty())
            return kvFormat("%@ (%@)", name, organisation);
        return name;
    }
    // Gives an empty but non-null string when both the name and the organisation are blank.
    return organisation.isEmpty() ? QLatin1String("") : organisation;
}

QString Contact::descriptionOfSelectedNumber() const
{
    const std::optional<PhoneNumber> selected = selectedNumber();
    if (selected && selected->numberType() == kNumberTypeFromUserInput)
        return m_userInput;
    const QString name = m_name.trimmed();
    const QString organisation = m_organisation.trimmed();
    // With no numbers, the number part is empty, giving for example "Name: ".
    const QString number = selected ? selected->number().trimmed() : QString();
    if (!name.isEmpty()) {
        if (descriptionIncludesOrganisation() && !organisation.isEmpty())
            return kvFormat("%@ (%@): %@", name, organisation, number);
        return kvFormat("%@: %@", name, number);
    }
    if (!organisation.isEmpty())
        return kvFormat("%@: %@", organisation, number);
    return number;
}

QString Contact::description() const
{
    static const char* const kSourceWords[] = {"unknown source", "LDAP",       "macOS contacts", "bonjour",
                                               "unknown caller", "user input", "unarchived"};
    // These words are for logs and differ from sourceTypeDescription(); a type outside 0 to 6
    // gives "unknown source".
    const char* word = m_sourceType >= 0 && m_sourceType < qint32(std::size(kSourceWords))
        ? kSourceWords[m_sourceType]
        : "unknown source";
    const std::shared_ptr<ContactDataSource> source = m_dataSource.lock();
    QString text = kvFormat("<Contact: %p> %@\n\tuniqueClientID: %@, uid: %@, source: %s, data source: %@\n"
                            "\tindexOfSelectedNumber: %llu, indexOfLastCalledNumber: %llu",
                            static_cast<const void*>(this), descriptionOfContact(), m_uniqueClientID, m_uid, word,
                            source ? KVFormatArg(source->uniqueName()) : KVFormatArg(),
                            m_indexOfSelectedNumber, m_indexOfLastCalledNumber);
    for (qsizetype i = 0; i < m_remoteServices.size(); ++i)
        text += kvFormat("\n\tnumber %ld: %@", long(i), m_remoteServices.at(i).description());
    for (auto it = m_remoteCallInfos.cbegin(); it != m_remoteCallInfos.cend(); ++it)
        text += kvFormat("\n\tcall info %@: %@", it.key(), it.value().description());
    if (!m_photo.isNull())
        text += QLatin1String("\n\t(with photo)");
    return text;
}

// --- orderings -----------------------------------------------------------------

namespace {
int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}
} // namespace

int Contact::compare(const Contact& other) const
{
    // QString::compare can return any magnitude; sign() reduces it to -1, 0 or 1.
    return sign(QString::compare(descriptionOfContact(), other.descriptionOfContact(), Qt::CaseSensitive));
}

int Contact::caseInsensitiveCompare(const Contact& other) const
{
    return sign(QString::compare(descriptionOfContact(), other.descriptionOfContact(), Qt::CaseInsensitive));
}

int Contact::compareByName(const Contact& other) const
{
    return sign(QString::compare(m_name, other.m_name, Qt::CaseInsensitive));
}

int Contact::compareByCallLikeliness(const Contact& other) const
{
    const qint32 mine = callLikeliness();
    const qint32 theirs = other.callLikeliness();
    // More points sort first; equal points fall back to a case-insensitive name order.
    if (mine != theirs)
        return mine > theirs ? -1 : 1;
    return compareByName(other);
}

void Contact::setCallPointsFunction(CallPointsFunction function)
{
    callPointsFunction() = std::move(function);
}

qint32 Contact::callLikeliness() const
{
    const CallPointsFunction& points = callPointsFunction();
    if (!points)
        return 0;
    // The sum is kept in 64 bits and clamped, because up to 500 scores can exceed qint32. For
    // example, two numbers with 2000000000 points each sum to 4000000000 and clamp to 2147483647.
    qint64 sum = 0;
    for (const RemoteTelephonyService& entry : m_remoteServices) {
        if (entry.telephoneNumber())
            sum += points(entry.telephoneNumber()->number());
    }
    return qint32(std::clamp<qint64>(sum, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint32 Contact::indexOfMostLikelyNumber() const
{
    const CallPointsFunction& points = callPointsFunction();
    if (!points)
        return 0;
    qint32 best = 0;
    qint32 bestPoints = 0;
    // Only a strictly higher score replaces the best, so ties keep the earlier entry, and a
    // contact whose scores are all 0 gives index 0.
    for (qsizetype i = 0; i < m_remoteServices.size(); ++i) {
        const std::optional<PhoneNumber>& number = m_remoteServices.at(i).telephoneNumber();
        const qint32 p = number ? points(number->number()) : 0;
        if (p > bestPoints) {
            bestPoints = p;
            best = qint32(i);
        }
    }
    return best;
}

// --- equality ------------------------------------------------------------------

bool Contact::isEqualTo(const Contact* other) const
{
    // Contacts with an empty uid are never equal, not even to themselves.
    return other && !m_uid.isEmpty() && !other->m_uid.isEmpty() && m_uid == other->m_uid;
}

bool Contact::isEqualToContact(const Contact* other) const
{
    // A contact without numbers equals no contact; this also keeps the check below from comparing
    // two empty selections.
    if (!other || numbersCount() == 0 || other->numbersCount() == 0)
        return false;
    const auto sameWhereEitherHasOne = [](const QString& a, const QString& b) {
        return (a.isEmpty() && b.isEmpty()) || a == b;
    };
    // selectedNumberString() can move either contact's selection to its first number through
    // selectedNumber()'s fallback.
    return sameWhereEitherHasOne(m_name, other->m_name)
        && sameWhereEitherHasOne(m_organisation, other->m_organisation)
        && sameWhereEitherHasOne(m_userInput, other->m_userInput)
        && selectedNumberString() == other->selectedNumberString() && numbersCount() == other->numbersCount();
}
