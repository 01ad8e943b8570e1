/*
 * Merges central configuration maps recursively: dictionaryByMergingDataFrom walks incoming's keys
 * and hands each clash to mergedValue, which chooses by the kind of the base value and recurses
 * into nested dictionaries or, for the top-level ConnectionDescription array, into
 * arrayByMergingConnectionDataFrom. Neither input is modified; each level builds a copy.
 */
#include "core/KVConfigurationMerge.h"

#include <QString>

namespace KVConfigurationMerge {

namespace {

const QString kPluginIdentifier = QStringLiteral("pluginIdentifier");
const QString kConfiguration = QStringLiteral("configuration");
const QString kName = QStringLiteral("name");

bool isArray(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// A description must be a map whose pluginIdentifier is text and whose configuration is a map
// holding a text name; a number or list in any of those places fails the check.
bool isWellFormedDescription(const QVariant& element)
{
    if (!isDictionary(element))
        return false;
    const QVariantMap description = element.toMap();
    const QVariant configuration = description.value(kConfiguration);
    return isText(description.value(kPluginIdentifier)) && isDictionary(configuration)
        && isText(configuration.toMap().value(kName));
}

QString nameOf(const QVariant& description)
{
    return description.toMap().value(kConfiguration).toMap().value(kName).toString();
}

// The value that the base keeps for key when incoming brings a value of its own.
QVariant mergedValue(
    const QString& key, const QVariant& existing, const QVariant& incoming, bool overriding, bool topLevel)
{
    if (isArray(existing)) {
        if (!isArray(incoming))
            return existing;
        // Only at the top level does ConnectionDescription get the per-description merge; a nested
        // key of that name is treated like any other array, and a failed merge keeps the existing
        // list.
        if (topLevel && key == QLatin1String(kConnectionDescriptionKey)) {
            const auto merged
                = arrayByMergingConnectionDataFrom(existing.toList(), incoming.toList(), overriding);
            return merged ? QVariant(*merged) : existing;
        }
        return overriding ? incoming : existing;
    }
    if (isDictionary(existing)) {
        if (!isDictionary(incoming))
            return existing;
        const auto merged
            = dictionaryByMergingDataFrom(existing.toMap(), incoming.toMap(), overriding, false);
        return merged ? QVariant(*merged) : existing;
    }
    // Scalars follow overriding: for LDAPPort with existing "389" and incoming "636", overriding
    // gives "636", otherwise "389".
    return overriding ? incoming : existing;
}

} // namespace

std::optional<QVariantMap> dictionaryByMergingDataFrom(
    const QVariantMap& base, const QVariantMap& incoming, bool overrideExistingData, bool isTopLevelDict)
{
    // A QVariantMap can only hold text keys; property-list files with other
    // keys are already refused when they are read.
    QVariantMap result = base;
    for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it) {
        const auto existing = base.constFind(it.key());
        if (existing == base.constEnd())
            result.insert(it.key(), it.value());
        else
            result.insert(
                it.key(), mergedValue(it.key(), *existing, it.value(), overrideExistingData, isTopLevelDict));
    }
    return result;
}

std::optional<QVariantList> arrayByMergingConnectionDataFrom(
    const QVariantList& existing, const QVariantList& incoming, bool overrideExistingData)
{
    // Every element of both lists is checked before anything is merged, so one malformed
    // description leaves no partial result.
    for (const QVariantList* list : { &existing, &incoming }) {
        for (const QVariant& element : *list) {
            if (!isWellFormedDescription(element))
                return std::nullopt;
        }
    }

    QVariantList result = existing;
    for (const QVariant& description : incoming) {
        const QString name = nameOf(description);
        qsizetype match = -1;
        // Searching result, not existing, means a name appended earlier in this loop is matched
        // too: two incoming "Office" entries of one plug-in end up as one merged description. Only
        // the first entry with the name is matched.
        for (qsizetype i = 0; i < result.size() && match < 0; ++i) {
            if (nameOf(result[i]) == name)
                match = i;
        }
        if (match < 0) {
            result.append(description);
            continue;
        }
        const QVariantMap current = result[match].toMap();
        const QVariantMap arriving = description.toMap();
        const QString plugin = current.value(kPluginIdentifier).toString();
        if (plugin == arriving.value(kPluginIdentifier).toString()) {
            const auto configuration = dictionaryByMergingDataFrom(current.value(kConfiguration).toMap(),
                arriving.value(kConfiguration).toMap(), overrideExistingData, false);
            // The rebuilt description holds just configuration and pluginIdentifier; any other key
            // of the existing description is not carried over.
            result[match] = QVariantMap { { kConfiguration, *configuration }, { kPluginIdentifier, plugin } };
        } else if (overrideExistingData) {
            result[match] = description;
        }
    }
    return result;
}

} // namespace KVConfigurationMerge
