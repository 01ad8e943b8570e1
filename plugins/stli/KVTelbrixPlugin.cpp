/*
 * Describes the Telbrix plug-in to its host: a fixed identifier, the plug-in name, the connection
 * class name, the connection error text, the path of the advanced settings panel in the bundle,
 * and that it always needs authorization.
 */
#include "stli/KVTelbrixPlugin.h"

#include "KVFoundation/KVFormat.h"
#include "KVFoundation/KVLocalization.h"

KVTelbrixPlugin::KVTelbrixPlugin(const KVBundle& bundle, QObject* parent) : KVOrvanePlugin(bundle, parent) {}

QString KVTelbrixPlugin::localized(const KVOrvanePlugin* plugin, const char* key, const char* englishText)
{
    return plugin ? plugin->localizedString("TelbrixPlugin", key, englishText)
                  : KVLocalized("TelbrixPlugin", key, englishText);
}

QString KVTelbrixPlugin::pluginIdentifier() const
{
    return QString::fromLatin1(kIdentifier);
}

QString KVTelbrixPlugin::pluginName() const
{
    return QStringLiteral("Telbrix");
}

QString KVTelbrixPlugin::connectionClassName() const
{
    // The class is named as text, so renaming KVSTLIConnection does not change this value.
    return QStringLiteral("KVSTLIConnection");
}

QString KVTelbrixPlugin::pluginConnectionErrorStringWithConnectionName(const QString& name) const
{
    // The English text also serves as the lookup key; kvFormat puts the connection name in place
    // of %@.
    static const char* const kText =
        "Could not connect to Telbrix server. Please check the settings of the connection '%@'.";
    return kvFormat(localized(this, kText, kText), name);
}

QString KVTelbrixPlugin::pathToAdvancedConfigurationPanel() const
{
    return pluginBundle().pathForResource(QStringLiteral("TelbrixAdvancedConfigurationPanel"), QStringLiteral("ui"));
}

bool KVTelbrixPlugin::needsAuthorization() const
{
    return true;
}
