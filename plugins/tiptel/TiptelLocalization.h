#pragma once

// The texts of the Tiptel plug-in, looked up in the plug-in bundle's own table
// (Resources/l10n/ZEZeduze.<language>.json); the English text is the fallback.

#include <QString>

class KVOrvanePlugin;

QString tiptelLocalized(const KVOrvanePlugin* plugin, const char* key, const char* englishText);
