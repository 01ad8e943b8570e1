#include "tiptel/ZEZeduzePlugin.h"

#include "tiptel/TiptelLocalization.h"
#include "tiptel/ZEZeduzeConnection.h"

#include "KVFoundation/KVFormat.h"

KV_REGISTER_CONNECTION_CLASS(ZEZeduzeConnection);

ZEZeduzePlugin::ZEZeduzePlugin(const KVBundle& bundle, QObject* parent) : KVOrvanePlugin(bundle, parent)
{ }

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
    const char* text = "Could not connect to Tiptel phone. Please check the settings of the connection '%@'.";
    return kvFormat(tiptelLocalized(this, text, text), name);
}

QString ZEZeduzePlugin::pathToAdvancedConfigurationPanel() const
{
    return pluginBundle().pathForResource(
        QStringLiteral("TiptelAdvancedConfigurationPanel"), QStringLiteral("ui"));
}
