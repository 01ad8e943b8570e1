#pragma once

// Where the connection manager keeps the stored connection descriptions
// ({"pluginIdentifier": ..., "configuration": {...}}). The application's
// settings store is the real one (KVPreferencesConnectionStore); the manager
// only needs these four operations.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class KVConnectionDescriptionStore
{
public:
    virtual ~KVConnectionDescriptionStore() = default;
    virtual QVariantList connectionDescriptions() const = 0;
    virtual void addConnectionDescription(const QVariantMap& description) = 0;
    virtual void removeConnectionDescriptionWithID(const QString& connectionID) = 0;
    // Every connection's configuration, in list order.
    virtual void setConnectionConfigurations(const QVariantList& configurations) = 0;
};
