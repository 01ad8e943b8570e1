/*
 * Looks a text up in the "TelbrixPlugin" table of the given plug-in, or in the application's table
 * when plugin is null.
 */
#include "stli/KVTelbrixLocalization.h"

#include "KVTelephony/KVOrvanePlugin.h"

#include "KVFoundation/KVLocalization.h"

QString kvTelbrixLocalized(const KVOrvanePlugin* plugin, const char* key, const char* englishText)
{
    return plugin ? plugin->localizedString("TelbrixPlugin", key, englishText) : KVLocalized("TelbrixPlugin", key, englishText);
}
