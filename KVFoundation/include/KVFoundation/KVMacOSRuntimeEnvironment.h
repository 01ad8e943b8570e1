#pragma once

// Operating-system and processor facts. On Linux the system version comes
// from /etc/os-release: "ProductName" is NAME, "ProductVersion" and
// "ProductUserVisibleVersion" are VERSION_ID, "ProductBuildVersion" is
// BUILD_ID (else VERSION_CODENAME).

#include "KVFoundation/KVFoundationExport.h"

#include <QString>
#include <QVariantMap>

class KVFOUNDATION_EXPORT KVMacOSRuntimeEnvironment
{
public:
    // The system version dictionary of an os-release file; empty when it
    // cannot be read. Never throws, whatever the bytes.
    static QVariantMap systemVersionDictionaryFromFile(const QString& path);
    // $ORVANE_OS_RELEASE_FILE (for tests), else /etc/os-release, else
    // /usr/lib/os-release.
    static QString systemVersionFilePath();

    // Read once when first used.
    static QVariantMap systemVersionPlist();
    static quint32 osVersionMajor();
    static quint32 osVersionMinor();
    static quint32 osVersionPatch();

    static bool isARM();
    static bool isIntel();
    static bool isPowerPC();
    static QString localizedProcessorArchitecture();

    // Read afresh; localised "unknown version", "unknown OS", "unknown build"
    // when missing.
    static QString userVisibleMacOSVersion();
    static QString userVisibleMacOSName();
    static QString userVisibleMacOSBuild();
};
