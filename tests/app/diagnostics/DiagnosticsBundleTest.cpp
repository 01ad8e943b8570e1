// The support archive, unpacked with the system's tar as support would:
// what it holds, the settings without passwords, and which log files.

#include "diagnostics/DiagnosticsBundle.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

// Unpacks the archive into a folder; answers the files' paths relative to
// the archive's one top folder, with their contents.
QMap<QString, QByteArray> unpack(const QString& archive, const QString& into)
{
    // The archive is unpacked with the system's tar, so the test sees what a person running tar
    // would see; -xzf reads a gzip-compressed tar and -C puts its content under the given folder.
    QProcess tar;
    tar.start(QStringLiteral("tar"), { QStringLiteral("-xzf"), archive, QStringLiteral("-C"), into });
    // A tar that runs longer than 30 seconds or exits non-zero yields an empty map, which the
    // callers' key comparisons or ASSERT_FALSE(files.isEmpty()) then report as a failure.
    if (!tar.waitForFinished(30000) || tar.exitCode() != 0)
        return {};
    // The archive must hold exactly one top folder; zero or several also give an empty map, so
    // keys never carry that folder's name.
    const QStringList top = QDir(into).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (top.size() != 1)
        return {};
    // root ends in a slash so that path.mid(root.size()) leaves "logs/x.log" rather than
    // "/logs/x.log"; for example, root ".../out/bundle/" and path ".../out/bundle/README.txt" give
    // "README.txt".
    const QString root = into + u'/' + top[0] + u'/';
    QMap<QString, QByteArray> files;
    // Subdirectories lets the walk reach the files under logs/; only files are listed, so folders
    // never become keys.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // The result of open is not checked, so a file that cannot be read is stored with empty
        // content.
        file.open(QIODevice::ReadOnly);
        // QMap keeps its keys sorted, which is why the first test compares files.keys() with an
        // alphabetically ordered list.
        files.insert(path.mid(root.size()), file.readAll());
    }
    return files;
}

// Writes the content, then sets both access and modification time to secondsAgo seconds before
// now, so the files get a fixed age order however fast they were written.
void writeFile(const QString& path, const QByteArray& content, qint64 secondsAgo)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    // For example, secondsAgo 300 makes a file five minutes old; the three run logs at 300, 200
    // and 100 seconds therefore rank as oldest, previous and newest by modification time.
    const time_t when = time(nullptr) - secondsAgo;
    struct utimbuf times { when, when };
    ::utime(QFile::encodeName(path).constData(), &times);
}

class DiagnosticsBundleTest : public ::testing::Test
{
protected:
    // Three run logs share the prefix "orvane."; the newest file of all uses "orvane-" instead, so
    // the prefix set below must keep it out even though it is the youngest file in the folder.
    void SetUp() override
    {
        m_logs = m_folder.filePath(QStringLiteral("logs"));
        QDir().mkpath(m_logs);
        writeFile(m_logs + QStringLiteral("/orvane.20250101-0900.11.log"), "oldest run\n", 300);
        writeFile(m_logs + QStringLiteral("/orvane.20250101-1000.22.log"), "previous run\n", 200);
        writeFile(m_logs + QStringLiteral("/orvane.20250101-1100.33.log"), "current run\n", 100);
        writeFile(m_logs + QStringLiteral("/orvane-pbx-sim.log"), "not ours\n", 10);
        m_sources.logFolder = m_logs;
        m_sources.logFilePrefix = QStringLiteral("orvane.");
        m_sources.defaults = &m_defaults;
        m_sources.programVersion = QStringLiteral("9.8.7");
    }

    // m_folder is declared before m_defaults, so it already exists when m_defaults' initializer
    // asks it for a file path; swapping the two would build that path from an unconstructed
    // QTemporaryDir.
    QTemporaryDir m_folder;
    QString m_logs;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("org.orvane.Orvane.plist")) };
    // Sources gathers what the bundle reads: the log folder and prefix, the defaults to export,
    // the program version and, optionally, the log file currently being written.
    DiagnosticsBundle::Sources m_sources;
};

} // namespace

// No current log file is given here, so only the two newest prefixed logs are expected; the oldest
// run and the file without the prefix stay out.
TEST_F(DiagnosticsBundleTest, theArchiveHoldsTheReportVersionsSettingsAndTheLastTwoLogs)
{
    const QString archive = m_folder.filePath(QStringLiteral("support.tar.gz"));
    QString error;
    ASSERT_TRUE(DiagnosticsBundle(m_sources).writeTo(archive, &error)) << error.toStdString();
    // Neither group nor others may have the read bit on the archive, since it holds settings and
    // logs.
    EXPECT_EQ(QFileInfo(archive).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    QTemporaryDir out;
    const QMap<QString, QByteArray> files = unpack(archive, out.path());
    EXPECT_EQ(files.keys(),
        (QStringList { QStringLiteral("README.txt"), QStringLiteral("logs/orvane.20250101-1000.22.log"),
            QStringLiteral("logs/orvane.20250101-1100.33.log"), QStringLiteral("settings.plist"),
            QStringLiteral("startup-report.txt"), QStringLiteral("versions.txt") }));
    EXPECT_EQ(files.value(QStringLiteral("logs/orvane.20250101-1100.33.log")), "current run\n");
    const QString versions = QString::fromUtf8(files.value(QStringLiteral("versions.txt")));
    // versions.txt has to begin with the program name and the version taken from m_sources,
    // followed by a Qt line.
    EXPECT_TRUE(versions.startsWith(QStringLiteral("Orvane 9.8.7\nQt ")));
    EXPECT_TRUE(versions.contains(QStringLiteral("libQt6Core.so"))) << versions.toStdString();
    EXPECT_TRUE(files.value(QStringLiteral("startup-report.txt")).contains("running on"));
    EXPECT_TRUE(files.value(QStringLiteral("README.txt")).contains("Nothing has\nbeen sent"));
}

// With an empty name, currentLogFile stays unset, so the newest prefixed log (100 seconds old) is
// current and the one at 200 seconds is previous; naming the oldest file makes it current, and the
// newest of the rest becomes previous.
TEST_F(DiagnosticsBundleTest, theCurrentLogIsTheOneBeingWrittenElseTheNewest)
{
    const struct
    {
        const char* current;
        const char* expectedCurrent;
        const char* expectedPrevious;
    } cases[] = {
        { "", "orvane.20250101-1100.33.log", "orvane.20250101-1000.22.log" },
        { "orvane.20250101-0900.11.log", "orvane.20250101-0900.11.log", "orvane.20250101-1100.33.log" },
    };
    for (const auto& c : cases) {
        // *c.current tests only the first character, so an empty name gives an empty QString
        // rather than the log folder path with a trailing slash.
        m_sources.currentLogFile = *c.current ? m_logs + u'/' + QString::fromLatin1(c.current) : QString();
        const DiagnosticsBundle bundle(m_sources);
        EXPECT_EQ(QFileInfo(bundle.currentLogFile()).fileName(), QString::fromLatin1(c.expectedCurrent));
        EXPECT_EQ(QFileInfo(bundle.previousLogFile()).fileName(), QString::fromLatin1(c.expectedPrevious));
    }
    // A log folder that does not exist, with no current file set, must give empty paths for both
    // rather than a failure.
    m_sources.logFolder = m_folder.filePath(QStringLiteral("no-logs-yet"));
    m_sources.currentLogFile.clear();
    EXPECT_TRUE(DiagnosticsBundle(m_sources).currentLogFile().isEmpty());
    EXPECT_TRUE(DiagnosticsBundle(m_sources).previousLogFile().isEmpty());
}

// Every value whose key ends in "password" (any case, any depth) is masked;
// everything else is kept as it is.
TEST_F(DiagnosticsBundleTest, noPasswordOfTheSettingsReachesTheArchive)
{
    // Every secret is searched for in the raw bytes of every unpacked file, not only
    // settings.plist, so a secret turning up in a log or a report also fails the test.
    const QStringList secrets = { QStringLiteral("pbx-secret-4711"), QStringLiteral("Snom!Secret"),
        QStringLiteral("proxy secret"), QStringLiteral("ldap-Secret-0815") };
    m_defaults.setObject(QVariantList { QVariantMap { { QStringLiteral("pluginIdentifier"),
                                                          QStringLiteral("org.orvane.plugin.telbrix") },
                             { QStringLiteral("configuration"),
                                 QVariantMap { { QStringLiteral("name"), QStringLiteral("Office") },
                                     { QStringLiteral("password"), secrets[0] },
                                     { QStringLiteral("snomPassword"), secrets[1] } } } } },
        QStringLiteral("ConnectionDescription"));
    // "ProxyPASSWORD" inside a list element checks that the key match ignores case and reaches
    // into arrays.
    m_defaults.setObject(QVariantList { QVariantMap { { QStringLiteral("ProxyPASSWORD"), secrets[2] } } },
        QStringLiteral("Proxies"));
    m_defaults.setObject(secrets[3], QStringLiteral("LDAPPassword"));
    m_defaults.setObject(QStringLiteral("ldap.example.org"), QStringLiteral("LDAPServer"));
    // "PasswordHint" contains "Password" but does not end with it, so its value has to survive
    // unmasked.
    m_defaults.setObject(QStringLiteral("a password hint"), QStringLiteral("PasswordHint"));

    const QString archive = m_folder.filePath(QStringLiteral("support.tar.gz"));
    ASSERT_TRUE(DiagnosticsBundle(m_sources).writeTo(archive));
    QTemporaryDir out;
    const QMap<QString, QByteArray> files = unpack(archive, out.path());
    ASSERT_FALSE(files.isEmpty());
    for (auto it = files.begin(); it != files.end(); ++it)
        for (const QString& secret : secrets)
            EXPECT_FALSE(it.value().contains(secret.toUtf8())) << secret.toStdString() << " in " << it.key().toStdString();

    // The settings are parsed back as a property list so the masked and kept values can be checked
    // key by key, beyond the byte search above.
    const QVariantMap settings = KVPropertyList::fromData(files.value(QStringLiteral("settings.plist"))).value.toMap();
    const QVariantMap configuration = settings.value(QStringLiteral("ConnectionDescription"))
                                          .toList()
                                          .value(0)
                                          .toMap()
                                          .value(QStringLiteral("configuration"))
                                          .toMap();
    EXPECT_EQ(configuration.value(QStringLiteral("password")), QStringLiteral("********"));
    EXPECT_EQ(configuration.value(QStringLiteral("snomPassword")), QStringLiteral("********"));
    EXPECT_EQ(configuration.value(QStringLiteral("name")), QStringLiteral("Office"));
    EXPECT_EQ(settings.value(QStringLiteral("LDAPPassword")), QStringLiteral("********"));
    EXPECT_EQ(settings.value(QStringLiteral("LDAPServer")), QStringLiteral("ldap.example.org"));
    EXPECT_EQ(settings.value(QStringLiteral("PasswordHint")), QStringLiteral("a password hint"));
}

TEST_F(DiagnosticsBundleTest, aTargetThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    // The target's parent folder does not exist, so the write has to fail and fill in error.
    const QString target = m_folder.filePath(QStringLiteral("missing-folder/support.tar.gz"));
    QString error;
    EXPECT_FALSE(DiagnosticsBundle(m_sources).writeTo(target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));
    // The pattern also matches names with text after ".tar.gz", so neither the archive nor a
    // partly written file with such a name may remain in the test folder.
    EXPECT_TRUE(QDir(m_folder.path()).entryList({ QStringLiteral("*.tar.gz*") }).isEmpty());
}
