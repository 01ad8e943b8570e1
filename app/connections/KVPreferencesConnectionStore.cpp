/*
 * Implements the connection-description store by handing each call, with its arguments unchanged,
 * to the same-named method of the PreferencesManager given at construction, so connection
 * descriptions are read and written in the application's settings.
 */
#include "connections/KVPreferencesConnectionStore.h"

#include "core/PreferencesManager.h"

QVariantList KVPreferencesConnectionStore::connectionDescriptions() const
{
    return m_preferences->connectionDescriptions();
}

void KVPreferencesConnectionStore::addConnectionDescription(const QVariantMap& description)
{
    m_preferences->addConnectionDescription(description);
}

void KVPreferencesConnectionStore::removeConnectionDescriptionWithID(const QString& connectionID)
{
    m_preferences->removeConnectionDescriptionWithID(connectionID);
}

void KVPreferencesConnectionStore::setConnectionConfigurations(const QVariantList& configurations)
{
    m_preferences->setConnectionConfigurations(configurations);
}
