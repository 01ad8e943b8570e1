/*
 * Reports the operating system's name, version and build by reading an os-release file and mapping
 * its fields onto property-list keys such as ProductName and ProductVersion; the processor
 * architecture is fixed at compile time. The numeric version is parsed once per process and
 * cached. The user-visible strings reread the file on every call, so they follow an
 * ORVANE_OS_RELEASE_FILE override set later. Missing files or fields give empty values or
 * localized placeholders rather than errors.
 */
#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVMacOSRuntimeEnvironment.h"

#include <QFile>
#include <QStringList>

namespace {

// One value of an os-release line: unquoted, or in single or double quotes
// with backslash escapes (NAME="Debian GNU/Linux").
QString unquoted(QString value)
{
    value = value.trimmed();
    // Only a value of at least two characters that starts and ends with the same quote is
    // unquoted; a lone or mismatched quote is returned with the quotes included.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front()) {
        const QString inner = value.mid(1, value.size() - 2);
        QString out;
        // A backslash drops out and the next character is kept literally, so "a\"b" yields a"b; a
        // backslash at the very end is kept.
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == u'\\' && i + 1 < inner.size())
                ++i;
            out += inner[i];
        }
        return out;
    }
    return value;
}

struct VersionNumbers
{
    // The same map that systemVersionPlist returns; parts holds major, minor and patch.
    QVariantMap plist;
    quint32 parts[3] = { 0, 0, 0 };
};

const VersionNumbers& cachedVersion()
{
    // Built once on first use, so later changes to the file or its override are not seen here.
    // "22.04" gives {22, 4, 0}; a missing part stays 0, and a non-numeric part becomes 0 through
    // toUInt.
    static const VersionNumbers numbers = [] {
        VersionNumbers n;
        n.plist = KVMacOSRuntimeEnvironment::systemVersionDictionaryFromFile(
            KVMacOSRuntimeEnvironment::systemVersionFilePath());
        const QStringList parts = n.plist.value(QStringLiteral("ProductVersion")).toString().split(u'.');
        for (int i = 0; i < 3 && i < parts.size(); ++i)
            n.parts[i] = parts[i].toUInt();
        return n;
    }();
    return numbers;
}

QString fresh(const char* key, const char* localizationKey)
{
    const QString value = KVMacOSRuntimeEnvironment::systemVersionDictionaryFromFile(
        KVMacOSRuntimeEnvironment::systemVersionFilePath())
                              .value(QString::fromLatin1(key))
                              .toString();
    // An empty or absent field yields the localized placeholder text.
    return value.isEmpty() ? KVLocalized("KVFoundation", localizationKey, localizationKey) : value;
}

} // namespace

QVariantMap KVMacOSRuntimeEnvironment::systemVersionDictionaryFromFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty map, and every accessor then falls back to
    // zeros or placeholders.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> fields;
    // os-release files are small; a guard keeps a device file from being
    // read forever.
    const QByteArray data = file.read(64 * 1024);
    const QStringList lines = QString::fromUtf8(data).split(u'\n');
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without '=', with '=' in first position, or starting with '#' are skipped. A key
        // that appears twice keeps its last value.
        if (eq <= 0 || line.startsWith(u'#'))
            continue;
        fields.insert(line.left(eq).trimmed(), unquoted(line.mid(eq + 1)));
    }
    QVariantMap plist;
    auto put = [&plist](const char* key, const QString& value) {
        // Empty values are left out, so callers see an absent key rather than an empty entry.
        if (!value.isEmpty())
            plist.insert(QString::fromLatin1(key), value);
    };
    put("ProductName", fields.value(QStringLiteral("NAME")));
    put("ProductVersion", fields.value(QStringLiteral("VERSION_ID")));
    // Both version keys come from VERSION_ID.
    put("ProductUserVisibleVersion", fields.value(QStringLiteral("VERSION_ID")));
    const QString build = fields.value(QStringLiteral("BUILD_ID"));
    // Without BUILD_ID, VERSION_CODENAME is used as the build.
    put("ProductBuildVersion", build.isEmpty() ? fields.value(QStringLiteral("VERSION_CODENAME")) : build);
    put("ProductIdentifier", fields.value(QStringLiteral("ID")));
    return plist;
}

QString KVMacOSRuntimeEnvironment::systemVersionFilePath()
{
    const QString overridden = qEnvironmentVariable("ORVANE_OS_RELEASE_FILE");
    if (!overridden.isEmpty())
        return overridden;
    if (QFile::exists(QStringLiteral("/etc/os-release")))
        return QStringLiteral("/etc/os-release");
    // This fallback is returned without checking that it exists; a missing file then reads as an
    // empty map.
    return QStringLiteral("/usr/lib/os-release");
}

QVariantMap KVMacOSRuntimeEnvironment::systemVersionPlist()
{
    return cachedVersion().plist;
}

quint32 KVMacOSRuntimeEnvironment::osVersionMajor()
{
    return cachedVersion().parts[0];
}

quint32 KVMacOSRuntimeEnvironment::osVersionMinor()
{
    return cachedVersion().parts[1];
}

quint32 KVMacOSRuntimeEnvironment::osVersionPatch()
{
    return cachedVersion().parts[2];
}

bool KVMacOSRuntimeEnvironment::isARM()
{
#if defined(__aarch64__) || defined(__arm__)
    return true;
#else
    return false;
#endif
}

bool KVMacOSRuntimeEnvironment::isIntel()
{
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

bool KVMacOSRuntimeEnvironment::isPowerPC()
{
#if defined(__powerpc__) || defined(__powerpc64__)
    return true;
#else
    return false;
#endif
}

QString KVMacOSRuntimeEnvironment::localizedProcessorArchitecture()
{
    // PowerPC and any other architecture get an empty string.
    if (isIntel())
        return KVLocalized("KVFoundation", "Intel", "Intel");
    if (isARM())
        return KVLocalized("KVFoundation", "ARM", "ARM");
    return QString();
}

QString KVMacOSRuntimeEnvironment::userVisibleMacOSVersion()
{
    return fresh("ProductUserVisibleVersion", "unknown version");
}

QString KVMacOSRuntimeEnvironment::userVisibleMacOSName()
{
    return fresh("ProductName", "unknown OS");
}

QString KVMacOSRuntimeEnvironment::userVisibleMacOSBuild()
{
    return fresh("ProductBuildVersion", "unknown build");
}
