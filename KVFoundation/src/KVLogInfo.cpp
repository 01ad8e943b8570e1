/*
 * Collects facts about the application, the OS and the hardware into string-keyed maps, and turns
 * those maps into one-line descriptions for the log. The application facts come from an info
 * dictionary kept in process-wide, mutex-guarded state. Until setInfoDictionary is called, that
 * dictionary is built from the Qt application version or the build-time version. Each info string
 * function has two forms: one formats a given map, and one without arguments fetches fresh data
 * first. startupReport combines a separator, the app, OS and hardware lines, a second separator,
 * and the trace and feature settings, and standardStartupLog writes that report only when a trace
 * default is active.
 */
#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogInfo.h"
#include "KVFoundation/KVMacOSRuntimeEnvironment.h"
#include "KVFoundation/KVProcessInfo.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <unistd.h>

namespace {

struct InfoState
{
    QMutex lock;
    // Tells "never set", which derives a dictionary, apart from "set to none", which makes
    // getAppInformation report that no dictionary exists.
    bool set = false;
    std::optional<QVariantMap> info;
};

InfoState& infoState()
{
    // Allocated once and never deleted, so the state remains usable while static objects are being
    // destroyed.
    static auto* state = new InfoState;
    return *state;
}

QVariantMap derivedInfoDictionary()
{
    // The Qt version is used only when an application object exists and the version is not empty.
    // Both version keys receive the same value.
    QString version = QCoreApplication::instance() ? QCoreApplication::applicationVersion() : QString();
    if (version.isEmpty())
        version = QStringLiteral(ORVANE_VERSION);
    return { { QStringLiteral("CFBundleIdentifier"),
                 QString::fromLatin1(UserDefaults::kApplicationIdentifier) },
        { QStringLiteral("NSHumanReadableShortName"), KVProcessInfo::shortApplicationName() },
        { QStringLiteral("CFBundleShortVersionString"), version },
        { QStringLiteral("CFBundleVersion"), version },
        { QStringLiteral("localizations"), QStringList { KVLocalization::language() } } };
}

// Empty values are left out, so a key that is absent means "unknown" to the string formatters
// below.
void insertIfKnown(QVariantMap& map, const char* key, const QString& value)
{
    if (!value.isEmpty())
        map.insert(QString::fromLatin1(key), value);
}

QString readSmallFile(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Reads at most maxBytes bytes, with whitespace trimmed. An empty result means the file could
    // not be opened.
    return QString::fromUtf8(file.read(maxBytes)).trimmed();
}

// MemTotal of /proc/meminfo in MB.
QString memoryMegabytes()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Reads at most 64 KiB and scans the lines for the MemTotal line.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("MemTotal:"))
            continue;
        const QList<QByteArray> words = line.simplified().split(' ');
        bool ok = false;
        const qint64 kilobytes = words.size() >= 2 ? words[1].toLongLong(&ok) : 0;
        // The value is in kB. For example, 16384000 kB * 1024 >> 20 gives 16000 MB.
        if (ok)
            return kvFormat("%lld", (kilobytes * 1024) >> 20);
    }
    return QString();
}

QString text(const QVariantMap& map, const char* key)
{
    return map.value(QString::fromLatin1(key)).toString();
}

QStringList sortedCaseInsensitive(QStringList names)
{
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QStringList trueSettingsWithPrefix(const QVariantMap& all, QLatin1StringView prefix)
{
    QStringList names;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        if (it.key().startsWith(prefix) && KV::boolValue(it.value()))
            names << it.key();
    return sortedCaseInsensitive(names);
}

void logLine(const QString& line)
{
    KVLog::logAlwaysText(true, line);
}

} // namespace

void KVLogInfo::setInfoDictionary(const std::optional<QVariantMap>& info)
{
    InfoState& s = infoState();
    QMutexLocker locker(&s.lock);
    s.set = true;
    s.info = info;
}

std::optional<QVariantMap> KVLogInfo::infoDictionary()
{
    InfoState& s = infoState();
    QMutexLocker locker(&s.lock);
    if (!s.set)
        return derivedInfoDictionary();
    return s.info;
}

QVariantMap KVLogInfo::getAppInformation()
{
    const KVLogCaller caller = KV_CLASS(KVLogInfo);
    const std::optional<QVariantMap> info = infoDictionary();
    // No dictionary at all: this is logged once and an empty map is returned.
    if (!info) {
        KVLog::logSelf(
            caller, true, KVLogCondition::always(), "This application does not have an info dictionary");
        return {};
    }
    QVariantMap result;
    const QString identifier = text(*info, "CFBundleIdentifier");
    // Each missing field is logged but does not stop the others from being filled in.
    if (identifier.isEmpty())
        KVLog::logSelf(
            caller, true, KVLogCondition::always(), "This application does not have an appIdentifier!");
    insertIfKnown(result, "appIdentifier", identifier);
    const QString shortName = text(*info, "NSHumanReadableShortName");
    if (shortName.isEmpty())
        KVLog::logSelf(caller, true, KVLogCondition::always(),
            "The info dictionary of %@ does not contain a NSHumanReadableShortName!", identifier);
    // A missing short name falls back to the process's short application name, so this field can
    // still be present.
    const QString name = shortName.isEmpty() ? KVProcessInfo::shortApplicationName() : shortName;
    insertIfKnown(result, "shortApplicationName", name);
    const QString localizations
        = info->value(QStringLiteral("localizations")).toStringList().join(QStringLiteral(", "));
    if (localizations.isEmpty())
        KVLog::logSelf(
            caller, true, KVLogCondition::always(), "%@ does not have any preferred localizations!", name);
    insertIfKnown(result, "appLocalization", localizations);
    const QString shortVersion = text(*info, "CFBundleShortVersionString");
    if (shortVersion.isEmpty())
        KVLog::logSelf(caller, true, KVLogCondition::always(),
            "The info dictionary of %@ does not contain a CFBundleShortVersionString!", name);
    insertIfKnown(result, "shortVersionString", shortVersion);
    const QString version = text(*info, "CFBundleVersion");
    if (version.isEmpty())
        KVLog::logSelf(caller, true, KVLogCondition::always(),
            "The info dictionary of %@ does not contain a CFBundleVersion!", name);
    insertIfKnown(result, "versionString", version);
    return result;
}

QVariantMap KVLogInfo::getSystemInformation()
{
    return getSystemInformationFromFile(KVMacOSRuntimeEnvironment::systemVersionFilePath());
}

QVariantMap KVLogInfo::getSystemInformationFromFile(const QString& osReleasePath)
{
    const QVariantMap plist = KVMacOSRuntimeEnvironment::systemVersionDictionaryFromFile(osReleasePath);
    QVariantMap result;
    insertIfKnown(result, "osVersion", text(plist, "ProductVersion"));
    insertIfKnown(result, "osBuild", text(plist, "ProductBuildVersion"));
    insertIfKnown(result, "osNameInternal", text(plist, "ProductIdentifier"));
    const QString name = text(plist, "ProductName");
    // osName is always present and defaults to "Linux". The other fields are omitted when they are
    // empty.
    result.insert(QStringLiteral("osName"), name.isEmpty() ? QStringLiteral("Linux") : name);
    return result;
}

QVariantMap KVLogInfo::getHardwareInformation()
{
    QVariantMap result;
    insertIfKnown(result, "model", readSmallFile(QStringLiteral("/sys/class/dmi/id/product_name"), 100));
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    // The core count is left out when sysconf reports nothing or an error.
    if (cores > 0)
        result.insert(QStringLiteral("nCores"), kvFormat("%d", int(cores)));
    insertIfKnown(result, "ramMB", memoryMegabytes());
    return result;
}

QString KVLogInfo::appInfoString()
{
    return appInfoString(getAppInformation());
}

QString KVLogInfo::appInfoString(const QVariantMap& app)
{
    QString name = text(app, "shortApplicationName");
    if (name.isEmpty())
        name = QStringLiteral("(unknown app name)");
    const QString shortVersion = text(app, "shortVersionString");
    const QString version = text(app, "versionString");
    // For example, name "Foo", short version "1.2" and version "345" give "Foo 1.2 v345". With
    // only "1.2" the result is "Foo 1.2".
    if (!shortVersion.isEmpty() && !version.isEmpty())
        return kvFormat("%@ %@ v%@", name, shortVersion, version);
    if (!shortVersion.isEmpty())
        return kvFormat("%@ %@", name, shortVersion);
    if (!version.isEmpty())
        return kvFormat("%@ v%@", name, version);
    return name;
}

QString KVLogInfo::osInfoString()
{
    return osInfoString(getSystemInformation());
}

QString KVLogInfo::osInfoString(const QVariantMap& system)
{
    QString name = text(system, "osName");
    if (name.isEmpty())
        name = QStringLiteral("(unknown OS)");
    const QString version = text(system, "osVersion");
    const QString build = text(system, "osBuild");
    // For example, "Linux 6.1 (abc)". With neither version nor build, the text "(unknown OS
    // version)" is appended.
    if (!version.isEmpty() && !build.isEmpty())
        return kvFormat("%@ %@ (%@)", name, version, build);
    if (!version.isEmpty())
        return kvFormat("%@ %@", name, version);
    if (!build.isEmpty())
        return kvFormat("%@ (%@)", name, build);
    return kvFormat("%@ (unknown OS version)", name);
}

std::optional<QString> KVLogInfo::osNameAndVersionString()
{
    return osNameAndVersionString(getSystemInformation());
}

std::optional<QString> KVLogInfo::osNameAndVersionString(const QVariantMap& system)
{
    const QString name = text(system, "osName");
    const QString version = text(system, "osVersion");
    if (!name.isEmpty() && !version.isEmpty())
        return kvFormat("%@ %@", name, version);
    if (!name.isEmpty())
        return kvFormat("%@ (unknown version)", name);
    if (!version.isEmpty())
        return kvFormat("(unknown OS name) %@", version);
    // None only when both the name and the version are missing.
    return std::nullopt;
}

QString KVLogInfo::osVersionString()
{
    return text(getSystemInformation(), "osVersion");
}

std::optional<QString> KVLogInfo::hardwareInfoString()
{
    return hardwareInfoString(getHardwareInformation());
}

std::optional<QString> KVLogInfo::hardwareInfoString(const QVariantMap& hardware)
{
    QStringList parts;
    const QString model = text(hardware, "model");
    if (!model.isEmpty())
        parts << model;
    const QString cores = text(hardware, "nCores");
    if (!cores.isEmpty())
        parts << kvFormat("%@ processor core%@", cores, cores == QStringLiteral("1") ? "" : "s");
    const QString ram = text(hardware, "ramMB");
    if (!ram.isEmpty())
        parts << kvFormat("%@ MB RAM", ram);
    // None when no hardware fact is known.
    if (parts.isEmpty())
        return std::nullopt;
    return u'[' + parts.join(QStringLiteral("; ")) + u']';
}

QStringList KVLogInfo::appAndSystemInformationLines()
{
    const QVariantMap app = getAppInformation();
    const QString localization = text(app, "appLocalization");
    // The localization is put in parentheses after the app info only when it is known.
    QStringList lines { kvFormat("%@%@, running on %@", appInfoString(app),
        localization.isEmpty() ? QString() : kvFormat(" (%@)", localization), osInfoString()) };
    if (const std::optional<QString> hardware = hardwareInfoString())
        lines << *hardware;
    return lines;
}

void KVLogInfo::logAppAndSystemInformation()
{
    for (const QString& line : appAndSystemInformationLines())
        logLine(line);
}

QStringList KVLogInfo::tracelogAndFeatureRelatedUserDefaultsLines()
{
    const QVariantMap all = UserDefaults::standard().dictionaryRepresentation();
    const QStringList traces = sortedCaseInsensitive(KVLog::activatedTraceDefaultsKeys());
    const QStringList enabling = trueSettingsWithPrefix(all, QLatin1StringView("Enable"));
    const QStringList disabling = trueSettingsWithPrefix(all, QLatin1StringView("Disable"));
    const QStringList debugging = trueSettingsWithPrefix(all, QLatin1StringView("Debug"));
    qsizetype width = 0;
    // The column width is the longest name across all four lists, measured in Latin-1 bytes, plus
    // one.
    for (const QStringList* list : { &traces, &enabling, &disabling, &debugging })
        for (const QString& name : *list)
            width = qMax(width, name.toLatin1().size());
    width += 1;
    const QString identifier = text(getAppInformation(), "appIdentifier");
    // For example, with a longest name of 10 the width is 11, so a 4-character name gets 7 blanks
    // plus the space added below, and every hint starts in the same column.
    auto blanks = [width](const QString& name) { return QString(width - name.toLatin1().size(), u' '); };
    QStringList lines;
    // One block: heading, one line per name, separator; nothing when empty.
    auto block = [&](const QStringList& names, const char* heading, const char* hint, bool withValue) {
        if (names.isEmpty())
            return;
        lines << QString::fromLatin1(heading);
        for (const QString& name : names) {
            QString line = withValue ? kvFormat("%@ is set to %@.", name, KV::describe(all.value(name)))
                                     : kvFormat("%@ is active.", name);
            // Without an app identifier the hint commands cannot be written, so the lines stay
            // bare.
            if (!identifier.isEmpty())
                line += blanks(name) + u' ' + kvFormat(hint, identifier, name);
            lines << line;
        }
        lines << separatorLine();
    };
    block(traces, "Debug logging:", "Deactivate using: orvane-defaults write %@ %@ NO", false);
    block(enabling, "Feature enabling:", "Disable the feature using: orvane-defaults remove %@ %@", false);
    block(disabling, "Feature disabling:", "Reenable the feature using: orvane-defaults remove %@ %@", false);
    // Only the "Debug" settings show their value. The other blocks just report that a setting is
    // active.
    block(debugging, "Feature modifying:", "Disable this debug setting using: orvane-defaults remove %@ %@",
        true);
    return lines;
}

void KVLogInfo::logTracelogAndFeatureRelatedUserDefaults()
{
    for (const QString& line : tracelogAndFeatureRelatedUserDefaultsLines())
        logLine(line);
}

QStringList KVLogInfo::startupReport()
{
    return QStringList { separatorLine() } + appAndSystemInformationLines() + QStringList { separatorLine() }
        + tracelogAndFeatureRelatedUserDefaultsLines();
}

void KVLogInfo::standardStartupLog()
{
    // Without an activated trace default, nothing is logged.
    if (!KVLog::aTraceDefaultValueHasBeenActivated())
        return;
    for (const QString& line : startupReport())
        logLine(line);
}

QString KVLogInfo::separatorLine()
{
    // A line of 68 dashes, placed between the report blocks.
    return QString(68, u'-');
}
