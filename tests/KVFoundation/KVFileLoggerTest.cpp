// The class-filtered file logger: which classes write, the file name, and
// the RTF document it grows, read back with unrtf as a reader would.

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVFileLogger.h"
#include "KVFoundation/KVPropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A missing or unreadable file reads as empty, which fails the comparisons that use it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What unrtf makes of the file as HTML (colours and characters kept).
QString unrtfHtml(const QString& path)
{
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), { QStringLiteral("--html"), path });
    // Returns an empty text when unrtf cannot start, runs longer than 60 seconds or exits
    // non-zero; the callers assert on that.
    if (!unrtf.waitForFinished(60000) || unrtf.exitCode() != 0)
        return QString();
    return QString::fromUtf8(unrtf.readAllStandardOutput());
}

// Builds the three keys the logger reads. GlobalLogFlag is "YES" or "NO", ClassConfigurations maps
// class names to classEntry maps, and LogFilePath is the file.
QVariantMap configuration(const QString& file, bool global, const QVariantMap& classes = {})
{
    return { { QStringLiteral("GlobalLogFlag"), global ? QStringLiteral("YES") : QStringLiteral("NO") },
        { QStringLiteral("ClassConfigurations"), classes }, { QStringLiteral("LogFilePath"), file } };
}

QVariantMap classEntry(const char* flag, const char* color)
{
    return { { QStringLiteral("LogFlag"), QString::fromLatin1(flag) },
        { QStringLiteral("ColorSelector"), QString::fromLatin1(color) } };
}

} // namespace

// Q_OBJECT gives Modem a meta-object, which carries the class name used in the caller text. The
// moc output included at the end of the file supplies it.
class Modem : public QObject
{
    Q_OBJECT
};

TEST(KVFileLogger, expandsTheHomeFolderAndTheFirstLoginName)
{
    struct Case
    {
        const char* path;
        const char* login;
        const char* expected;
    };
    // Only a leading "~" that stands alone or is followed by "/" becomes the home folder; "~other"
    // and a "~" inside the path stay as they are. Only the first %U is replaced by the login, and
    // an empty login becomes "<unknown user>".
    const Case cases[] = {
        { "~/logs/%U.rtf", "anna", "/home/anna/logs/anna.rtf" },
        { "~", "anna", "/home/anna" },
        { "/var/log/a~b/%U-%U.rtf", "anna", "/var/log/a~b/anna-%U.rtf" },
        { "~other/x.rtf", "anna", "~other/x.rtf" },
        { "/tmp/%U.rtf", "", "/tmp/<unknown user>.rtf" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVFileLogger::expandedLogFilePath(QString::fromLatin1(c.path), QString::fromLatin1(c.login),
                      QStringLiteral("/home/anna")),
            QString::fromLatin1(c.expected))
            << c.path;
}

TEST(KVFileLogger, writesOnlyForTheClassesItIsToldTo)
{
    const QVariantMap classes = { { QStringLiteral("Modem"), classEntry("YES", "redColor") },
        { QStringLiteral("Quiet"), classEntry("NO", "blueColor") } };
    struct Case
    {
        bool global;
        const char* className;
        bool writes;
    };
    // Without the global flag, only classes set to YES write. With it, unlisted classes write too,
    // but an explicit NO still keeps a class silent.
    const Case cases[] = {
        { false, "Modem", true }, { false, "Quiet", false }, { false, "Other", false },
        { true, "Modem", true }, { true, "Quiet", false }, { true, "Other", true },
    };
    for (const Case& c : cases) {
        const KVFileLogger logger(configuration(QStringLiteral("/tmp/unused.rtf"), c.global, classes));
        EXPECT_EQ(logger.shouldWriteLogForClassWithName(QString::fromLatin1(c.className)), c.writes)
            << c.className << " global " << c.global;
    }
    // Without a configuration every flag reads as off and nothing is written.
    QTemporaryDir dir;
    // An empty map gives no file path, so logMessage has nowhere to write.
    KVFileLogger empty { QVariantMap() };
    EXPECT_FALSE(empty.shouldWriteLogForClassWithName(QStringLiteral("Modem")));
    empty.logMessage(QStringLiteral("x"), QStringLiteral("Modem"));
    EXPECT_TRUE(empty.logFilePath().isEmpty());
}

TEST(KVFileLogger, colourNamesOfThePaletteAndBlackForTheRest)
{
    const struct
    {
        const char* name;
        const char* palette;
    } cases[] = { { "redColor", "red" }, { "red", "red" }, { "BLUE", "blue" }, { "darkGrayColor", "darkGray" },
        { "", "black" }, { "chartreuseColor", "black" } };
    // Names match regardless of case, with or without the "Color" suffix. Empty and unknown names
    // map to black.
    for (const auto& c : cases) {
        const int index = KVRichTextLogFile::paletteIndexOfColorName(QString::fromLatin1(c.name));
        EXPECT_STREQ(KVRichTextLogFile::palette().at(index).name, c.palette) << c.name;
    }
}

// 1,000 messages of two classes: the file is one RTF document that a reader
// shows with every message in order and in its class's colour.
TEST(KVFileLogger, aThousandLinesMakeOneReadableRtfDocument)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.rtf"));
    const QVariantMap classes = { { QStringLiteral("Modem"), classEntry("YES", "redColor") },
        { QStringLiteral("Caller"), classEntry("YES", "blueColor") } };
    KVFileLogger logger(configuration(path, false, classes));
    Modem modem;
    for (int i = 0; i < 1000; ++i)
        logger.logMessage(QStringLiteral("line %1 from the modem").arg(i), QStringLiteral("Modem"));
    logger.logMessage(QStringLiteral("braces {x} \\ Jürgen 5 € end\nsecond line"), QStringLiteral("Caller"));

    const QByteArray bytes = readAll(path);
    ASSERT_TRUE(bytes.startsWith(KVRichTextLogFile::header()));
    ASSERT_TRUE(bytes.endsWith("}"));
    // Walks the brace depth. A backslash skips the byte after it, so escaped braces do not count.
    // The depth must stay above zero up to the last byte, which proves the file is one top-level
    // group and not a row of documents.
    int depth = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\') {
            ++i; // an escaped brace or backslash
            continue;
        }
        depth += bytes[i] == '{' ? 1 : bytes[i] == '}' ? -1 : 0;
        ASSERT_TRUE(depth > 0 || i == bytes.size() - 1) << "document closed early at " << i;
    }
    EXPECT_EQ(depth, 0);

    const QString html = unrtfHtml(path);
    ASSERT_FALSE(html.isEmpty()) << "unrtf could not read the file";
    // Each search starts where the previous line was found, so the lines must appear in order.
    qsizetype at = 0;
    for (int i = 0; i < 1000; ++i) {
        const qsizetype found = html.indexOf(QStringLiteral("line %1 from the modem").arg(i), at);
        ASSERT_GE(found, 0) << "line " << i;
        at = found;
    }
    EXPECT_TRUE(html.contains(QStringLiteral("<font color=\"#ff0000\">line 999 from the modem")));
    // Braces, the backslash and non-ASCII characters come back as typed. The newline inside one
    // message becomes a line break within the same coloured run.
    EXPECT_TRUE(html.contains(
        QStringLiteral("<font color=\"#0000ff\">braces {x} \\ J&uuml;rgen 5 &euro; end<br>\nsecond line")))
        << html.right(400).toStdString();
}

// The writer appends: what is already in the file is never read back into
// memory and written again, so a change behind the logger's back survives,
// the file stays the same file, and a later run adds to it.
TEST(KVFileLogger, appendsWithoutRewritingTheEarlierContent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.rtf"));
    const QVariantMap config = configuration(path, true);
    {
        KVFileLogger logger(config);
        for (int i = 0; i < 50; ++i)
            logger.logMessage(QStringLiteral("first run %1").arg(i), QStringLiteral("Modem"));
    }
    QByteArray bytes = readAll(path);
    // The same eleven bytes are overwritten both in the file and in the local copy. A logger that
    // rewrote the file from its own memory would lose this change.
    const qsizetype marker = bytes.indexOf("first run 7");
    ASSERT_GT(marker, 0);
    bytes.replace(marker, 11, "FIRST-RUN-7");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(marker));
        file.write("FIRST-RUN-7");
    }
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    KVFileLogger secondRun(config);
    secondRun.logMessage(QStringLiteral("second run"), QStringLiteral("Modem"));
    const QByteArray after = readAll(path);
    struct stat now;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
    // The same inode means the file was written in place, not replaced by a new file.
    EXPECT_EQ(now.st_ino, before.st_ino);
    // The comparison uses the copy minus its last byte, the document's closing brace. As the next
    // check shows, the brace is written again after the new message.
    EXPECT_TRUE(after.startsWith(bytes.left(bytes.size() - 1))) << "earlier content changed";
    EXPECT_TRUE(after.endsWith("{\\cf1 second run}\\par\n}"));
    // Neither the group nor others may read the log.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(KVFileLogger, aFileThatIsNotItsDocumentIsKeptAsideAndANewOneStarted)
{
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        QByteArray content;
    } cases[] = {
        { "foreign", "{\\rtf1\\ansi written by an editor}" },
        { "cut short", KVRichTextLogFile::header() + "{\\cf1 half a li" },
        { "plain text", "notes\n" },
    };
    // None of these contents is a complete document of this logger. The old bytes move unchanged
    // to "<name>.broken", and the file restarts with the header and the new message.
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".rtf"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        KVRichTextLogFile log(path);
        ASSERT_TRUE(log.append(QStringLiteral("fresh"), 0)) << c.name;
        EXPECT_EQ(readAll(path), KVRichTextLogFile::header() + "{\\cf1 fresh}\\par\n}") << c.name;
        EXPECT_EQ(readAll(path + QStringLiteral(".broken")), c.content) << c.name;
    }
}

TEST(KVFileLogger, anUnwritableFileIsReportedOnce)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    // Puts an ordinary file where the log's folder would have to be, so the log file can never be
    // created.
    QFile(blocker).open(QIODevice::WriteOnly);
    KVFileLogger logger(configuration(blocker + QStringLiteral("/trace.rtf"), true));
    StderrCapture capture;
    logger.logMessage(QStringLiteral("one"), QStringLiteral("Modem"));
    logger.logMessage(QStringLiteral("two"), QStringLiteral("Modem"));
    capture.restore();
    const QStringList lines = capture.messages();
    // Two failed writes produce only one stderr line.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("KVFileLogger: cannot write "))) << lines[0].toStdString();
}

// The shared logger reads its configuration from the user's configuration
// folder and writes the caller in front of each message.
TEST(KVFileLogger, theSharedLoggerWritesTheCallerAndItsFirstLine)
{
    // The shared logger reads KVFileLogConfiguration.plist from the configuration folder below the
    // test home. "~/shared-%U.rtf" expands to that home, with the login in place of %U.
    const QString configFolder = OrvaneTest::testHome() + QStringLiteral("/.config/orvane");
    QDir().mkpath(configFolder);
    const QString path = OrvaneTest::testHome() + QStringLiteral("/shared-%U.rtf");
    // The KVFileLogger class itself is enabled so that the shared logger's own start line is
    // written.
    const QVariantMap classes = { { QStringLiteral("KVFileLogger"), classEntry("YES", "grayColor") },
        { QStringLiteral("Modem"), classEntry("YES", "redColor") } };
    ASSERT_TRUE(KVPropertyList::writeFile(configuration(QStringLiteral("~/shared-%U.rtf"), false, classes),
        configFolder + QStringLiteral("/KVFileLogConfiguration.plist")));
    Modem modem;
    KVFileLogger::logSelf(KVLogCaller::self(&modem, "dial"), "number %@", QStringLiteral("0301234"));
    // Quiet is not listed and the global flag is off, so this message is dropped.
    KVFileLogger::logSelf(KVLogCaller::classObject(QStringLiteral("Quiet"), "ring"), "never written");

    const QString file = KVFileLogger::defaultFileLogger().logFilePath();
    EXPECT_EQ(QFileInfo(file).dir().path(), OrvaneTest::testHome());
    EXPECT_FALSE(file.contains(QLatin1String("%U")));
    const QString html = unrtfHtml(file);
    EXPECT_TRUE(html.contains(QStringLiteral("+[KVFileLogger defaultFileLogger], new instance started at ")));
    // A caller object is written as its class name and hexadecimal address, and %@ is replaced by
    // the argument.
    EXPECT_TRUE(html.contains(QStringLiteral("-[(Modem *)0x%1 dial], number 0301234")
                                  .arg(quintptr(&modem), 0, 16)))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("never written")));
}

#include "KVFileLoggerTest.moc"
