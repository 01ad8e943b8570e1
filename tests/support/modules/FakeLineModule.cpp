// A telephony plug-in module for the connection manager's tests: a line that
// never dials out by itself. Its configuration decides what it reports:
// "missing" (a list) the missing mandatory settings, "statusInformation" the
// extra status text.
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVValues.h"

class KVFakeLineConnection : public KVTelephonyConnection
{
    Q_OBJECT
public:
    KVFakeLineConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin)
        : KVTelephonyConnection(configuration, plugin)
    { }
    bool shouldAutoConnect() override { return false; }
    std::optional<QStringList> missingMandatoryConnectionSettings() override
    {
        return configurationValue(QStringLiteral("missing")).toStringList();
    }
    QString optionalConnectionStatusInformation() override
    {
        return configurationValue(QStringLiteral("statusInformation")).toString();
    }
    bool disconnect() override
    {
        setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateIdle"));
        return true;
    }
};

class KVFakeLinePlugin : public KVOrvanePlugin
{
    Q_OBJECT
public:
    using KVOrvanePlugin::KVOrvanePlugin;
    QString pluginName() const override
    {
        return KV::stringForKey(pluginBundle().infoDictionary(), QStringLiteral("CFBundleName"));
    }
    QString connectionClassName() const override { return QStringLiteral("KVFakeLineConnection"); }
};

KV_REGISTER_CONNECTION_CLASS(KVFakeLineConnection);
KV_DECLARE_ORVANE_PLUGIN(KVFakeLinePlugin)

#include "FakeLineModule.moc"
