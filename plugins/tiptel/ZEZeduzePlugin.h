#pragma once

// The principal class of the Tiptel plug-in bundle: a Tiptel desk telephone
// attached through a USB serial port.

#include "KVTelephony/KVOrvanePlugin.h"

class ZEZeduzePlugin : public KVOrvanePlugin
{
    Q_OBJECT
public:
    explicit ZEZeduzePlugin(const KVBundle& bundle, QObject* parent = nullptr);

    // A text of the plug-in, from the bundle's own table
    // (Resources/l10n/ZEZeduze.<language>.json) when the plug-in is known,
    // else from the application's; the English text is the fallback.
    static QString localized(const KVOrvanePlugin* plugin, const char* key, const char* englishText);

    QString connectionClassName() const override;
    QString pluginName() const override;
    QString pluginConnectionErrorStringWithConnectionName(const QString& name) const override;
    // The bundle's "TiptelAdvancedConfigurationPanel.ui"; empty when absent.
    QString pathToAdvancedConfigurationPanel() const override;
    // The panel's controller with the device list and the upgrade warning.
    KVAdvancedConfigurationPanelController* createAdvancedConfigurationPanelController(
        const QString& nibPath, QVariantMap* configuration) override;
};
