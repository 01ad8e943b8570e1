/*
 * Keeps the application's settings and its list of connection descriptions, and moves each
 * connection's password between the settings and the keyring vault without dropping one the
 * keyring has not confirmed. The constructor loads the descriptions from the user default, gives
 * each one a connection ID, then starts one asynchronous keyring read per description. Each answer
 * goes through takePasswordFromKeyring, which weighs it against any password that
 * applicationDomainPreparedForStorage pulled out of the merged settings. Every edit to the list
 * ends in saveConnectionDescriptions, which writes the list without passwords except those still
 * marked in m_passwordsInSettingsFile and queues keyring stores whose confirmation clears that
 * mark. The LDAP password is a separate single-key cache filled by preloadLDAPPassword and
 * setLDAPPassword.
 */
#include "core/PreferencesManager.h"

#include "core/BuiltInDefaults.h"
#include "core/CoreTraceKeys.h"
#include "core/KVConfigurationMerge.h"
#include "core/PasswordMasking.h"

#include "KVFoundation/KVAtomicFile.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

// Takes its text from KVConfigurationMerge, so the merge and this class address the same settings
// key.
const QString kConnectionDescription = QString::fromLatin1(KVConfigurationMerge::kConnectionDescriptionKey);
const QString kConfiguration = QStringLiteral("configuration");
const QString kPluginIdentifier = QStringLiteral("pluginIdentifier");
const QString kConnectionID = QStringLiteral("connectionID");
const QString kPassword = QStringLiteral("password");
const QString kName = QStringLiteral("name");

bool isArray(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList;
}

// A description counts only when it is a map whose "configuration" is itself a map; anything else
// is skipped on load and when preparing for storage.
bool isDescription(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap
        && value.toMap().value(kConfiguration).typeId() == QMetaType::QVariantMap;
}

// Gives an empty map when the description or its configuration is not a map, so callers can read
// keys without further checks.
QVariantMap configurationOf(const QVariant& description)
{
    return description.toMap().value(kConfiguration).toMap();
}

// Whether a list of descriptions holds a password for the connection with
// this ID or name (central configuration matches connections by name).
bool carriesPassword(const QVariant& list, const QString& id, const QString& name)
{
    const QVariantList descriptions = list.toList();
    for (const QVariant& description : descriptions) {
        const QVariantMap configuration = configurationOf(description);
        if (!configuration.contains(kPassword))
            continue;
        const QString otherID = configuration.value(kConnectionID).toString();
        const QString otherName = configuration.value(kName).toString();
        // An empty ID or name never matches, so two entries that both lack a name are not taken
        // for the same connection. Example: id "A" and name "" against {connectionID "B", name "",
        // password} gives false.
        if ((!id.isEmpty() && otherID == id) || (!name.isEmpty() && otherName == name))
            return true;
    }
    return false;
}

// Replaces only the configuration and keeps pluginIdentifier and any other keys of the
// description.
QVariantMap withConfiguration(const QVariant& description, const QVariantMap& configuration)
{
    QVariantMap map = description.toMap();
    map.insert(kConfiguration, configuration);
    return map;
}

} // namespace

namespace {

// Set only through setSharedInstance; this file never deletes it.
PreferencesManager* s_sharedPreferences = nullptr;

} // namespace

PreferencesManager* PreferencesManager::sharedInstance()
{
    return s_sharedPreferences;
}

void PreferencesManager::setSharedInstance(PreferencesManager* manager)
{
    s_sharedPreferences = manager;
}

PreferencesManager::PreferencesManager(
    UserDefaults& defaults, const QString& applicationIdentifier, const QString& dataFolder)
    : KVPreferencesManager(defaults, applicationIdentifier, DeferStart {})
    , m_ldapKeychain(QString::fromLatin1(kLDAPKeychainService))
    , m_keyringContext(std::make_unique<QObject>())
{
    // Runs in the body, once every member of this class exists, and before the descriptions are
    // loaded.
    start();
    // An empty dataFolder falls back to the user's data folder; both archive paths are built from
    // it.
    const QString folder = dataFolder.isEmpty() ? KVStandardPaths::userDataFolder() : dataFolder;
    m_callTrackerPointsArchivePath = folder + QStringLiteral("/CallTrackerPoints.plist");
    m_calledContactsArchivePath = folder + QStringLiteral("/CalledContacts30.data");
    // Loading must come before the keyring reads, which issue one read per loaded description ID.
    loadConnectionDescriptions();
    readPasswordsFromKeyring();
    if (defaults.boolForKey(QStringLiteral("LDAPEnabled")))
        preloadLDAPPassword();
}

PreferencesManager::~PreferencesManager() = default;

void PreferencesManager::setBuiltInDefaultConfigurationDataForRegistrationDomain()
{
    // The base registrations come first; each built-in default is then copied into m_builtIn.
    KVPreferencesManager::setBuiltInDefaultConfigurationDataForRegistrationDomain();
    const QVariantMap table = BuiltInDefaults::table();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        m_builtIn.insert(it.key(), it.value());
}

QString PreferencesManager::newConnectionID()
{
    // Gives an uppercase UUID without braces, such as "3F2504E0-4F89-11D3-9A0C-0305E82C3301".
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString PreferencesManager::connectionIDOf(const QVariant& description)
{
    const QVariant id = configurationOf(description).value(kConnectionID);
    // An ID of any other type, such as a number, counts as missing, and callers then give the
    // description a new one.
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

// The merged settings are about to be written: every description gets its
// connection ID now, so that it is the same at the next start (the keyring
// items are keyed by it). Passwords found in the settings go to the keyring
// once it answers; one from the user's own file stays there until the
// keyring holds it, one that only central configuration hands out never
// enters the user's file.
QVariantMap PreferencesManager::applicationDomainPreparedForStorage(const QVariantMap& combined)
{
    const QVariant value = combined.value(kConnectionDescription);
    // Without a list there is nothing to prepare, so combined is stored unchanged.
    if (!isArray(value))
        return combined;
    // A password of the user's own file or of the fixed layer is forced; one
    // that only the modifiable layer offers must not replace the user's own.
    const QVariant userList = defaults().persistentDomain().value(kConnectionDescription);
    const QVariant fixedList
        = fixedCentralConfigurationDataForApplicationDomain().value(kConnectionDescription);
    QVariantList descriptions = value.toList();
    for (QVariant& description : descriptions) {
        if (!isDescription(description))
            continue;
        QVariantMap configuration = configurationOf(description);
        QString id = connectionIDOf(description);
        // An ID assigned here is written with the settings, so the keyring key stays the same at
        // the next start.
        if (id.isEmpty()) {
            id = newConnectionID();
            configuration.insert(kConnectionID, id);
        }
        if (configuration.contains(kPassword)) {
            const QString name = configuration.value(kName).toString();
            const bool inUserFile = carriesPassword(userList, id, name);
            // Example: if the user's file holds a password for connection "A", inUserFile and
            // forced are true, the password stays in the stored configuration and "A" is marked in
            // m_passwordsInSettingsFile. If only the modifiable layer offers it, the password is
            // taken out of the configuration and queued with onlyIfMissing true.
            const bool forced = inUserFile || carriesPassword(fixedList, id, name);
            // take removes the password from the configuration that is about to be stored, so it
            // never reaches the user's file.
            const QString password = inUserFile ? configuration.value(kPassword).toString()
                                                : configuration.take(kPassword).toString();
            // Waits here until the keyring answers for this ID, and takePasswordFromKeyring
            // consumes it; a second pass for the same ID replaces the entry.
            m_passwordsFromSettings.insert(id, { password, !forced });
            if (inUserFile)
                m_passwordsInSettingsFile.insert(id);
        }
        description = withConfiguration(description, configuration);
    }
    QVariantMap stored = combined;
    stored.insert(kConnectionDescription, descriptions);
    return stored;
}

void PreferencesManager::loadConnectionDescriptions()
{
    const QVariant value = defaults().objectForKey(kConnectionDescription);
    // Cleared first, so an absent or malformed value leaves an empty list.
    m_connectionDescriptions.clear();
    if (!value.isValid()) {
        KVLog::logForTraceKey(
            kTraceTelephonyConnections, "There is no user defaults value for %@", kConnectionDescription);
        return;
    }
    if (!isArray(value)) {
        KVLog::logWithFormat(
            "Ignoring the user defaults value for %@: it is not an array", kConnectionDescription);
        return;
    }
    const QVariantList stored = value.toList();
    for (const QVariant& description : stored) {
        // Entries that fail isDescription are dropped from memory, and therefore from the next
        // save.
        if (isDescription(description))
            m_connectionDescriptions.append(description);
        else
            KVLog::logWithFormat("Ignoring connection description without a configuration: %@",
                PasswordMasking::describe(description));
    }
    KVLog::logForTraceKey(kTraceTelephonyConnections, "connectionDescriptions from user defaults = %@",
        PasswordMasking::describe(m_connectionDescriptions));
    // IDs are added after the log and reach the user default only with the next save.
    for (QVariant& description : m_connectionDescriptions) {
        if (connectionIDOf(description).isEmpty()) {
            QVariantMap configuration = configurationOf(description);
            configuration.insert(kConnectionID, newConnectionID());
            description = withConfiguration(description, configuration);
        }
    }
}

void PreferencesManager::readPasswordsFromKeyring()
{
    for (const QVariant& description : std::as_const(m_connectionDescriptions)) {
        const QString id = connectionIDOf(description);
        // Counted before the read starts, so connectionPasswordsLoaded stays false until every
        // callback has run, even one that answers at once.
        ++m_pendingPasswordReads;
        m_connectionPasswords.read(
            id, m_keyringContext.get(), [this, id](const std::optional<QString>& stored) {
                --m_pendingPasswordReads;
                takePasswordFromKeyring(id, stored);
            });
    }
}

// A password of the settings files wins over the keyring's when it is
// forced (the user's own file, the fixed layer); one offered by the
// modifiable layer fills only a gap.
void PreferencesManager::takePasswordFromKeyring(const QString& id, const std::optional<QString>& stored)
{
    std::optional<PendingPassword> pending;
    // take removes the entry, so each password from the settings is applied at most once.
    if (m_passwordsFromSettings.contains(id))
        pending = m_passwordsFromSettings.take(id);
    // A read that fails is logged by the vault; the status speaks up only
    // when a password must stay where it is (its store fails below).
    if (stored && (!pending || pending->onlyIfMissing)) {
        setPasswordInMemory(id, *stored);
    } else if (pending) {
        setPasswordInMemory(id, pending->password);
        storeInKeyring(id, pending->password);
    }
}

void PreferencesManager::setPasswordInMemory(const QString& id, const QString& password)
{
    for (QVariant& description : m_connectionDescriptions) {
        if (connectionIDOf(description) != id)
            continue;
        QVariantMap configuration = configurationOf(description);
        // An equal password returns early, so the handler fires only on a change. Only the first
        // description with this ID is updated.
        if (configuration.contains(kPassword) && configuration.value(kPassword).toString() == password)
            return;
        configuration.insert(kPassword, password);
        description = withConfiguration(description, configuration);
        // The handler is optional; without one the password only updates the in-memory list.
        if (m_passwordHandler)
            m_passwordHandler(id, password);
        return;
    }
}

void PreferencesManager::storeInKeyring(const QString& id, const QString& password)
{
    // Only a confirmed store removes the copy in the settings file. A refusal leaves the copy
    // where it is and is reported at most once per run.
    m_connectionPasswords.store(id, password, m_keyringContext.get(), [this, id](bool stored) {
        if (stored)
            removePasswordFromSettingsFile(id);
        else
            reportKeyringProblem(QStringLiteral("a connection password cannot be stored"));
    });
}

void PreferencesManager::removePasswordFromSettingsFile(const QString& id)
{
    // Saves only when the ID was still marked, so each confirmed password rewrites the file once,
    // and that save leaves the password out.
    if (m_passwordsInSettingsFile.remove(id))
        saveConnectionDescriptions();
}

void PreferencesManager::reportKeyringProblem(const QString& reason)
{
    // The first reason wins; later failures are neither logged nor posted again, and
    // keyringIsUnavailable stays true for the rest of the run.
    if (!m_keyringProblem.isEmpty())
        return;
    m_keyringProblem = reason;
    KVLog::logWithFormat("The keyring is not available (%@); passwords stay where they are until it is", reason);
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kKeyringUnavailableNotification), nullptr, { { QStringLiteral("reason"), reason } });
}

// The whole list goes to the user default. A password goes to the keyring
// and stays in the file only while the keyring has not yet confirmed a copy
// that came from there; an empty password removes the keyring item.
void PreferencesManager::saveConnectionDescriptions()
{
    QVariantList stored;
    stored.reserve(m_connectionDescriptions.size());
    QList<std::pair<QString, QString>> toKeyring;
    for (const QVariant& description : std::as_const(m_connectionDescriptions)) {
        QVariantMap configuration = configurationOf(description);
        const QString id = connectionIDOf(description);
        if (configuration.contains(kPassword)) {
            const QString password = configuration.value(kPassword).toString();
            // An empty password deletes the keyring item and clears the file mark; the check below
            // then drops the empty value from the written entry.
            if (password.isEmpty()) {
                m_connectionPasswords.forget(id, m_keyringContext.get());
                m_passwordsInSettingsFile.remove(id);
            } else if (m_connectionPasswords.known(id) != password || m_passwordsInSettingsFile.contains(id)) {
                toKeyring.append({ id, password });
            }
            // Marked passwords stay in the written file until the keyring confirms them.
            if (!m_passwordsInSettingsFile.contains(id))
                configuration.remove(kPassword);
        }
        stored.append(withConfiguration(description, configuration));
    }
    // The stores start only after the user default is written; each confirmation can call this
    // method again through removePasswordFromSettingsFile.
    defaults().setObject(stored, kConnectionDescription);
    for (const auto& [id, password] : std::as_const(toKeyring))
        storeInKeyring(id, password);
}

void PreferencesManager::addConnectionDescription(const QVariantMap& description)
{
    QVariantMap configuration = description.value(kConfiguration).toMap();
    // A missing or non-string ID is replaced with a fresh one before the description is added and
    // saved.
    if (connectionIDOf(description).isEmpty())
        configuration.insert(kConnectionID, newConnectionID());
    m_connectionDescriptions.append(withConfiguration(description, configuration));
    saveConnectionDescriptions();
}

void PreferencesManager::removeConnectionDescriptionWithID(const QString& connectionID)
{
    // Scans from the end, so only the last description with this ID is removed, along with its
    // keyring item and file mark. An unknown ID changes and saves nothing.
    for (qsizetype i = m_connectionDescriptions.size() - 1; i >= 0; --i) {
        if (connectionIDOf(m_connectionDescriptions[i]) == connectionID) {
            m_connectionDescriptions.removeAt(i);
            m_connectionPasswords.forget(connectionID, m_keyringContext.get());
            m_passwordsInSettingsFile.remove(connectionID);
            saveConnectionDescriptions();
            return;
        }
    }
}

void PreferencesManager::setConnectionConfigurations(const QVariantList& configurations)
{
    QHash<QString, QVariantMap> byID;
    for (const QVariant& configuration : configurations) {
        const QVariantMap map = configuration.toMap();
        const QVariant id = map.value(kConnectionID);
        // Configurations without a string ID are ignored, and for a repeated ID the first one
        // wins.
        if (id.typeId() == QMetaType::QString && !byID.contains(id.toString()))
            byID.insert(id.toString(), map);
    }
    for (QVariant& description : m_connectionDescriptions) {
        const auto match = byID.constFind(connectionIDOf(description));
        if (match == byID.constEnd())
            continue;
        // A configuration without a password (a connection made before its
        // password came from the keyring) keeps the stored one.
        QVariantMap configuration = *match;
        const QVariantMap before = configurationOf(description);
        if (!configuration.contains(kPassword) && before.contains(kPassword))
            configuration.insert(kPassword, before.value(kPassword));
        // The description is rebuilt from the configuration and pluginIdentifier only, so any
        // other keys of the old description are dropped.
        description = QVariantMap { { kConfiguration, configuration },
            { kPluginIdentifier, description.toMap().value(kPluginIdentifier) } };
    }
    // Saves even when no configuration matched.
    saveConnectionDescriptions();
}

void PreferencesManager::updateDescriptionOfConnectionWithID(
    const QString& connectionID, const QVariantMap& with)
{
    for (QVariant& description : m_connectionDescriptions) {
        if (connectionIDOf(description) != connectionID)
            continue;
        QVariantMap configuration = configurationOf(description);
        // Keys in with are added or overwrite existing ones, and keys absent from with keep their
        // values. Only the first description with the ID is changed, and an empty "password" then
        // leads the save to delete the keyring item.
        for (auto it = with.constBegin(); it != with.constEnd(); ++it)
            configuration.insert(it.key(), it.value());
        description = withConfiguration(description, configuration);
        saveConnectionDescriptions();
        return;
    }
    KVLog::logWithFormat("Did not find connection with ID %@", connectionID);
}

// --- data files -----------------------------------------------------------------

bool PreferencesManager::createFolderForFile(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    // The result of makePrivateFolder alone decides; a failure is logged with the folder path.
    if (KVAtomicFile::makePrivateFolder(folder))
        return true;
    KVLog::logWithFormat("could not create directory %@", folder);
    return false;
}

QVariantMap PreferencesManager::loadCallTrackerPoints() const
{
    const KVPropertyList::ReadResult file = KVPropertyList::readFile(m_callTrackerPointsArchivePath);
    // The file wins when it parses to a map. Otherwise the CallTrackerPoints user default is used,
    // and a file that exists but cannot be read is logged first.
    if (file.ok() && file.value.typeId() == QMetaType::QVariantMap)
        return file.value.toMap();
    if (QFileInfo::exists(m_callTrackerPointsArchivePath))
        KVLog::logWithFormat("could not read call tracker points file '%@': %@",
            m_callTrackerPointsArchivePath,
            file.ok() ? QStringLiteral("it does not hold a dictionary") : file.error);
    return defaults().dictionaryForKey(QStringLiteral("CallTrackerPoints"));
}

bool PreferencesManager::saveCallTrackerPoints(const QVariantMap& points) const
{
    if (!createFolderForFile(m_callTrackerPointsArchivePath))
        return false;
    // The folder must exist before the write; either failure returns false after a log line.
    if (!KVPropertyList::writeFile(points, m_callTrackerPointsArchivePath)) {
        KVLog::logWithFormat("could not write call tracker points file '%@'", m_callTrackerPointsArchivePath);
        return false;
    }
    return true;
}

// --- LDAP password ----------------------------------------------------------------

QString PreferencesManager::ldapKeychainKey(const QString& server, const QString& userDN)
{
    // Example: server "srv" and userDN "cn=a" give "cn=a@srv".
    return userDN + u'@' + server;
}

std::optional<QString> PreferencesManager::knownLDAPPassword()
{
    const QString server = defaults().stringForKey(QStringLiteral("LDAPServer"));
    const QString userDN = defaults().stringForKey(QStringLiteral("LDAPUserDN"));
    // Returns the empty text rather than nullopt when either setting is empty, because no read
    // will follow.
    if (server.isEmpty() || userDN.isEmpty())
        return QString();
    // The cache counts only for the current key, so a changed server or bind name starts a new
    // read and returns nullopt.
    if (m_ldapPasswordKey == ldapKeychainKey(server, userDN) && m_ldapPassword)
        return m_ldapPassword;
    preloadLDAPPassword();
    return std::nullopt;
}

QString PreferencesManager::defaultLDAPPassword()
{
    return knownLDAPPassword().value_or(QString());
}

void PreferencesManager::preloadLDAPPassword()
{
    const QString server = defaults().stringForKey(QStringLiteral("LDAPServer"));
    const QString userDN = defaults().stringForKey(QStringLiteral("LDAPUserDN"));
    if (server.isEmpty() || userDN.isEmpty())
        return;
    const QString key = ldapKeychainKey(server, userDN);
    // Starts no second read while the password for the same key is known or a read is under way.
    if (key == m_ldapPasswordKey && (m_ldapPassword || m_ldapPasswordReading))
        return;
    m_ldapPasswordKey = key;
    // Clears the old value at once, so knownLDAPPassword returns nullopt until the new answer
    // arrives.
    m_ldapPassword.reset();
    m_ldapPasswordReading = true;
    ldapPasswordForServer(server, userDN, [this, key](const QString& password) {
        // An answer for a key that has since changed is dropped, and m_ldapPasswordReading is left
        // to the newer read.
        if (key != m_ldapPasswordKey)
            return;
        m_ldapPasswordReading = false;
        m_ldapPassword = password;
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kLDAPPasswordLoadedNotification));
    });
}

void PreferencesManager::ldapPasswordForServer(
    const QString& server, const QString& userDN, std::function<void(const QString&)> done)
{
    KVLog::logForTraceKey(kTraceLDAPPassword, "server=%@, userDN=%@", server, userDN);
    if (server.isEmpty() || userDN.isEmpty()) {
        done(QString());
        return;
    }
    KVLog::logForTraceKey(kTraceLDAPPassword, "reading password");
    m_ldapKeychain.read(ldapKeychainKey(server, userDN), m_keyringContext.get(),
        [this, server, userDN, done](const KeychainStore::Result& result) {
            if (result.ok()) {
                done(result.password);
                return;
            }
            KVLog::logWithFormat(
                "Could not retrieve LDAP password from keychain (server=%@, userDN=%@, error %d [%@])", server,
                userDN, result.error, result.errorText);
            // A missing item is an ordinary absent password, and only other errors mark the
            // keyring as unavailable; in either case done receives the empty text.
            if (!result.notFound())
                reportKeyringProblem(QStringLiteral("the directory password cannot be read"));
            done(QString());
        });
}

void PreferencesManager::setLDAPPassword(
    const QString& password, const QString& forServer, const QString& userDN, std::function<void(bool)> done)
{
    KVLog::logForTraceKey(kTraceLDAPPassword, "server=%@, userDN=%@", forServer, userDN);
    // With this setting on, nothing is written and done(true) runs at once.
    if (defaults().boolForKey(QStringLiteral("LDAPPasswordUseSystemKeychain"))) {
        KVLog::logForTraceKey(kTraceLDAPPassword, "LDAP password stored in System.keychain - not written");
        done(true);
        return;
    }
    KVLog::logForTraceKey(kTraceLDAPPassword, "storing password");
    const QString key = ldapKeychainKey(forServer, userDN);
    m_ldapKeychain.write(key, password, m_keyringContext.get(),
        [this, key, password, done](const KeychainStore::Result& result) {
            if (!result.ok()) {
                KVLog::logWithFormat(
                    "SecKeychainAddInternetPassword() returned error %d [%@]", result.error, result.errorText);
                reportKeyringProblem(QStringLiteral("the directory password cannot be stored"));
                done(false);
                return;
            }
            // The cache is updated only when the stored key is the one currently cached, so
            // knownLDAPPassword can return it without another read.
            if (key == m_ldapPasswordKey) {
                m_ldapPasswordReading = false;
                m_ldapPassword = password;
                NotificationCenter::defaultCenter().post(QString::fromLatin1(kLDAPPasswordLoadedNotification));
            }
            done(true);
        });
}

bool PreferencesManager::displayFavoriteCategoryInDock() const
{
    return defaults().boolForKey(QStringLiteral("DisplayFavoriteCategoryInDock"));
}
