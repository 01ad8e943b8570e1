/*
 * Describes the Tiptel plug-in to its host: its name, the connection class to create, a localized
 * connection error text, and the advanced settings panel with its controller. Texts come through
 * localized, which prefers the plug-in's own table and falls back to English.
 */
#include "tiptel/ZEZeduzePlugin.h"

#include "tiptel/ZEZeduzeAdvancedConfigPanelController.h"

#include "KVFoundation/KVFormat.h"
#include "KVFoundation/KVLocalization.h"

ZEZeduzePlugin::ZEZeduzePlugin(const KVBundle& bundle, QObject* parent) : KVOrvanePlugin(bundle, parent)
{ }

QString ZEZeduzePlugin::localized(const KVOrvanePlugin* plugin, const char* key, const char* englishText)
{
    // Without a plugin, the application's tables are asked, under the same "ZEZeduze" table name.
    return plugin ? plugin->localizedString("ZEZeduze", key, englishText) : KVLocalized("ZEZeduze", key, englishText);
}

QString ZEZeduzePlugin::connectionClassName() const
{
    return QStringLiteral("ZEZeduzeConnection");
}

QString ZEZeduzePlugin::pluginName() const
{
    return QStringLiteral("Tiptel USB");
}

QString ZEZeduzePlugin::pluginConnectionErrorStringWithConnectionName(const QString& name) const
{
    // The English text is its own key; %@ takes the connection name.
    const char* text = "Could not connect to Tiptel phone. Please check the settings of the connection '%@'.";
    return kvFormat(localized(this, text, text), name);
}

QString ZEZeduzePlugin::pathToAdvancedConfigurationPanel() const
{
    return pluginBundle().pathForResource(
        QStringLiteral("TiptelAdvancedConfigurationPanel"), QStringLiteral("ui"));
}

KVAdvancedConfigurationPanelController* ZEZeduzePlugin::createAdvancedConfigurationPanelController(
    const QString& nibPath, QVariantMap* configuration)
{
    // The default Environment makes the panel read the standard user defaults, the system's
    // os-release and /dev/serial/by-id; the plugin is passed in for its texts.
    return new ZEZeduzeAdvancedConfigPanelController(
        nibPath, configuration, ZEZeduzeAdvancedConfigPanelController::Environment(), this);
}
