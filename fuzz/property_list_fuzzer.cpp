// Property lists: the settings files (the user's own, central configuration
// an administrator hands out) and the called-contacts archive. Whatever is
// read must be written back and read again as the same value, or the next
// save would lose it; the settings readers take any value; an archive
// gives contacts that are archived and read back alike.

#include "FuzzSupport.h"

#include "contacts/Contact.h"
#include "contacts/KeyedArchive.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVValues.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace {

// Compares two values the way a write and read back should keep them: the types must match
// exactly, doubles may differ by a relative 1e-12, date-times by less than a second, lists and
// maps are compared element by element through this same function, and anything else uses QVariant
// equality.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // NaN never equals itself, so two values count as the same only when both are NaN.
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        // Example: 1e6 and 1e6 + 1e-7 differ by 1e-7, which is within 1e-12 × 1e6 = 1e-6, so they
        // count as the same.
        return x == y || std::abs(x - y) <= 1e-12 * std::max(std::abs(x), std::abs(y));
    }
    case QMetaType::QDateTime:
        // The XML form keeps whole seconds: a fraction read from a binary
        // list is cut when it is written.
        return std::abs(a.toDateTime().msecsTo(b.toDateTime())) < 1000;
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // A QVariantMap returns its keys sorted, so equal key lists mean equal key sets, and every
        // lookup in y below finds a stored value.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameValue(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

// What the settings store makes of a value (truth, integer, number, text).
void readAsSettings(const QVariant& value, int depth = 0)
{
    // The results are thrown away; the calls run only so each accessor meets every value read.
    KV::boolValue(value);
    KV::intValue(value);
    KV::longLongValue(value);
    KV::doubleValue(value);
    KV::hasNumberValue(value);
    KV::describe(value);
    // Maps at depths 0 to 2 are walked, so values down to depth 3 reach the accessors but are not
    // descended into.
    if (depth > 2)
        return;
    // A value that does not convert to a map gives an empty map, so scalars and lists end the walk
    // here.
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        KV::stringForKey(map, it.key());
        readAsSettings(it.value(), depth + 1);
    }
}

void checkRoundTrip(const QVariant& value)
{
    QString error;
    const QByteArray xml = KVPropertyList::toXml(value, &error);
    // An empty result is taken as a failed write, with the writer's error as the detail.
    Fuzz::check(!xml.isEmpty(), "a value read cannot be written", error);
    const KVPropertyList::ReadResult again = KVPropertyList::fromData(xml);
    Fuzz::check(again.ok(), "a value written cannot be read back", again.error + QStringLiteral("\n")
        + QString::fromUtf8(xml.left(2000)));
    // Comparing with sameValue lets dropped fractions of a second and tiny double drift pass.
    Fuzz::check(sameValue(value, again.value), "a value changes when written and read back",
        KV::describe(value).left(500) + QStringLiteral(" / ") + KV::describe(again.value).left(500));
}

void checkCalledContacts(const QByteArray& bytes)
{
    const KeyedArchive::Unarchived archive = KeyedArchive::unarchiveObjectWithData(bytes);
    // Only archives whose root is a list are treated as called contacts; any other archive gets no
    // checks.
    if (!archive.ok() || archive.root.typeId() != QMetaType::QVariantList)
        return;
    ContactList contacts;
    QVariantList encoded;
    for (const QVariant& entry : archive.root.toList()) {
        // Entries that Contact::decode rejects are skipped, so contacts and encoded hold one
        // element for each decoded contact, in the same order.
        if (ContactPtr contact = Contact::decode(entry)) {
            Fuzz::check(contact->numbersCount() <= Contact::kMaximumNumbers, "a contact holds too many numbers");
            contacts.append(contact);
            encoded.append(contact->encode());
        }
    }
    QString error;
    const QByteArray written = KeyedArchive::archivedDataWithRootObject(encoded, &error);
    Fuzz::check(!written.isEmpty(), "called contacts cannot be archived", error);
    const KeyedArchive::Unarchived again = KeyedArchive::unarchiveObjectWithData(written);
    Fuzz::check(again.ok() && again.root.toList().size() == contacts.size(),
        "archived called contacts do not read back", again.error);
    const QVariantList reread = again.root.toList();
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        const ContactPtr contact = Contact::decode(reread.at(i));
        // Only the name and the number count are compared after the second trip through the
        // archive.
        Fuzz::check(contact && contact->name() == contacts.at(i)->name()
                && contact->numbersCount() == contacts.at(i)->numbersCount(),
            "a called contact changes when archived and read back", contacts.at(i)->name());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const KVPropertyList::ReadResult read = KVPropertyList::fromData(bytes);
    // Bytes that do not read as a property list end the run before any check, including the
    // archive check.
    if (!read.ok())
        return 0;
    readAsSettings(read.value);
    checkRoundTrip(read.value);
    checkCalledContacts(bytes);
    return 0;
}
