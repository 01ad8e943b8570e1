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
// values live in the Secret Service (keyed by "connectionID"), never in the
// settings file: they are taken out when the list is stored and filled back
// in when it is loaded.

#include "ConnectionPasswordVault.h"
#include "KVPreferencesManager.h"
#include "KeychainStore.h"

#include <QHash>
#include <QVariantList>

class PreferencesManager : public KVPreferencesManager
{
public:
    static constexpr const char* kApplicationIdentifier = "org.orvane.Orvane";
    static constexpr const char* kLDAPKeychainService = "org.orvane.Orvane.ldap";

    // The process-wide instance over UserDefaults::standard() and
    // $XDG_DATA_HOME/orvane, created on first use.
    static PreferencesManager* sharedInstance();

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

    // --- data files -------------------------------------------------------------
    QString callTrackerPointsArchivePath() const { return m_callTrackerPointsArchivePath; }
    QString calledContactsArchivePath() const { return m_calledContactsArchivePath; }
    QVariantMap loadCallTrackerPoints() const;
    bool saveCallTrackerPoints(const QVariantMap& points) const;
    // Creates the folder of a data file; logs "could not create directory".
    static bool createFolderForFile(const QString& filePath);

    // --- LDAP password ----------------------------------------------------------
    QString defaultLDAPPassword() const;
    QString ldapPasswordForServer(const QString& server, const QString& userDN) const;
    bool setLDAPPassword(const QString& password, const QString& forServer, const QString& userDN) const;
    // The keyring item's key for a server and bind name.
    static QString ldapKeychainKey(const QString& server, const QString& userDN);

    bool displayFavoriteCategoryInDock() const;

protected:
    QVariantMap applicationDomainPreparedForStorage(const QVariantMap& combined) override;

private:
    void loadConnectionDescriptions();
    void fillInPasswords();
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
    ConnectionPasswordVault m_connectionPasswords;
    KeychainStore m_ldapKeychain;
};
