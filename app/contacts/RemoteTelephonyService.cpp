/*
 * Holds one telephone-service record and turns it into and out of a QVariant archive. encode
 * writes a keyed map that decode reads back. decode also accepts a list of at least four entries,
 * and returns an empty optional for any other input. description builds a one-line text for logs,
 * and sortByNumberType orders records by their optional PhoneNumber.
 */
#include "contacts/RemoteTelephonyService.h"

#include "KVFoundation/KVFormat.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

const QString kUsesKeyedCoding = QStringLiteral("UsesKeyedCoding");
const QString kServiceIDKey = QStringLiteral("RTSServiceID");
const QString kPluginIDKey = QStringLiteral("RTSPluginID");
const QString kTelephoneNumberKey = QStringLiteral("RTSTelephoneNumber");
const QString kIsDefaultKey = QStringLiteral("RTSIsDefault");

// "(null)" for a missing text, as log lines show it.
KVFormatArg orNull(const QString& text)
{
    // A default-constructed KVFormatArg stands for a missing text. An empty but non-null QString
    // is still passed as text.
    return text.isNull() ? KVFormatArg() : KVFormatArg(text);
}

QString decodedText(const QVariant& value)
{
    // Only a stored string is taken. Any other type, including the invalid QVariant that
    // QVariantMap::value returns for an absent key, decodes as a null text ("none"), never as a
    // converted value.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

RemoteTelephonyService::RemoteTelephonyService(const QString& serviceID, const QString& pluginID,
                                               const QString& connectionNumber,
                                               const std::optional<PhoneNumber>& telephoneNumber, bool isDefault)
    : m_serviceID(serviceID)
    , m_pluginID(pluginID)
    , m_connectionNumber(connectionNumber)
    , m_telephoneNumber(telephoneNumber)
    , m_isDefault(isDefault)
{
}

int RemoteTelephonyService::sortByNumberType(const RemoteTelephonyService& other) const
{
    // When both records lack a number this still returns 1, so two such records never compare as
    // equal.
    if (!m_telephoneNumber)
        return 1;
    if (!other.m_telephoneNumber)
        return -1;
    return m_telephoneNumber->sortByNumberType(*other.m_telephoneNumber);
}

QString RemoteTelephonyService::description() const
{
    return kvFormat("{ RemoteTelephonyService serviceID: %@  pluginID: %@  connection number: %@  is default: %@  ",
                    orNull(m_serviceID), orNull(m_pluginID), orNull(m_connectionNumber),
                    m_isDefault ? "YES" : "NO")
        + (m_telephoneNumber ? m_telephoneNumber->description() : QString()) + QLatin1String(" }");
}

QVariant RemoteTelephonyService::encode() const
{
    // The UsesKeyedCoding marker is always written because decode refuses a map without it. Null
    // texts are left out, and an absent key decodes back to a null text.
    QVariantMap map{{kUsesKeyedCoding, true}, {kIsDefaultKey, m_isDefault}};
    if (!m_serviceID.isNull())
        map.insert(kServiceIDKey, m_serviceID);
    if (!m_pluginID.isNull())
        map.insert(kPluginIDKey, m_pluginID);
    if (m_telephoneNumber)
        map.insert(kTelephoneNumberKey, m_telephoneNumber->encode());
    return map;
}

std::optional<RemoteTelephonyService> RemoteTelephonyService::decode(const QVariant& archived)
{
    if (archived.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = archived.toMap();
        if (!map.contains(kUsesKeyedCoding))
            return std::nullopt;
        // The connection number is not in the archive, so a decoded record always has a null one.
        return RemoteTelephonyService(decodedText(map.value(kServiceIDKey)), decodedText(map.value(kPluginIDKey)),
                                      QString(), PhoneNumber::decode(map.value(kTelephoneNumberKey)),
                                      map.value(kIsDefaultKey).toBool());
    }
    // The sequential form: service ID, plug-in ID, number, then the flag as one byte.
    if (archived.typeId() == QMetaType::QVariantList) {
        const QVariantList list = archived.toList();
        // Entries beyond the fourth are ignored. A flag that toInt cannot read counts as 0, so the
        // record is not the default.
        if (list.size() < 4)
            return std::nullopt;
        return RemoteTelephonyService(decodedText(list.at(0)), decodedText(list.at(1)), QString(),
                                      PhoneNumber::decode(list.at(2)), list.at(3).toInt() != 0);
    }
    return std::nullopt;
}
