#pragma once

// The principal class of the Tiptel plug-in bundle: a Tiptel desk telephone
// attached through a USB serial port.

#include "KVTelephony/KVOrvanePlugin.h"

class ZEZeduzePlugin : public KVOrvanePlugin
{
    Q_OBJECT
public:
    explicit ZEZeduzePlugin(const KVBundle& bundle, QObject* parent = nullptr);

    QString connectionClassName() const override;
    QString pluginName() const override;
    QString pluginConnectionErrorStringWithConnectionName(const QString& name) const override;
    // The bundle's "TiptelAdvancedConfigurationPanel.ui"; empty when absent.
    QString pathToAdvancedConfigurationPanel() const override;
};
