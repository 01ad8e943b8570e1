/*
 * Tests the startup report that KVLogInfo writes to standard error, and the helpers that build its
 * lines. The fixture installs a fixed info dictionary and points ORVANE_OS_RELEASE_FILE at a
 * temporary os-release file, so the application and OS lines are predictable. Each report test
 * sets the persistent defaults and rebuilds the trace snapshot through setDefaults, then captures
 * standard error around the call. TearDown clears the variable and the persistent domain and
 * rebuilds the snapshot, so no trace key stays active for later tests. The remaining tests feed
 * small maps and files straight to the string builders and the os-release parser, and check the
 * placeholder texts used when facts are missing.
 */
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogInfo.h"
#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The report separates its sections with 68 hyphens, and several expectations compare whole lines
// against this value.
const QString kSeparator(68, u'-');

// Creates or truncates the file and returns its path. The results of open and write are not
// checked, so a failed write only shows up later as a wrong expectation.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& contents)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    return path;
}

class KVLogInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first report line is built from these entries: name, short version, "v" plus build,
        // and the localizations in parentheses, giving "Orvane 1.2 v345 (en, de)".
        KVLogInfo::setInfoDictionary(
            QVariantMap { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.orvane.Orvane") },
                { QStringLiteral("NSHumanReadableShortName"), QStringLiteral("Orvane") },
                { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2") },
                { QStringLiteral("CFBundleVersion"), QStringLiteral("345") },
                { QStringLiteral("localizations"),
                    QStringList { QStringLiteral("en"), QStringLiteral("de") } } });
        // This is set before each test body, so the OS part uses the PRETTY_NAME of this temporary
        // file and not the machine's own file. m_dir keeps the file alive for the whole test.
        qputenv("ORVANE_OS_RELEASE_FILE",
            writeFile(m_dir, "os-release",
                "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                "VERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\nID=debian\n")
                .toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("ORVANE_OS_RELEASE_FILE");
        // Emptying the domain alone is not enough. The snapshot built from it must also be
        // rebuilt, or this test's keys would still count as active.
        UserDefaults::standard().setPersistentDomain({});
        KVLog::initializeTraceDefaultsDict();
    }
    // The order matters: the snapshot reads the defaults as they are when it is built, so the
    // domain must be replaced first.
    static void setDefaults(const QVariantMap& values)
    {
        UserDefaults::standard().setPersistentDomain(values);
        KVLog::initializeTraceDefaultsDict();
    }
    QTemporaryDir m_dir;
};

} // namespace

// An Enable key set to YES and a Trace key set to NO do not start the report, so the output stays
// empty.
TEST_F(KVLogInfoTest, nothingIsWrittenWithoutAnActiveTraceKey)
{
    setDefaults({ { QStringLiteral("EnableFeature"), QStringLiteral("YES") },
        { QStringLiteral("TraceLDAP"), QStringLiteral("NO") } });
    StderrCapture capture;
    KVLogInfo::standardStartupLog();
    capture.restore();
    EXPECT_EQ(capture.text(), QString());
}

TEST_F(KVLogInfoTest, reportListsActiveSettingsWithAlignedHints)
{
    // Each prefix is mixed with values that must be left out. TraceOff and DebugOff are NO, and
    // enableLowerCase shows that the prefix match is case-sensitive. TraceBonjour shows that the
    // number 1 counts as active.
    setDefaults({ { QStringLiteral("TraceLDAP"), QStringLiteral("YES") },
        { QStringLiteral("TraceBonjour"), 1 }, { QStringLiteral("TraceOff"), QStringLiteral("NO") },
        { QStringLiteral("EnableSounds"), true }, { QStringLiteral("enableLowerCase"), true },
        { QStringLiteral("DisableUpdates"), QStringLiteral("1") },
        { QStringLiteral("DebugSlowSearch"), QStringLiteral("YES") },
        { QStringLiteral("DebugOff"), QStringLiteral("NO") } });
    StderrCapture capture;
    KVLogInfo::standardStartupLog();
    capture.restore();
    const QStringList lines = capture.messages();
    // The 17 lines are the separator, the application line, the hardware line, and the 14 report
    // lines listed in expected.
    ASSERT_EQ(lines.size(), 17) << capture.text().toStdString();
    EXPECT_EQ(lines[0], kSeparator);
    EXPECT_EQ(
        lines[1], QStringLiteral("Orvane 1.2 v345 (en, de), running on Debian GNU/Linux 12 (bookworm)"));
    // The hardware line depends on the machine, so only its bracket form and the core wording are
    // checked.
    EXPECT_TRUE(lines[2].startsWith(u'[') && lines[2].contains(QStringLiteral("processor core")))
        << lines[2].toStdString();
    const QStringList report = lines.mid(3);
    // The longest name, DebugSlowSearch, sets the column: 15 characters + 1.
    auto hinted = [](const char* name, const char* state, const char* hint) {
        const QString n = QString::fromLatin1(name);
        // Padding depends only on the name. For example, "TraceLDAP" has 9 characters, giving 16 −
        // 9 = 7 blanks plus one, while "DebugSlowSearch" with 15 characters gets 1 + 1.
        return n + QString::fromLatin1(state) + QString(16 - n.size(), u' ') + u' '
            + QString::fromLatin1(hint) + QStringLiteral(" org.orvane.Orvane ") + n;
    };
    // Debug keys come out sorted by name, so TraceBonjour comes before TraceLDAP although it was
    // given later. Trace hints end with " NO" because they write a value, while the other sections
    // use remove. The modifying section shows the value itself.
    const QStringList expected = {
        kSeparator,
        QStringLiteral("Debug logging:"),
        hinted("TraceBonjour", " is active.", "Deactivate using: orvane-defaults write")
            + QStringLiteral(" NO"),
        hinted("TraceLDAP", " is active.", "Deactivate using: orvane-defaults write") + QStringLiteral(" NO"),
        kSeparator,
        QStringLiteral("Feature enabling:"),
        hinted("EnableSounds", " is active.", "Disable the feature using: orvane-defaults remove"),
        kSeparator,
        QStringLiteral("Feature disabling:"),
        hinted("DisableUpdates", " is active.", "Reenable the feature using: orvane-defaults remove"),
        kSeparator,
        QStringLiteral("Feature modifying:"),
        hinted(
            "DebugSlowSearch", " is set to YES.", "Disable this debug setting using: orvane-defaults remove"),
        kSeparator,
    };
    // TraceLDAP is padded with three more blanks than TraceBonjour.
    EXPECT_EQ(
        report[3].indexOf(QStringLiteral("Deactivate")), report[2].indexOf(QStringLiteral("Deactivate")));
    EXPECT_EQ(report, expected);
}

TEST_F(KVLogInfoTest, missingApplicationFactsAreReportedAndHintsLeftOut)
{
    // With no info dictionary, the report starts with a complaint from getAppInformation, which
    // names itself as caller. The TraceLDAP line then has no hint, because the identifier it needs
    // is missing.
    KVLogInfo::setInfoDictionary(std::nullopt);
    setDefaults({ { QStringLiteral("TraceLDAP"), QStringLiteral("YES") } });
    StderrCapture capture;
    KVLogInfo::logTracelogAndFeatureRelatedUserDefaults();
    // An empty map counts as a dictionary without entries. The complaint names the missing
    // appIdentifier and three other missing entries, and the returned map has no appIdentifier.
    KVLogInfo::setInfoDictionary(QVariantMap {});
    const QVariantMap app = KVLogInfo::getAppInformation();
    capture.restore();
    const QStringList lines = capture.messages();
    const QString caller = QStringLiteral("+[KVLogInfo getAppInformation] ");
    EXPECT_EQ(lines.mid(0, 4),
        QStringList({ caller + QStringLiteral("This application does not have an info dictionary"),
            QStringLiteral("Debug logging:"), QStringLiteral("TraceLDAP is active."), kSeparator }));
    EXPECT_TRUE(lines.contains(caller + QStringLiteral("This application does not have an appIdentifier!")));
    EXPECT_EQ(lines.filter(QStringLiteral("does not contain a")).size(), 3) << capture.text().toStdString();
    EXPECT_FALSE(app.contains(QStringLiteral("appIdentifier")));
}

TEST(KVLogInfo, infoTexts)
{
    // This helper turns brace lists into a QVariantMap, so each call below can list only the keys
    // it needs.
    auto map = [](std::initializer_list<std::pair<QString, QVariant>> pairs) { return QVariantMap(pairs); };
    const QString name = QStringLiteral("shortApplicationName");
    const QString shortV = QStringLiteral("shortVersionString");
    const QString version = QStringLiteral("versionString");
    // The name and short version are joined by a blank, and the build version follows as " v7".
    // Only the name gets a placeholder when missing; other missing parts are left out.
    EXPECT_EQ(
        KVLogInfo::appInfoString(map({ { name, QStringLiteral("App") }, { shortV, QStringLiteral("1.0") } })),
        QStringLiteral("App 1.0"));
    EXPECT_EQ(KVLogInfo::appInfoString(map({ { version, QStringLiteral("7") } })),
        QStringLiteral("(unknown app name) v7"));
    EXPECT_EQ(KVLogInfo::appInfoString({}), QStringLiteral("(unknown app name)"));

    const QString os = QStringLiteral("osName");
    const QString osV = QStringLiteral("osVersion");
    const QString build = QStringLiteral("osBuild");
    // The build goes in parentheses and a missing version is left out. An empty map gets a
    // placeholder for both the OS and its version.
    EXPECT_EQ(
        KVLogInfo::osInfoString(map({ { os, QStringLiteral("Debian") }, { build, QStringLiteral("b") } })),
        QStringLiteral("Debian (b)"));
    EXPECT_EQ(KVLogInfo::osInfoString({}), QStringLiteral("(unknown OS) (unknown OS version)"));
    // Each missing half gets its own placeholder. nullopt comes back only when both the name and
    // the version are missing.
    EXPECT_EQ(KVLogInfo::osNameAndVersionString(map({ { osV, QStringLiteral("12") } })),
        QStringLiteral("(unknown OS name) 12"));
    EXPECT_EQ(KVLogInfo::osNameAndVersionString(map({ { os, QStringLiteral("Debian") } })),
        QStringLiteral("Debian (unknown version)"));
    EXPECT_EQ(KVLogInfo::osNameAndVersionString({}), std::nullopt);

    const QString cores = QStringLiteral("nCores");
    // The parts are joined by "; " inside brackets, and "core" becomes "cores" for more than one.
    // An empty map gives nullopt.
    EXPECT_EQ(KVLogInfo::hardwareInfoString(map({ { cores, QStringLiteral("1") } })),
        QStringLiteral("[1 processor core]"));
    EXPECT_EQ(KVLogInfo::hardwareInfoString(map({ { QStringLiteral("model"), QStringLiteral("PC") },
                  { cores, QStringLiteral("2") }, { QStringLiteral("ramMB"), QStringLiteral("512") } })),
        QStringLiteral("[PC; 2 processor cores; 512 MB RAM]"));
    EXPECT_EQ(KVLogInfo::hardwareInfoString({}), std::nullopt);
    // These facts come from the machine running the test, so only lower bounds are checked.
    const QVariantMap real = KVLogInfo::getHardwareInformation();
    EXPECT_GE(real.value(cores).toInt(), 1);
    EXPECT_GT(real.value(QStringLiteral("ramMB")).toLongLong(), 0);
}

TEST(KVLogInfo, systemFactsSurviveBadOsReleaseFiles)
{
    QTemporaryDir dir;
    // A file that cannot be read still yields osName "Linux" and nothing else.
    const QVariantMap unreadable
        = KVLogInfo::getSystemInformationFromFile(dir.filePath(QStringLiteral("none")));
    EXPECT_EQ(unreadable, (QVariantMap { { QStringLiteral("osName"), QStringLiteral("Linux") } }));
    // The input mixes bytes that are not valid UTF-8, a line with an empty key, single quotes, a
    // backslash, a line without "=", and a NUL byte. sizeof − 1 drops only the terminating zero.
    static const char bytes[] = "NAME=\"Bad\xff\xfe OS\"\n=\nVERSION_ID='1.2'\nBUILD_ID=x\\y\nnoise\n\0\n";
    const QVariantMap garbled = KVLogInfo::getSystemInformationFromFile(
        writeFile(dir, "garbled", QByteArray(bytes, sizeof bytes - 1)));
    // Single quotes are removed and the backslash stays as written. Of the name, only the text
    // before the bad bytes is checked.
    EXPECT_EQ(garbled.value(QStringLiteral("osVersion")).toString(), QStringLiteral("1.2"));
    EXPECT_EQ(garbled.value(QStringLiteral("osBuild")).toString(), QStringLiteral("x\\y"));
    EXPECT_TRUE(garbled.value(QStringLiteral("osName")).toString().startsWith(QStringLiteral("Bad")));
    // The real file of this machine.
    EXPECT_FALSE(KVLogInfo::getSystemInformationFromFile(QStringLiteral("/etc/os-release"))
                     .value(QStringLiteral("osVersion"))
                     .toString()
                     .isEmpty());
}
