#pragma once

// The texts of the Telbrix plug-in, looked up in the plug-in bundle's own
// table (Resources/l10n/TelbrixPlugin.<language>.json); the English text is
// the fallback.

#include <QString>

class KVOrvanePlugin;

QString kvTelbrixLocalized(const KVOrvanePlugin* plugin, const char* key, const char* englishText);
