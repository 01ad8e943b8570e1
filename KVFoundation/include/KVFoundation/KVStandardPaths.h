#pragma once

// Where Orvane's files live on a Linux desktop (XDG base directories).

#include "KVFoundation/KVFoundationExport.h"

#include <QString>

class KVFOUNDATION_EXPORT KVStandardPaths
{
public:
    static QString homeFolder();
    // $XDG_DATA_HOME/orvane (~/.local/share/orvane): user's application support
    static QString userDataFolder();
    // $XDG_CONFIG_HOME/orvane (~/.config/orvane): user's preferences
    static QString userConfigFolder();
    // $XDG_STATE_HOME/orvane/logs (~/.local/state/orvane/logs)
    static QString userLogFolder();
    // $XDG_CACHE_HOME/orvane
    static QString userCacheFolder();
    // /usr/local/share/orvane ($ORVANE_COMPUTER_SHARE_DIR overrides, for tests)
    static QString computerShareFolder();
    // /etc/orvane ($ORVANE_SYSTEM_CONFIG_DIR overrides, for tests)
    static QString systemConfigFolder();
    // $ORVANE_SITE_DIR, empty when unset
    static QString siteFolder();
    // The program's resources: $ORVANE_SHARE_DIR, else <prefix>/share/orvane
    // next to the installed program, else the build tree's share/.
    static QString applicationShareFolder();
    // The program's built-in telephony plug-ins: $ORVANE_PLUGIN_DIR, else
    // <prefix>/lib/<multiarch>/orvane/plugins, else the build tree's plugins/.
    static QString builtInPluginFolder();
    // The folder of the running program.
    static QString applicationFolder();
};
