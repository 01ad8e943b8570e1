#pragma once

// The application's settings store: the central configuration layering of
// KVPreferencesManager plus the application's built-in defaults, the list of
// connection descriptions, the call-frequency points file and the LDAP
// password.
//
// A connection description is {"pluginIdentifier": plug-in id,
// "configuration": {... "connectionID": UUID, "name": ...}}; the in-memory
// list is the master copy and every change is written through to the user
// default "ConnectionDescription" at once. The configurations' "password"
// values live in the Secret Service (keyed by "connectionID"): a password
// leaves the settings file only once the keyring has confirmed that it holds
// it, so an unavailable or locked keyring never loses one (it then stays in
// the file, or only in memory for a password typed in this run, with one log
// line and kKeyringUnavailableNotification for the status). Keyring reads
// are asynchronous: the passwords are read once at start and kept for the
// run; a password that arrives after a connection was made is handed to the
// password handler.

#include "core/ConnectionPasswordVault.h"
#include "core/KVPreferencesManager.h"
#include "core/KeychainStore.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class PreferencesManager : public KVPreferencesManager
{
public:
    static constexpr const char* kApplicationIdentifier = "org.orvane.Orvane";
    static constexpr const char* kLDAPKeychainService = "org.orvane.Orvane.ldap";
    // Posted (no object, no user info) when the LDAP password of the current
    // server and bind name is known (read or stored).
    static constexpr const char* kLDAPPasswordLoadedNotification = "OrvaneLDAPPasswordLoadedNotification";
    // Posted (no object, user info {"reason"}) the first time in a run that
    // the keyring did not answer or refused a password.
    static constexpr const char* kKeyringUnavailableNotification = "OrvaneKeyringUnavailableNotification";
    // A connection's password that became known after start (connection ID, password).
    using PasswordHandler = std::function<void(const QString& connectionID, const QString& password)>;

    // The settings store the application's composition root installed (null
    // before it did and after it let go).
    static PreferencesManager* sharedInstance();
    static void setSharedInstance(PreferencesManager* manager);

    // dataFolder: where the data files live (the user's application-data
    // folder when empty).
    explicit PreferencesManager(UserDefaults& defaults,
        const QString& applicationIdentifier = QString::fromLatin1(kApplicationIdentifier),
        const QString& dataFolder = QString());
    ~PreferencesManager() override;

    void setBuiltInDefaultConfigurationDataForRegistrationDomain() override;

    // --- connection descriptions ---------------------------------------------
    QVariantList connectionDescriptions() const { return m_connectionDescriptions; }
    void addConnectionDescription(const QVariantMap& description);
    void removeConnectionDescriptionWithID(const QString& connectionID);
    void setConnectionConfigurations(const QVariantList& configurations);
    void updateDescriptionOfConnectionWithID(const QString& connectionID, const QVariantMap& with);
    // A configuration without "password" leaves the stored password as it
    // is; an empty "password" removes it.
    void setPasswordHandler(PasswordHandler handler) { m_passwordHandler = std::move(handler); }
    // Whether every password read of the start has been answered.
    bool connectionPasswordsLoaded() const { return m_pendingPasswordReads == 0; }
    // Whether the keyring failed this run (the status shows a hint then).
    bool keyringIsUnavailable() const { return !m_keyringProblem.isEmpty(); }

    // --- data files -------------------------------------------------------------
    QString callTrackerPointsArchivePath() const { return m_callTrackerPointsArchivePath; }
    QString calledContactsArchivePath() const { return m_calledContactsArchivePath; }
    QVariantMap loadCallTrackerPoints() const;
    bool saveCallTrackerPoints(const QVariantMap& points) const;
    // Creates the folder of a data file; logs "could not create directory".
    static bool createFolderForFile(const QString& filePath);

    // --- LDAP password ----------------------------------------------------------
    // The password of the "LDAPServer" and "LDAPUserDN" settings as read from
    // the keyring once (asynchronously, at start when "LDAPEnabled" is on,
    // and again when the server or bind name changed); nothing while that read
    // is under way (kLDAPPasswordLoadedNotification follows), the empty text
    // when there is none or either setting is empty.
    std::optional<QString> knownLDAPPassword();
    // knownLDAPPassword(), with the empty text while it is unknown.
    QString defaultLDAPPassword();
    // Starts the read of the current server's password unless it is known.
    void preloadLDAPPassword();
    // Reads the keyring (done gets the password or the empty text).
    void ldapPasswordForServer(const QString& server, const QString& userDN, std::function<void(const QString&)> done);
    // done(YES) once the password is stored, or at once when the system
    // keychain is configured to hold it; done(NO) when the keyring refused.
    void setLDAPPassword(const QString& password, const QString& forServer, const QString& userDN,
                         std::function<void(bool)> done);
    // The keyring item's key for a server and bind name.
    static QString ldapKeychainKey(const QString& server, const QString& userDN);

    bool displayFavoriteCategoryInDock() const;

protected:
    QVariantMap applicationDomainPreparedForStorage(const QVariantMap& combined) override;

private:
    void loadConnectionDescriptions();
    void readPasswordsFromKeyring();
    void takePasswordFromKeyring(const QString& connectionID, const std::optional<QString>& stored);
    void setPasswordInMemory(const QString& connectionID, const QString& password);
    void storeInKeyring(const QString& connectionID, const QString& password);
    void removePasswordFromSettingsFile(const QString& connectionID);
    void reportKeyringProblem(const QString& reason);
    void saveConnectionDescriptions();
    static QString newConnectionID();
    static QString connectionIDOf(const QVariant& description);

    QVariantList m_connectionDescriptions;
    QString m_callTrackerPointsArchivePath;
    QString m_calledContactsArchivePath;
    // Passwords found in the settings (an older file or central
    // configuration) on the way to the keyring, by connection ID.
    struct PendingPassword
    {
        QString password;
        // Offered by the modifiable layer: used only when the keyring has none.
        bool onlyIfMissing = false;
    };
    QHash<QString, PendingPassword> m_passwordsFromSettings;
    // Connections whose password is still in the settings file, waiting for
    // the keyring to confirm that it holds it.
    QSet<QString> m_passwordsInSettingsFile;
    int m_pendingPasswordReads = 0;
    QString m_keyringProblem;
    PasswordHandler m_passwordHandler;
    ConnectionPasswordVault m_connectionPasswords;
    KeychainStore m_ldapKeychain;
    // The LDAP password read for one server and bind name (the key).
    QString m_ldapPasswordKey;
    std::optional<QString> m_ldapPassword;
    bool m_ldapPasswordReading = false;
    // Receiver of the keyring completions; declared last so that it goes
    // first and no completion reaches a half-destroyed store.
    std::unique_ptr<QObject> m_keyringContext;
};
