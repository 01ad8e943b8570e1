/*
 * Stores a phone number and its type string and derives everything else from a fixed table of
 * known types: their localization keys, whether they count as standard and whether they are fax
 * types. Lookups compare type strings exactly, so a type outside the table has no localized text,
 * is neither standard nor fax and sorts after the standard types. encode and decode convert to and
 * from a QVariant archive in keyed or sequential form.
 */
#include "contacts/PhoneNumber.h"

#include "contacts/ContactsTraceKeys.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

struct NumberTypeInfo
{
    QLatin1String type;
    const char* localizationKey;
    const char* englishText;
    bool standard;
    bool fax;
};

// l10n-table Orvane
const NumberTypeInfo kNumberTypes[] = {
    {kNumberTypePhone, "Number type: phone", "phone", true, false},
    {kNumberTypeWork, "Number type: work phone", "work phone", true, false},
    {kNumberTypeHome, "Number type: home phone", "home phone", true, false},
    {kNumberTypeMobile, "Number type: mobile phone", "mobile phone", true, false},
    {kNumberTypeiPhone, "Number type: iPhone", "iPhone", true, false},
    {kNumberTypeMain, "Number type: main phone", "main phone", true, false},
    {kNumberTypeFax, "Number type: fax", "fax", false, false},
    {kNumberTypeWorkFax, "Number type: work fax", "work fax", false, true},
    {kNumberTypeHomeFax, "Number type: home fax", "home fax", false, true},
    {kNumberTypePager, "Number type: pager", "pager", false, false},
    {kNumberTypeOther, "Number type: other number", "other number", false, false},
    {kNumberTypeOtherFax, "Number type: other fax", "other fax", false, true},
    {kNumberTypeFromUserInput, "Number type: input", "input", false, false},
    {kNumberTypeUnknown, "Number type: unknown", "unknown", false, false},
};

const NumberTypeInfo* infoForType(const QString& type)
{
    for (const NumberTypeInfo& info : kNumberTypes) {
        // The comparison is exact and case-sensitive; a type that differs only in case is treated
        // as unknown.
        if (type == info.type)
            return &info;
    }
    return nullptr;
}

const QString kUsesKeyedCoding = QStringLiteral("UsesKeyedCoding");
const QString kNumberKey = QStringLiteral("PNNumber");
const QString kTypeKey = QStringLiteral("PNType");

} // namespace

PhoneNumber::PhoneNumber(const QString& number, const QString& numberType)
    : m_number(number), m_numberType(numberType)
{
}

PhoneNumber PhoneNumber::phoneNumberWithUserInput(const QString& input)
{
    PhoneNumber number(input, kNumberTypeFromUserInput);
    KVLog::logForTraceKeyThreshold(kTraceNumberConversion, 1, "%@->%@", input, number);
    return number;
}

QString PhoneNumber::digitsOnlyNumber() const
{
    QString digits;
    digits.reserve(m_number.size());
    // Only ASCII 0 to 9 are kept, so other Unicode digits and every separator are dropped; an
    // empty number gives an empty string.
    for (QChar c : m_number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

QString PhoneNumber::localizedNumberType() const
{
    if (const NumberTypeInfo* info = infoForType(m_numberType))
        return KVLocalized("Orvane", info->localizationKey, info->englishText);
    return m_numberType;
}

bool PhoneNumber::isFaxNumber() const
{
    const NumberTypeInfo* info = infoForType(m_numberType);
    return info && info->fax;
}

bool PhoneNumber::isStandardNumberType(const QString& type)
{
    const NumberTypeInfo* info = infoForType(type);
    return info && info->standard;
}

int PhoneNumber::sortByNumberType(const PhoneNumber& other) const
{
    const bool standard = isStandardNumberType(m_numberType);
    const bool otherStandard = isStandardNumberType(other.m_numberType);
    // Example: a work type against a pager type returns -1, since only work is standard; two
    // standard types fall through to the text comparison.
    if (standard != otherStandard)
        return standard ? -1 : 1;
    const int order = QString::compare(m_numberType, other.m_numberType, Qt::CaseInsensitive);
    // Normalizes the comparison to -1, 0 or 1; e.g. "Number type home" against "Number type
    // mobile" gives -1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QString PhoneNumber::description() const
{
    return kvFormat("{ PhoneNumber  %@  %@ }", m_number, m_numberType);
}

QVariant PhoneNumber::encode() const
{
    return QVariantMap{
        {kUsesKeyedCoding, true},
        {kNumberKey, m_number.isNull() ? QString(QLatin1String("")) : m_number},
        {kTypeKey, m_numberType.isNull() ? QString(QLatin1String("")) : m_numberType},
    };
}

std::optional<PhoneNumber> PhoneNumber::decode(const QVariant& archived)
{
    if (archived.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = archived.toMap();
        // Only the key's presence is checked, not its value; a missing number or type key decodes
        // to an empty string.
        if (!map.contains(kUsesKeyedCoding))
            return std::nullopt;
        return PhoneNumber(map.value(kNumberKey).toString(), map.value(kTypeKey).toString());
    }
    if (archived.typeId() == QMetaType::QVariantList) {
        const QVariantList list = archived.toList();
        // Elements after the first two are ignored.
        if (list.size() < 2)
            return std::nullopt;
        return PhoneNumber(list.at(0).toString(), list.at(1).toString());
    }
    return std::nullopt;
}
