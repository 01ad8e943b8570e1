#pragma once

// The principal class of the Telbrix plug-in bundle: names the STLI
// connection class and the plug-in's texts.

#include "KVTelephony/KVOrvanePlugin.h"

class KVTelbrixPlugin : public KVOrvanePlugin
{
    Q_OBJECT
public:
    explicit KVTelbrixPlugin(const KVBundle& bundle, QObject* parent = nullptr);

    static constexpr const char* kIdentifier = "org.orvane.plugin.telbrix";

    // A text of the plug-in, from the bundle's own table
    // (Resources/l10n/TelbrixPlugin.<language>.json) when the plug-in is
    // known, else from the application's; the English text is the fallback.
    static QString localized(const KVOrvanePlugin* plugin, const char* key, const char* englishText);

    QString pluginIdentifier() const override;
    QString pluginName() const override;
    QString connectionClassName() const override;
    QString pluginConnectionErrorStringWithConnectionName(const QString& name) const override;
    QString pathToAdvancedConfigurationPanel() const override;
    bool needsAuthorization() const override;
};
