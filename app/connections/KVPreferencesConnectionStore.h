/*
 * Adapts the application's PreferencesManager to the KVConnectionDescriptionStore interface, so
 * that code written against the store works on the settings' connection descriptions.
 */
#pragma once

// The connection descriptions of the application's settings store.

#include "connections/KVConnectionDescriptionStore.h"

class PreferencesManager;

class KVPreferencesConnectionStore : public KVConnectionDescriptionStore
{
public:
    explicit KVPreferencesConnectionStore(PreferencesManager* preferences) : m_preferences(preferences) { }

    QVariantList connectionDescriptions() const override;
    void addConnectionDescription(const QVariantMap& description) override;
    void removeConnectionDescriptionWithID(const QString& connectionID) override;
    void setConnectionConfigurations(const QVariantList& configurations) override;

private:
    // Not owned: the implicit destructor never deletes it, so the preferences manager must outlive
    // the store.
    PreferencesManager* m_preferences;
};
