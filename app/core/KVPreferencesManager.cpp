/*
 * Runs the start-up layering in a fixed order: read the user's persistent domain, load the fixed
 * and modifiable central files, merge fixed with overriding and modifiable without, let
 * applicationDomainPreparedForStorage adjust the result, write it back only when it changed, then
 * register the built-in defaults and reload the trace switches. Each central file is found by its
 * own search over a folder list taken from the user default, a CentralConfigurationPaths.txt file
 * or the built-in folders; the first folder holding a readable dictionary wins.
 */
#include "core/KVPreferencesManager.h"

#include "core/CoreTraceKeys.h"
#include "core/KVConfigurationMerge.h"
#include "core/PasswordMasking.h"
#include "core/PreferencesManager.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kCentralConfigurationPathsKey = QStringLiteral("CentralConfigurationPaths");
const QString kCentralConfigurationPathsFile = QStringLiteral("CentralConfigurationPaths.txt");

// Only a leading "~" or "~/" is expanded: "~/conf" becomes the home folder followed by "/conf",
// while "~other/conf" and a tilde elsewhere stay as written.
QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return KVStandardPaths::homeFolder();
    if (path.startsWith(QLatin1String("~/")))
        return KVStandardPaths::homeFolder() + path.mid(1);
    return path;
}

// The user default may be an array of folders or, from a launch argument, one
// folder as text.
QStringList pathsFromDefault(const QVariant& value)
{
    // Text is taken whole as one folder without checks; from a list only non-empty text elements
    // are kept, so ["/etc/x", 3, ""] gives just "/etc/x".
    if (value.typeId() == QMetaType::QString)
        return { value.toString() };
    QStringList paths;
    const QVariantList list = value.toList();
    for (const QVariant& element : list) {
        if (element.typeId() == QMetaType::QString && !element.toString().isEmpty())
            paths << element.toString();
    }
    return paths;
}

// Skips empty folder names and repeats, keeping first-seen order.
void appendIfSet(QStringList& paths, const QString& folder)
{
    if (!folder.isEmpty() && !paths.contains(folder))
        paths << folder;
}

} // namespace

KVPreferencesManager::KVPreferencesManager(UserDefaults& defaults, const QString& applicationIdentifier)
    : KVPreferencesManager(defaults, applicationIdentifier, DeferStart {})
{
    // Called here, start() runs while the object is still a KVPreferencesManager, so a subclass's
    // overrides of the virtual hooks are not reached through this constructor.
    start();
}

KVPreferencesManager::KVPreferencesManager(
    UserDefaults& defaults, const QString& applicationIdentifier, DeferStart)
    : m_defaults(defaults), m_applicationIdentifier(applicationIdentifier)
{ }

KVPreferencesManager::~KVPreferencesManager() = default;

KVPreferencesManager* KVPreferencesManager::sharedInstance()
{
    return PreferencesManager::sharedInstance();
}

void KVPreferencesManager::start()
{
    if (!isValid()) {
        KVLog::logWithFormat(
            "Error: bundleIdentifier not found in %@\n", KVStandardPaths::applicationFolder());
        return;
    }
    // Read before any layering, so that the final comparison can tell whether anything changed.
    const QVariantMap existing = m_defaults.persistentDomain();
    setFixedCentralConfigurationDataForApplicationDomain();
    setModifiableCentralConfigurationDataForApplicationDomain();
    KVLog::logForTraceKey(kTraceCentralConfiguration,
        "fixedCentralConfigurationDataForApplicationDomain = %@\nexistingUserPreferences = "
        "%@\nmodifiableCentralConfigurationDataForApplicationDomain = %@\n",
        PasswordMasking::describe(m_fixed), PasswordMasking::describe(existing),
        PasswordMasking::describe(m_modifiable));

    // A layer whose merge fails leaves the settings as they were.
    QVariantMap combined
        = KVConfigurationMerge::dictionaryByMergingDataFrom(existing, m_fixed, true, true).value_or(existing);
    // Fixed values go first and override; modifiable values, merged without overriding, then only
    // fill keys still missing, so they cannot undo a fixed value.
    combined = KVConfigurationMerge::dictionaryByMergingDataFrom(combined, m_modifiable, false, true)
                   .value_or(combined);
    KVLog::logForTraceKey(
        kTraceConfiguration, "combinedUserPreferencesData = %@\n", PasswordMasking::describe(combined));

    const QVariantMap stored = applicationDomainPreparedForStorage(combined);
    // Skips the write when the layering changed nothing.
    if (stored != existing)
        m_defaults.setPersistentDomain(stored);

    // The registration map is filled only after the persistent domain is written; the base leaves
    // it empty, so only an override supplies values.
    setBuiltInDefaultConfigurationDataForRegistrationDomain();
    KVLog::logForTraceKey(
        kTraceCentralConfiguration, "builtInDefaultConfigurationDataForRegistrationDomain = %@\n", m_builtIn);
    m_defaults.registerDefaults(m_builtIn);
    // The built-in defaults switch trace keys on.
    KVLog::initializeTraceDefaultsDict();
}

QVariantMap KVPreferencesManager::applicationDomainPreparedForStorage(const QVariantMap& combined)
{
    return combined;
}

void KVPreferencesManager::setFixedCentralConfigurationDataForApplicationDomain()
{
    m_fixed = retrieveCentralConfigurationDataFromFileNamed(
        m_applicationIdentifier + QStringLiteral(".fixed.plist"))
                  .value_or(QVariantMap());
}

void KVPreferencesManager::setModifiableCentralConfigurationDataForApplicationDomain()
{
    m_modifiable = retrieveCentralConfigurationDataFromFileNamed(
        m_applicationIdentifier + QStringLiteral(".modifiable.plist"))
                       .value_or(QVariantMap());
}

void KVPreferencesManager::setBuiltInDefaultConfigurationDataForRegistrationDomain()
{
    m_builtIn = QVariantMap();
}

QStringList KVPreferencesManager::builtInCentralConfigurationPaths()
{
    QStringList paths;
    // Built-in search order: user data and user config folders first, then the shared, system
    // config, program, program data and site folders; empty ones are skipped.
    for (const QString& folder : { KVStandardPaths::userDataFolder(), KVStandardPaths::userConfigFolder(),
             KVStandardPaths::computerShareFolder(), KVStandardPaths::systemConfigFolder(),
             KVStandardPaths::applicationFolder(), KVStandardPaths::applicationShareFolder(),
             KVStandardPaths::siteFolder() })
        appendIfSet(paths, folder);
    return paths;
}

QStringList KVPreferencesManager::centralConfigurationPathsFiles()
{
    QStringList folders;
    // Only these five folders are checked for a list file; the user data and user config folders
    // are not.
    for (const QString& folder : { KVStandardPaths::systemConfigFolder(),
             KVStandardPaths::computerShareFolder(), KVStandardPaths::applicationFolder(),
             KVStandardPaths::applicationShareFolder(), KVStandardPaths::siteFolder() })
        appendIfSet(folders, folder);
    QStringList files;
    for (const QString& folder : folders)
        files << folder + u'/' + kCentralConfigurationPathsFile;
    return files;
}

QStringList KVPreferencesManager::centralConfigurationPaths() const
{
    const QVariant fromDefaults = m_defaults.objectForKey(kCentralConfigurationPathsKey);
    // Any value stored under the key, even an empty list, wins over the list files and the
    // built-in folders.
    if (fromDefaults.isValid()) {
        KVLog::logForTraceKey(
            kTraceCentralConfiguration, "Central configuration paths found in user defaults.");
        return pathsFromDefault(fromDefaults);
    }
    KVLog::logForTraceKey(
        kTraceCentralConfiguration, "Central configuration paths NOT found in user defaults.");
    const QStringList files = centralConfigurationPathsFiles();
    for (const QString& file : files) {
        const std::optional<QStringList> lines = readCentralConfigurationPathsFromFileAt(file);
        // A file that exists but holds only blank lines gives an empty list, which still ends the
        // search and yields no folders.
        if (lines) {
            KVLog::logForTraceKey(
                kTraceCentralConfiguration, "Central configuration paths found at: %@", file);
            return *lines;
        }
        KVLog::logForTraceKey(
            kTraceCentralConfiguration, "Central configuration paths NOT found at: %@", file);
    }
    KVLog::logForTraceKey(
        kTraceCentralConfiguration, "Central configuration paths taken from built-in default values.");
    return builtInCentralConfigurationPaths();
}

std::optional<QStringList> KVPreferencesManager::readCentralConfigurationPathsFromFileAt(const QString& path)
{
    // A missing path or a folder gives nothing, so the next list file is tried.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines;
    // Lines are split on \n with one trailing \r removed, so "/etc/a\r\n\r\n/opt/b\n" gives
    // ["/etc/a", "/opt/b"]; spaces around a kept line stay.
    const QStringList raw = text.split(u'\n');
    for (QString line : raw) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // A blank line would name the root folder; it is a slip, not a folder.
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

std::optional<QVariantMap> KVPreferencesManager::retrieveCentralConfigurationDataFromFileNamed(
    const QString& fileName) const
{
    // The folder list is worked out again for each file name, so the fixed and the modifiable file
    // are searched independently and may come from different folders.
    const QStringList paths = centralConfigurationPaths();
    KVLog::logForTraceKey(kTraceCentralConfiguration,
        "Searching for configuration file %@. Found %d central configuration paths:\n%@", fileName,
        int(paths.size()), paths.join(u'\n'));
    for (const QString& folder : paths) {
        const QString filePath = QDir::cleanPath(expandTilde(folder) + u'/' + fileName);
        const QFileInfo info(filePath);
        if (!info.exists()) {
            KVLog::logForTraceKey(kTraceCentralConfiguration, "No configuration file %@", filePath);
            continue;
        }
        // A folder in place of the file is logged even while tracing is off, unlike the other
        // skips.
        if (info.isDir()) {
            KVLog::logWithFormat("There is a folder at the configuration file path %@", filePath);
            continue;
        }
        QFile file(filePath);
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // A file that cannot be opened also reads as empty here and is skipped like an empty one.
        if (data.isEmpty()) {
            KVLog::logForTraceKey(kTraceCentralConfiguration, "Configuration file %@ is empty.", filePath);
            continue;
        }
        const KVPropertyList::ReadResult parsed = KVPropertyList::fromData(data);
        if (!parsed.ok()) {
            KVLog::logForTraceKey(kTraceCentralConfiguration,
                "Cannot parse contents of configuration file %@: %@", filePath, parsed.error);
            continue;
        }
        // A valid property list whose top level is an array or a scalar is skipped like a parse
        // error.
        if (parsed.value.typeId() != QMetaType::QVariantMap) {
            KVLog::logForTraceKey(kTraceCentralConfiguration,
                "Contents of configuration file %@ are not in the expected format (dictionary).", filePath);
            continue;
        }
        KVLog::logForTraceKey(kTraceCentralConfiguration, "Using configuration from file %@:\n%@", filePath,
            PasswordMasking::describe(parsed.value));
        return parsed.value.toMap();
    }
    return std::nullopt;
}
