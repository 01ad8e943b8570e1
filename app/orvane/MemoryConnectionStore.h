#pragma once

// Connection descriptions kept in memory only: the demo's simulator line,
// which must not reach the user's settings.

#include "connections/KVConnectionDescriptionStore.h"

#include <QVariantList>

class MemoryConnectionStore : public KVConnectionDescriptionStore
{
public:
    explicit MemoryConnectionStore(const QVariantList& descriptions) : m_descriptions(descriptions) { }

    QVariantList connectionDescriptions() const override { return m_descriptions; }
    void addConnectionDescription(const QVariantMap& description) override { m_descriptions << description; }
    void removeConnectionDescriptionWithID(const QString& connectionID) override;
    void setConnectionConfigurations(const QVariantList& configurations) override;

private:
    QVariantList m_descriptions;
};
