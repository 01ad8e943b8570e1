/*
 * Looks a text up in the "ZEZeduze" table of the given plug-in, or in the application's table when
 * plugin is null.
 */
#include "tiptel/TiptelLocalization.h"

#include "KVTelephony/KVOrvanePlugin.h"

#include "KVFoundation/KVLocalization.h"

QString tiptelLocalized(const KVOrvanePlugin* plugin, const char* key, const char* englishText)
{
    return plugin ? plugin->localizedString("ZEZeduze", key, englishText) : KVLocalized("ZEZeduze", key, englishText);
}
