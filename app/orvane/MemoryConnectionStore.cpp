/*
 * Keeps connection descriptions in an in-memory list, each matched by the connection ID nested in
 * its configuration map.
 */
#include "orvane/MemoryConnectionStore.h"

#include <QVariantMap>

namespace {

// Empty when either level of the map is missing.
QString idOf(const QVariant& description)
{
    return description.toMap()
        .value(QStringLiteral("configuration"))
        .toMap()
        .value(QStringLiteral("connectionID"))
        .toString();
}

} // namespace

void MemoryConnectionStore::removeConnectionDescriptionWithID(const QString& connectionID)
{
    // Removes every description with that ID, not just the first.
    m_descriptions.removeIf([&](const QVariant& description) { return idOf(description) == connectionID; });
}

void MemoryConnectionStore::setConnectionConfigurations(const QVariantList& configurations)
{
    // The list follows the live connections: same order, same count.
    QVariantList updated;
    // Each configuration takes the first description with its ID. Descriptions without a
    // configuration are dropped, and configurations without a description are skipped. Example:
    // stored A, B with configurations B, C leaves just B.
    for (const QVariant& configuration : configurations) {
        const QString id = configuration.toMap().value(QStringLiteral("connectionID")).toString();
        for (const QVariant& description : std::as_const(m_descriptions)) {
            if (idOf(description) != id)
                continue;
            QVariantMap map = description.toMap();
            map.insert(QStringLiteral("configuration"), configuration);
            updated << map;
            break;
        }
    }
    m_descriptions = updated;
}
