/*
 * Edits the unprotected keys of a connection's configuration map as rows of key and text. load
 * fills and sorts the rows from a map; addRow, removeRow, setKey and setValue change them by
 * index; and save writes the changes back into a map. Each row remembers the key it was loaded
 * under, so save can tell renamed and removed entries apart from new ones. Keys in protectedKeys
 * are never shown, removed or written.
 */
#include "preferences/SpecialSettingsTable.h"

#include <QDateTime>

#include <algorithm>

const QSet<QString>& SpecialSettingsTable::protectedKeys()
{
    // These are the keys the table leaves alone; matching against them is exact and
    // case-sensitive.
    static const QSet<QString> keys = {
        // general
        QStringLiteral("alwaysDialAreaCode"), QStringLiteral("areaCode"), QStringLiteral("companyCode"),
        QStringLiteral("connectionID"), QStringLiteral("countryCode"), QStringLiteral("deviceCode"),
        QStringLiteral("internationalCallPrefix"), QStringLiteral("isActive"), QStringLiteral("isDefault"),
        QStringLiteral("localCallPrefix"), QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"),
        QStringLiteral("longDistanceCallPrefix"), QStringLiteral("name"), QStringLiteral("password"),
        QStringLiteral("port"), QStringLiteral("ringTonePath"), QStringLiteral("server"),
        QStringLiteral("standardNumberRequestFormat"), QStringLiteral("standardNumberSignallingFormat"),
        QStringLiteral("useInternationalDialingForAllExternalCalls"), QStringLiteral("username"),
        QStringLiteral("usesRingTone"),
        // desk telephones of other makers
        QStringLiteral("aastraPassword"), QStringLiteral("aastraPhoneAddress"), QStringLiteral("aastraUserName"),
        QStringLiteral("snomOutgoingIdentity"), QStringLiteral("snomPassword"), QStringLiteral("snomPhoneAddress"),
        QStringLiteral("snomUserName"), QStringLiteral("ipPhoneAddress"), QStringLiteral("ipPhoneTavoTrunkCountLength"),
        QStringLiteral("ipPhoneTavoTrunkIdentifierLength"), QStringLiteral("ipPhoneOutgoingIdentity"),
        QStringLiteral("ipPhonePassword"), QStringLiteral("ipPhoneUseHTTPS"), QStringLiteral("ipPhoneUserName"),
        // device and status
        QStringLiteral("context"), QStringLiteral("deviceName"), QStringLiteral("protocolName"),
        QStringLiteral("useOtherProtocol"), QStringLiteral("connectionSpinnerAnimate"),
        QStringLiteral("connectionSpinnerVisible"), QStringLiteral("connectionStatusText"),
        QStringLiteral("deviceStatus"), QStringLiteral("phoneDescription"), QStringLiteral("phoneDescriptionHidden"),
        QStringLiteral("progressHidden"), QStringLiteral("progressPercent"), QStringLiteral("signalStrengthText"),
        QStringLiteral("deviceSerialNumber"), QStringLiteral("deviceSpecificMode"),
        // STLI
        QStringLiteral("autoOriginate"), QStringLiteral("useInternationalFormatForExtensionNumber"),
        // Tiptel
        QStringLiteral("EnableDialingOfStarAndHash"), QStringLiteral("serialDeviceName"),
        QStringLiteral("slowDialingActivated"), QStringLiteral("useOtherDevice"),
    };
    return keys;
}

namespace {

QString textOf(const QVariant& value)
{
    // Date-times become ISO 8601 text, and a value with no string form shows its type name
    // instead.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    if (value.canConvert<QString>())
        return value.toString();
    return QString::fromUtf8(value.typeName());
}

} // namespace

void SpecialSettingsTable::load(const QVariantMap& configuration)
{
    m_rows.clear();
    m_keysToBeRemoved.clear();
    for (auto it = configuration.cbegin(); it != configuration.cend(); ++it)
        if (!protectedKeys().contains(it.key()))
            m_rows.append(Row { it.key(), textOf(it.value()), it.key() });
    // The map already yields its keys in case-sensitive order. The stable sort regroups them
    // ignoring case, so "Beta" and "alpha" swap places, while keys that are equal apart from case
    // keep the map's order.
    std::stable_sort(m_rows.begin(), m_rows.end(),
        [](const Row& a, const Row& b) { return a.key.compare(b.key, Qt::CaseInsensitive) < 0; });
}

int SpecialSettingsTable::addRow()
{
    // A new row has an empty loadedKey, so removing it before a save schedules nothing.
    m_rows.append(Row());
    return int(m_rows.size()) - 1;
}

void SpecialSettingsTable::removeRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Only rows that came from load leave behind a key to remove from the map at save.
    if (!m_rows.at(row).loadedKey.isEmpty())
        m_keysToBeRemoved.append(m_rows.at(row).loadedKey);
    m_rows.removeAt(row);
}

void SpecialSettingsTable::setKey(int row, const QString& key)
{
    // Keys and values are trimmed, so text made only of blanks counts as empty at save.
    if (row >= 0 && row < m_rows.size())
        m_rows[row].key = key.trimmed();
}

void SpecialSettingsTable::setValue(int row, const QString& value)
{
    if (row >= 0 && row < m_rows.size())
        m_rows[row].value = value.trimmed();
}

void SpecialSettingsTable::save(QVariantMap* configuration)
{
    if (!configuration)
        return;
    // A loaded row whose key was changed, even to empty, gives up its old key as well. All
    // removals happen before any insert, so swapping two keys (a to b and b to a) ends with both
    // keys present.
    QStringList gone = m_keysToBeRemoved;
    for (const Row& row : std::as_const(m_rows))
        if (!row.loadedKey.isEmpty() && row.loadedKey != row.key)
            gone.append(row.loadedKey);
    for (const QString& key : std::as_const(gone))
        if (!protectedKeys().contains(key))
            configuration->remove(key);
    for (Row& row : m_rows) {
        if (row.key.isEmpty() || protectedKeys().contains(row.key))
            continue;
        // An emptied value removes the key. Otherwise the text is inserted as a string only when
        // it differs from the stored value's text, so an untouched 5 keeps its numeric type while
        // an edited 6 is stored as text.
        if (row.value.isEmpty())
            configuration->remove(row.key);
        else if (textOf(configuration->value(row.key)) != row.value)
            configuration->insert(row.key, row.value);
        // Marking the row as loaded under its current key stops a second save from removing or
        // renaming it again; m_keysToBeRemoved is cleared for the same reason.
        row.loadedKey = row.key;
    }
    m_keysToBeRemoved.clear();
}
