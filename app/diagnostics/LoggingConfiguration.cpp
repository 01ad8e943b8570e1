/*
 * Turns the category list and the user defaults into the rows of the Logging window, and writes
 * the rows back. loadCategories reads the JSON resource, falling back to the base category alone.
 * The constructor reads each category's state from LoggingCategoryActivation and collects the
 * other Trace keys in the defaults as individual rows. The editing methods change only the rows,
 * except removeSetting, which deletes its key at once. writeBack turns the rows into one new
 * persistent domain.
 */
#include "diagnostics/LoggingConfiguration.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kActivationKey = QStringLiteral("LoggingCategoryActivation");
const QLatin1StringView kTracePrefix("Trace");

// Trace keys that hold levels or paths rather than on/off; they are never
// offered as individual rows.
const QSet<QString> kNotIndividual = { QStringLiteral("TraceBluetoothPath"),
    QStringLiteral("TraceNumberConversion"), QStringLiteral("TraceNumberTypesForName") };

// The fallback list, used when the resource cannot be read and when the constructor gets no
// categories, so a row 0 always exists.
QList<LoggingCategory> baseCategoryOnly()
{
    return { LoggingCategory {
        QStringLiteral("Base logging"), { QStringLiteral("TraceCallState"), QStringLiteral("TraceConfiguration") } } };
}

// A number or a text counts by its truth value, anything else is off.
bool activationValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return KV::boolValue(value);
    default:
        return false;
    }
}

} // namespace

QString LoggingConfiguration::resourcePath()
{
    return KVStandardPaths::applicationShareFolder() + u'/' + QString::fromLatin1(kResourceName);
}

QList<LoggingCategory> LoggingConfiguration::loadCategories(const QString& path)
{
    QString error;
    QJsonArray array;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        QJsonParseError parse;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
        // A parse error or a non-array leaves error set; document.array() is then empty, so the
        // loop below adds nothing.
        if (parse.error != QJsonParseError::NoError)
            error = parse.errorString();
        else if (!document.isArray())
            error = QStringLiteral("the file does not hold an array of categories");
        array = document.array();
    }
    QList<LoggingCategory> categories;
    for (const QJsonValue& value : std::as_const(array)) {
        const QJsonObject object = value.toObject();
        const QString name = object.value(QLatin1String("displayName")).toString();
        if (name.isEmpty())
            continue;
        LoggingCategory category { name, {} };
        const QJsonArray contents = object.value(QLatin1String("contents")).toArray();
        // Non-string entries become empty strings and, like strings without the Trace prefix, are
        // dropped.
        for (const QJsonValue& key : contents)
            if (key.toString().startsWith(kTracePrefix))
                category.contents << key.toString();
        categories << category;
    }
    // A readable file whose entries all lack a displayName counts as a failure too.
    if (error.isEmpty() && categories.isEmpty())
        error = QStringLiteral("no category in %1").arg(path);
    if (!error.isEmpty()) {
        KVLog::logWithFormat("Could not read base logging config from LoggingConfig.json: %@", error);
        return baseCategoryOnly();
    }
    return categories;
}

LoggingConfiguration::LoggingConfiguration(UserDefaults& defaults, const QList<LoggingCategory>& categories)
    : m_defaults(defaults), m_categories(categories.isEmpty() ? baseCategoryOnly() : categories)
{
    for (const LoggingCategory& category : std::as_const(m_categories))
        for (const QString& key : category.contents)
            m_categoryKeys.insert(key);

    // A single text or boolean counts as an array of one element.
    const QVariant stored = m_defaults.objectForKey(kActivationKey);
    const QVariantList activations = stored.typeId() == QMetaType::QVariantList ? stored.toList()
        : stored.isValid()                                                      ? QVariantList { stored }
                                                                                : QVariantList();
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        // Row 0 is on whatever is stored, and a category beyond the stored list is off. Example: a
        // stored single true gives [true], so row 0 is on and every other category off.
        const bool on = i == 0 || (i < activations.size() && activationValue(activations[i]));
        m_activations << on;
        // The category name serves as its own localization key and English fallback.
        m_rows << LoggingRow { KVLocalization::localizedString(
                                   QStringLiteral("Orvane"), m_categories[i].displayName, m_categories[i].displayName),
            on };
    }

    const QVariantMap all = m_defaults.dictionaryRepresentation();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        // "TraceLDAP" qualifies and yields the row LDAP; a bare "Trace", the level and path keys,
        // and keys already in a category do not.
        if (it.key().startsWith(kTracePrefix) && it.key().size() > kTracePrefix.size()
            && !kNotIndividual.contains(it.key()) && !m_categoryKeys.contains(it.key()))
            m_individual.insert(it.key(), it.value());
    }
    m_sortedIndividualKeys = m_individual.keys();
    // Case-insensitive, so names differing only in case sort next to each other.
    std::sort(m_sortedIndividualKeys.begin(), m_sortedIndividualKeys.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& key : std::as_const(m_sortedIndividualKeys))
        m_rows << LoggingRow { key.mid(kTracePrefix.size()), KV::boolValue(m_individual.value(key)) };
}

void LoggingConfiguration::addSetting()
{
    m_rows << LoggingRow { QString(), true };
}

bool LoggingConfiguration::removeSetting(qsizetype row)
{
    // categoryCount() is at least 1, so this also rejects negative rows.
    if (row < categoryCount() || row >= m_rows.size())
        return false;
    const QString name = m_rows[row].displayName;
    // An unnamed row never had a key, so nothing is removed from the defaults.
    if (!name.isEmpty())
        m_defaults.removeObjectForKey(kTracePrefix + name);
    m_rows.removeAt(row);
    return true;
}

void LoggingConfiguration::setState(qsizetype row, bool state)
{
    if (row >= 0 && row < m_rows.size() && isStateEditable(row))
        m_rows[row].state = state;
}

void LoggingConfiguration::setLoggingName(qsizetype row, const QString& name)
{
    if (row < categoryCount() || row >= m_rows.size())
        return;
    QString bare = name.trimmed();
    if (bare.startsWith(kTracePrefix))
        bare = bare.mid(kTracePrefix.size()).trimmed();
    m_rows[row].displayName = bare;
}

void LoggingConfiguration::writeBack()
{
    // Changes another program (orvane-defaults) made meanwhile are kept.
    m_defaults.synchronize();
    // The domain is read after synchronize(), so keys other programs wrote survive; only the keys
    // inserted below change.
    QVariantMap domain = m_defaults.persistentDomain();
    QVariantList activations;
    for (qsizetype i = 0; i < categoryCount(); ++i)
        activations << (i < m_rows.size() && m_rows[i].state);
    domain.insert(kActivationKey, activations);
    // Off categories first, then the individual rows, then the categories
    // that are on: the last write of a key wins.
    for (qsizetype i = 0; i < categoryCount(); ++i)
        if (!activations[i].toBool())
            for (const QString& key : std::as_const(m_categories[i].contents))
                domain.insert(key, false);
    for (qsizetype row = categoryCount(); row < m_rows.size(); ++row)
        if (!m_rows[row].displayName.isEmpty())
            domain.insert(kTracePrefix + m_rows[row].displayName, m_rows[row].state);
    for (qsizetype i = 0; i < categoryCount(); ++i)
        if (activations[i].toBool())
            for (const QString& key : std::as_const(m_categories[i].contents))
                domain.insert(key, true);
    // The whole domain goes back in a single call.
    m_defaults.setPersistentDomain(domain);
}
