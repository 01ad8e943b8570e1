#pragma once

// The base of a telephony plug-in's principal class. One object per loaded
// bundle describes one kind of telephone connection: identifier, name and
// version, the name of its connection class, the settings of a new connection
// ("KVConnectionDefaults") and the capabilities ("KVPluginCapabilities") from
// the bundle's information dictionary, and the shared controller of its
// advanced settings panel.
//
// A plug-in module (a MODULE library inside "<Name>.orvaneconnection/")
//  - registers its connection class by name:
//        KV_REGISTER_CONNECTION_CLASS(KVSTLIConnection)
//  - exports the one C factory function the loader looks up:
//        KV_DECLARE_ORVANE_PLUGIN(KVTelbrixPlugin)
//    which defines  extern "C" KVOrvanePlugin* orvane_plugin_create(const KVBundle*)
//    returning a new plug-in object (owned by the caller) or null; it never throws.

#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVTelephonyExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class KVAdvancedConfigurationPanelController;
class KVTelephonyConnection;

class KVTELEPHONY_EXPORT KVOrvanePlugin : public QObject
{
    Q_OBJECT
public:
    // initWithBundle:
    explicit KVOrvanePlugin(const KVBundle& bundle, QObject* parent = nullptr);
    ~KVOrvanePlugin() override;

    const KVBundle& pluginBundle() const { return m_pluginBundle; }
    // The text for the key from the bundle's own table
    // (Resources/l10n/<table>.<language>.json), else from the application's
    // table of that name, else the English text.
    QString localizedString(const char* table, const char* key, const char* englishText) const;
    // "<Class: 0x..., identifier>" (what %@ writes for a plug-in).
    QString description() const;

    virtual QString pluginIdentifier() const;
    // "Generic Plugin"
    virtual QString pluginName() const;
    virtual QString pluginVersionString() const;
    // "<name> (plugin: <version>)"
    virtual QString pluginTypeAndVersionString() const;
    virtual QString pluginConnectionErrorStringWithConnectionName(const QString& name) const;
    // Must be overridden; the base logs the failed assertion and answers null.
    virtual QString connectionClassName() const;
    // Path of the connection image; empty when there is none.
    virtual QString connectionImage() const;
    virtual bool needsAuthorization() const;
    // A new copy of "KVConnectionDefaults" (empty, never null, when absent).
    virtual QVariantMap defaultConfiguration() const;
    // "KVPluginCapabilities" as stored.
    virtual QVariantMap capabilities() const;

    // --- the advanced settings panel ---------------------------------------------
    // One controller serves every connection of the plug-in: the first call
    // creates it, later calls rebind it to the given connection's display
    // configuration. Answers the controller's view (null while no widget side
    // has made one).
    QObject* advancedViewForConnection(KVTelephonyConnection* connection);
    // The bundle's "AdvancedConfigurationPanel.ui"; empty when absent.
    virtual QString pathToAdvancedConfigurationPanel() const;
    // advancedConfigurationPanelControllerClass: makes the controller (the
    // base makes a KVAdvancedConfigurationPanelController).
    virtual KVAdvancedConfigurationPanelController* createAdvancedConfigurationPanelController(
        const QString& nibPath, QVariantMap* configuration);
    KVAdvancedConfigurationPanelController* advancedViewController() const;
    void setAdvancedViewController(KVAdvancedConfigurationPanelController* controller);
    // The controller's configurationController; null before first use.
    QObject* advancedConfigurationController() const;

    // --- connection classes by name ------------------------------------------------
    using ConnectionFactory = std::function<KVTelephonyConnection*(const QVariantMap& configuration, KVOrvanePlugin* plugin)>;
    // Answers false (keeping the first) when the name is taken.
    static bool registerConnectionClass(const QString& className, ConnectionFactory factory);
    static bool isConnectionClassRegistered(const QString& className);
    // A new connection of the class named by connectionClassName() (owned by
    // the caller), or null with a log line when it is unknown or fails.
    KVTelephonyConnection* createConnection(const QVariantMap& configuration);
    static KVTelephonyConnection* createConnectionOfClass(const QString& className, const QVariantMap& configuration,
                                                          KVOrvanePlugin* plugin);

private:
    KVBundle m_pluginBundle;
    QPointer<KVAdvancedConfigurationPanelController> m_advancedViewController;
};

// The factory function of a plug-in module.
using KVOrvanePluginCreateFunction = KVOrvanePlugin* (*)(const KVBundle* bundle);
inline constexpr const char* KVOrvanePluginFactoryFunctionName = "orvane_plugin_create";

#define KV_DECLARE_ORVANE_PLUGIN(PluginClass)                                                  \
    extern "C" Q_DECL_EXPORT KVOrvanePlugin* orvane_plugin_create(const KVBundle* bundle)      \
    {                                                                                          \
        try {                                                                                  \
            return bundle ? new PluginClass(*bundle) : nullptr;                                \
        } catch (...) {                                                                        \
            return nullptr;                                                                    \
        }                                                                                      \
    }

#define KV_REGISTER_CONNECTION_CLASS(ConnectionClass)                                          \
    static const bool kvRegistered_##ConnectionClass = KVOrvanePlugin::registerConnectionClass( \
        QStringLiteral(#ConnectionClass),                                                      \
        [](const QVariantMap& configuration, KVOrvanePlugin* plugin) -> KVTelephonyConnection* { \
            return new ConnectionClass(configuration, plugin);                                 \
        })
