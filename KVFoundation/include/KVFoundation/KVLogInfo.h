#pragma once

// The start-up report at the top of each log file: what ran where (program,
// operating system, hardware) and every switched-on trace key and feature
// setting, each with the orvane-defaults command that switches it off again.
// Written only while at least one trace key is on.

#include "KVFoundation/KVFoundationExport.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class KVFOUNDATION_EXPORT KVLogInfo
{
public:
    // The application's information dictionary ("CFBundleIdentifier",
    // "NSHumanReadableShortName", "CFBundleShortVersionString",
    // "CFBundleVersion", "localizations"). Until set, it is derived from the
    // running program: identifier org.orvane.Orvane, the application's name
    // and version, the language of the localised texts. std::nullopt stands
    // for a program without one.
    static void setInfoDictionary(const std::optional<QVariantMap>& info);
    static std::optional<QVariantMap> infoDictionary();

    // "appIdentifier", "shortApplicationName", "appLocalization",
    // "shortVersionString", "versionString"; missing facts are logged.
    static QVariantMap getAppInformation();
    // "osVersion", "osBuild", "osNameInternal", "osName" from os-release.
    static QVariantMap getSystemInformation();
    static QVariantMap getSystemInformationFromFile(const QString& osReleasePath);
    // "model", "nCores", "ramMB".
    static QVariantMap getHardwareInformation();

    static QString appInfoString();
    static QString appInfoString(const QVariantMap& appInformation);
    static QString osInfoString();
    static QString osInfoString(const QVariantMap& systemInformation);
    static std::optional<QString> osNameAndVersionString();
    static std::optional<QString> osNameAndVersionString(const QVariantMap& systemInformation);
    static QString osVersionString();
    static std::optional<QString> hardwareInfoString();
    static std::optional<QString> hardwareInfoString(const QVariantMap& hardwareInformation);

    static void logAppAndSystemInformation();
    static void logTracelogAndFeatureRelatedUserDefaults();
    static void standardStartupLog();
    // The lines that the three operations above write (the start-up report
    // whether or not a trace key is on).
    static QStringList appAndSystemInformationLines();
    static QStringList tracelogAndFeatureRelatedUserDefaultsLines();
    static QStringList startupReport();

    static QString separatorLine();
};
