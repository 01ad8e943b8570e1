/*
 * Base plug-in whose identity and defaults come from its bundle's Info.plist. It owns at most one
 * advanced configuration panel controller, which is rebound to whichever connection is shown. A
 * process-wide registry maps connection class names to factories. createConnection looks up the
 * factory named by connectionClassName, which the base leaves empty, so creation there fails.
 * Names registered as connection classes are also entered in KVClassRegistry with a factory that
 * makes nothing.
 */
#include "KVTelephony/KVOrvanePlugin.h"

#include "KVNamedRegistry_p.h"

#include "KVTelephony/KVAdvancedConfigurationPanelController.h"
#include "KVTelephony/KVClassRegistry.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/KVValues.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

// Separate from KVClassRegistry because these factories need a configuration and a plug-in to
// build a connection.
KVNamedRegistry<KVOrvanePlugin::ConnectionFactory>& connectionRegistry()
{
    static KVNamedRegistry<KVOrvanePlugin::ConnectionFactory> instance;
    return instance;
}

} // namespace

KVOrvanePlugin::KVOrvanePlugin(const KVBundle& bundle, QObject* parent) : QObject(parent), m_pluginBundle(bundle) {}

KVOrvanePlugin::~KVOrvanePlugin()
{
    // The plug-in owns the panel controller; deleting null does nothing.
    delete m_advancedViewController.data();
}

QString KVOrvanePlugin::description() const
{
    // For example, <SomePlugin: 0x…, com.example.plugin>, with the bundle identifier last.
    return kvFormat("<%@: %p, %@>", QString::fromLatin1(metaObject()->className()), static_cast<const void*>(this),
                    pluginIdentifier());
}

QString KVOrvanePlugin::pluginIdentifier() const
{
    return KV::stringForKey(m_pluginBundle.infoDictionary(), QStringLiteral("CFBundleIdentifier"));
}

QString KVOrvanePlugin::pluginName() const
{
    return QStringLiteral("Generic Plugin");
}

QString KVOrvanePlugin::pluginVersionString() const
{
    return KV::stringForKey(m_pluginBundle.infoDictionary(), QStringLiteral("CFBundleShortVersionString"));
}

QString KVOrvanePlugin::pluginTypeAndVersionString() const
{
    // For example, "Generic Plugin (plugin: 1.2)" when CFBundleShortVersionString is 1.2.
    return kvFormat("%@ (plugin: %@)", pluginName(), pluginVersionString());
}

QString KVOrvanePlugin::pluginConnectionErrorStringWithConnectionName(const QString& name) const
{
    static const char* const kText =
        "Could not connect to telephony server or device. Please check the settings of the connection '%@'.";
    // The text doubles as key and English fallback, with %@ replaced by the connection name.
    return KVLocalizedFormat("KVTelephony", kText, kText, name);
}

QString KVOrvanePlugin::connectionClassName() const
{
    // A plug-in that does not name its connection class is a programming
    // error: report it the way a failed assertion is reported, but never throw
    // out of the framework.
    KVLog::logText(kvFormat("*** Assertion failure in -[%@ %@], %@:%ld", QString::fromLatin1(metaObject()->className()),
                            "connectionClassName", "KVOrvanePlugin", 109L));
    KVLog::logWithFormat("%@: %@", "KVMustOverrideMethodException",
                         "You must overwrite connectionClassName in your plugin subclass.");
    // The empty name then makes createConnectionOfClass log an unknown connection class and return
    // null.
    return QString();
}

QString KVOrvanePlugin::connectionImage() const
{
    const QDir share(KVStandardPaths::applicationShareFolder());
    // Candidates are tried in order: the SVG icon, then the PNG icon, then a PNG at the top of the
    // share folder. The first existing file wins.
    for (const char* candidate : {"icons/orvane.svg", "icons/orvane.png", "orvane.png"}) {
        const QString path = share.filePath(QString::fromLatin1(candidate));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool KVOrvanePlugin::needsAuthorization() const
{
    return false;
}

QVariantMap KVOrvanePlugin::defaultConfiguration() const
{
    const QVariant defaults = m_pluginBundle.objectForInfoDictionaryKey(QStringLiteral("KVConnectionDefaults"));
    // A KVConnectionDefaults entry that is missing or not a dictionary gives an empty map.
    return defaults.typeId() == QMetaType::QVariantMap ? defaults.toMap() : QVariantMap();
}

QVariantMap KVOrvanePlugin::capabilities() const
{
    return m_pluginBundle.objectForInfoDictionaryKey(QStringLiteral("KVPluginCapabilities")).toMap();
}

QObject* KVOrvanePlugin::advancedViewForConnection(KVTelephonyConnection* connection)
{
    // A null connection binds no map and no owner. With a connection, it becomes the owner, so the
    // panel stops editing its display configuration once the connection is destroyed.
    QVariantMap* configuration = connection ? connection->mutableDisplayConfiguration() : nullptr;
    if (m_advancedViewController) {
        // The one controller is reused and rebound for each connection.
        m_advancedViewController->setConfiguration(configuration, connection);
    } else {
        KVAdvancedConfigurationPanelController* controller =
            createAdvancedConfigurationPanelController(pathToAdvancedConfigurationPanel(), configuration);
        if (!controller)
            return nullptr;
        controller->setConfiguration(configuration, connection);
        controller->loadWindowIfNeeded();
        setAdvancedViewController(controller);
    }
    // The result may be null when the controller has no advanced view.
    return m_advancedViewController->advancedView();
}

QString KVOrvanePlugin::pathToAdvancedConfigurationPanel() const
{
    return m_pluginBundle.pathForResource(QStringLiteral("AdvancedConfigurationPanel"), QStringLiteral("ui"));
}

KVAdvancedConfigurationPanelController* KVOrvanePlugin::createAdvancedConfigurationPanelController(
    const QString& nibPath, QVariantMap* configuration)
{
    return new KVAdvancedConfigurationPanelController(nibPath, configuration);
}

KVAdvancedConfigurationPanelController* KVOrvanePlugin::advancedViewController() const
{
    return m_advancedViewController.data();
}

void KVOrvanePlugin::setAdvancedViewController(KVAdvancedConfigurationPanelController* controller)
{
    // Setting the same controller again is ignored, so it is not deleted. A different one replaces
    // and deletes the old.
    if (m_advancedViewController == controller)
        return;
    delete m_advancedViewController.data();
    m_advancedViewController = controller;
}

QObject* KVOrvanePlugin::advancedConfigurationController() const
{
    return m_advancedViewController ? m_advancedViewController->configurationController() : nullptr;
}

bool KVOrvanePlugin::registerConnectionClass(const QString& className, ConnectionFactory factory)
{
    // An empty name or empty factory is refused. A name already registered returns false and keeps
    // the first factory.
    if (className.isEmpty() || !factory)
        return false;
    if (!connectionRegistry().insert(className, std::move(factory)))
        return false;
    // Known by name to the general registry too, as a class that cannot be
    // made without arguments (so it is never taken for a connection state).
    KVClassRegistry::registerClass(className, [] { return nullptr; });
    // Succeeds even when KVClassRegistry already held that name, since the result of that call is
    // not checked.
    return true;
}

bool KVOrvanePlugin::isConnectionClassRegistered(const QString& className)
{
    return connectionRegistry().contains(className);
}

KVTelephonyConnection* KVOrvanePlugin::createConnection(const QVariantMap& configuration)
{
    // The plug-in is passed to the factory so the connection can refer back to it.
    return createConnectionOfClass(connectionClassName(), configuration, this);
}

KVTelephonyConnection* KVOrvanePlugin::createConnectionOfClass(const QString& className,
                                                               const QVariantMap& configuration,
                                                               KVOrvanePlugin* plugin)
{
    // An unknown class is logged and gives null, and so does any exception the factory throws.
    const ConnectionFactory factory = connectionRegistry().value(className);
    if (!factory) {
        KVLog::logWithFormat("Unknown connection class '%@'", className);
        return nullptr;
    }
    try {
        return factory(configuration, plugin);
    } catch (const std::exception& e) {
        KVLog::logWithFormat("caught exception in createConnectionOfClass %@: %@", className, e.what());
    } catch (...) {
        KVLog::logWithFormat("caught exception in createConnectionOfClass %@", className);
    }
    return nullptr;
}
