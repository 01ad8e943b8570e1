#pragma once

// The principal class of the bundle: names the connection class. Name,
// identifier, the settings of a new line and the capabilities come from
// Info.plist.

#include "KVTelephony/KVOrvanePlugin.h"

class ExamplePlugin : public KVOrvanePlugin
{
    Q_OBJECT
public:
    using KVOrvanePlugin::KVOrvanePlugin;

    QString pluginName() const override { return QStringLiteral("Example"); }
    QString connectionClassName() const override { return QStringLiteral("ExampleConnection"); }
};
