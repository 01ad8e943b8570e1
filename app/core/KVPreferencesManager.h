#pragma once

// Prepares the settings store at start: an administrator's central
// configuration is layered into the user's own settings and the built-in
// defaults are registered.
//
// Two property-list files, "<application id>.fixed.plist" and
// "<application id>.modifiable.plist", are looked up in the central
// configuration folders; at every start the fixed values are forced onto the
// user's settings and the modifiable values fill only the gaps. The folders
// come from the user default "CentralConfigurationPaths", else from the first
// "CentralConfigurationPaths.txt" found (one folder per line), else from the
// built-in list: $XDG_DATA_HOME/orvane, $XDG_CONFIG_HOME/orvane,
// /usr/local/share/orvane, /etc/orvane, the program's folder, its data folder
// and $ORVANE_SITE_DIR.

#include <QStringList>
#include <QVariantMap>

#include <optional>

class UserDefaults;

class KVPreferencesManager
{
public:
    // Layers the central configuration into defaults and registers the
    // built-in defaults. An empty application identifier leaves the store as
    // it is (with one log line).
    KVPreferencesManager(UserDefaults& defaults, const QString& applicationIdentifier);
    virtual ~KVPreferencesManager();
    KVPreferencesManager(const KVPreferencesManager&) = delete;
    KVPreferencesManager& operator=(const KVPreferencesManager&) = delete;

    // The application's manager (a PreferencesManager), created on first use
    // over UserDefaults::standard().
    static KVPreferencesManager* sharedInstance();

    UserDefaults& defaults() const { return m_defaults; }
    QString applicationIdentifier() const { return m_applicationIdentifier; }
    bool isValid() const { return !m_applicationIdentifier.isEmpty(); }

    QStringList centralConfigurationPaths() const;
    // The lines of a CentralConfigurationPaths.txt file (a final empty line
    // and blank lines dropped), or nothing when the file cannot be read.
    static std::optional<QStringList> readCentralConfigurationPathsFromFileAt(const QString& path);
    // The first usable dictionary among the central configuration folders.
    std::optional<QVariantMap> retrieveCentralConfigurationDataFromFileNamed(const QString& fileName) const;

    void setFixedCentralConfigurationDataForApplicationDomain();
    void setModifiableCentralConfigurationDataForApplicationDomain();
    virtual void setBuiltInDefaultConfigurationDataForRegistrationDomain();

    QVariantMap fixedCentralConfigurationDataForApplicationDomain() const { return m_fixed; }
    QVariantMap modifiableCentralConfigurationDataForApplicationDomain() const { return m_modifiable; }
    QVariantMap builtInDefaultConfigurationDataForRegistrationDomain() const { return m_builtIn; }

protected:
    struct DeferStart
    {
    };
    // For subclasses: the layering runs when the subclass calls start(), so
    // that its overrides take part.
    KVPreferencesManager(UserDefaults& defaults, const QString& applicationIdentifier, DeferStart);
    void start();

    // Called with the merged settings before they replace the user's domain;
    // a subclass may adjust what is stored (the base stores them unchanged).
    virtual QVariantMap applicationDomainPreparedForStorage(const QVariantMap& combined);

    QVariantMap m_builtIn;

private:
    static QStringList builtInCentralConfigurationPaths();
    static QStringList centralConfigurationPathsFiles();

    UserDefaults& m_defaults;
    QString m_applicationIdentifier;
    QVariantMap m_fixed;
    QVariantMap m_modifiable;
};
