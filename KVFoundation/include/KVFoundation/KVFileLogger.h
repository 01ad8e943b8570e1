#pragma once

// A debugging aid: writes the messages of selected classes, each class in a
// colour of its own, into a rich-text (RTF) file that grows across runs.
// Which classes write, their colours and the file come from the property list
// "KVFileLogConfiguration.plist" (the user's configuration folder first, then
// the application's resources):
//
//   GlobalLogFlag        "YES": classes without an entry of their own write
//   ClassConfigurations  class name -> { LogFlag: "YES", ColorSelector: "redColor" }
//   LogFilePath          "~/orvane-%U.rtf" ("~" is the home folder, the first
//                        "%U" the login name)
//
// Without a configuration nothing is written. In code:
//   KV_FILE_LOG("state %d, peer %@", state, peer);

#include "KVFoundation/KVFormat.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVRichTextLogFile.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <optional>

class KVFOUNDATION_EXPORT KVFileLogger
{
public:
    static constexpr const char* kConfigurationFileName = "KVFileLogConfiguration.plist";

    // The shared logger, made on first use from the configuration file; it
    // writes "new instance started at <now>" through itself.
    static KVFileLogger& defaultFileLogger();
    // Where the configuration is read from: the first of
    // <user config folder>/KVFileLogConfiguration.plist and
    // <application resources>/KVFileLogConfiguration.plist that exists.
    static QString configurationFilePath();

    explicit KVFileLogger(const QVariantMap& configuration);

    // "~" and "~/..." become the home folder, the first "%U" the login name
    // (or "<unknown user>").
    static QString expandedLogFilePath(const QString& path, const QString& loginName, const QString& home);
    // The file written, empty when the configuration names none.
    QString logFilePath() const;

    bool shouldWriteLogForClassWithName(const QString& className) const;
    // Appends the message in the class's colour when the class writes.
    void logMessage(const QString& message, const QString& className);

    // "-[(Class *)0x.. method], message" (or "+[Class method], ...") to the
    // shared logger, formatted only when the caller's class writes.
    template<typename... Args>
    static void logSelf(const KVLogCaller& caller, const char* format, Args&&... args)
    {
        KVFileLogger& logger = defaultFileLogger();
        const QString className = caller.className();
        if (!logger.shouldWriteLogForClassWithName(className))
            return;
        logger.logMessage(
            caller.description() + QStringLiteral(", ") + kvFormat(format, std::forward<Args>(args)...),
            className);
    }

private:
    struct ClassConfiguration
    {
        bool logFlag = false;
        int paletteIndex = 0;
    };

    bool m_globalLogFlag = false;
    QHash<QString, ClassConfiguration> m_classes;
    std::optional<KVRichTextLogFile> m_file;
    QMutex m_lock;
    bool m_reportedError = false;
};

#define KV_FILE_LOG(...) ::KVFileLogger::logSelf(KV_SELF, __VA_ARGS__)
