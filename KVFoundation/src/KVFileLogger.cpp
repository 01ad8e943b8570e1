/*
 * Writes log messages to a rich-text log file chosen by a property-list configuration, and filters
 * them by the sending class. "GlobalLogFlag" applies to classes that have no entry in
 * "ClassConfigurations"; each entry gives its own flag and colour. "LogFilePath" may use a leading
 * "~" and "%U" for the login name; without a path the logger writes nothing. Appends are
 * serialised by a mutex.
 */
#include "KVFoundation/KVFileLogger.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/KVValues.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

QString loginName()
{
    // getpwuid_r: the shared logger may be made on any thread.
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // Uses a fixed 4096-byte buffer; on any lookup failure the name is empty, which the path
    // expansion shows as "<unknown user>".
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString();
}

} // namespace

KVFileLogger::KVFileLogger(const QVariantMap& configuration)
{
    m_globalLogFlag = KV::boolValue(configuration.value(QStringLiteral("GlobalLogFlag")));
    const QVariantMap classes = configuration.value(QStringLiteral("ClassConfigurations")).toMap();
    for (auto it = classes.constBegin(); it != classes.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        m_classes.insert(it.key(),
            ClassConfiguration { KV::boolValue(entry.value(QStringLiteral("LogFlag"))),
                KVRichTextLogFile::paletteIndexOfColorName(entry.value(QStringLiteral("ColorSelector")).toString()) });
    }
    const QString path = configuration.value(QStringLiteral("LogFilePath")).toString();
    if (!path.isEmpty())
        m_file.emplace(expandedLogFilePath(path, loginName(), KVStandardPaths::homeFolder()));
}

KVFileLogger& KVFileLogger::defaultFileLogger()
{
    // Made once on first use as a function-local static and never deleted; without a readable
    // configuration file it gets an empty map and so has no log file.
    static KVFileLogger* logger = [] {
        const QString path = configurationFilePath();
        const KVPropertyList::ReadResult read
            = path.isEmpty() ? KVPropertyList::ReadResult() : KVPropertyList::readFile(path);
        auto* made = new KVFileLogger(read.ok() ? read.value.toMap() : QVariantMap());
        made->logMessage(kvFormat("+[KVFileLogger defaultFileLogger], new instance started at %@",
                             KVLog::dateFormatterLong(QDateTime::currentDateTime())),
            QStringLiteral("KVFileLogger"));
        return made;
    }();
    return *logger;
}

QString KVFileLogger::configurationFilePath()
{
    const QString name = QString::fromLatin1(kConfigurationFileName);
    // The user's configuration folder is searched before the application's shared folder, and the
    // first regular file found wins.
    for (const QString& folder : { KVStandardPaths::userConfigFolder(), KVStandardPaths::applicationShareFolder() }) {
        const QString path = folder + u'/' + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString KVFileLogger::expandedLogFilePath(const QString& path, const QString& login, const QString& home)
{
    QString expanded = path;
    // Only a leading "~" and the first "%U" are replaced: "~/logs/%U.rtf" with login "kv" and home
    // "/home/kv" gives "/home/kv/logs/kv.rtf".
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded.replace(0, 1, home);
    const qsizetype user = expanded.indexOf(QLatin1String("%U"));
    if (user >= 0)
        expanded.replace(user, 2, login.isEmpty() ? QStringLiteral("<unknown user>") : login);
    return expanded;
}

QString KVFileLogger::logFilePath() const
{
    return m_file ? m_file->path() : QString();
}

bool KVFileLogger::shouldWriteLogForClassWithName(const QString& className) const
{
    const auto it = m_classes.constFind(className);
    return it == m_classes.constEnd() ? m_globalLogFlag : it->logFlag;
}

void KVFileLogger::logMessage(const QString& message, const QString& className)
{
    // These checks run before the lock is taken; the file and the class table are set only in the
    // constructor.
    if (!m_file || !shouldWriteLogForClassWithName(className))
        return;
    QMutexLocker locker(&m_lock);
    // An unknown class gets the palette index of a default-constructed entry. Once one failure has
    // been reported, later failures stay silent, even after appends have succeeded again.
    if (m_file->append(message, m_classes.value(className).paletteIndex) || m_reportedError)
        return;
    // One line per logger, not one per message.
    m_reportedError = true;
    KVLog::logWithFormat("KVFileLogger: cannot write %@: %@", m_file->path(), m_file->errorString());
}
