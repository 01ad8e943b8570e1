// Runs the real orvane-defaults program against the test's private settings
// file and checks what a running process sees.
#include "support/SmallTmpfs.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// exitCode stays -1 and out and err stay empty when the program does not finish within 30 s or
// does not exit normally.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

// settingsFile: the settings file the program uses instead of the test's own.
Result run(const QStringList& arguments, const QString& settingsFile = {})
{
    QProcess process;
    // Without a settingsFile the child inherits this process's environment, and so uses the same
    // settings file as UserDefaults::standard() in the test.
    if (!settingsFile.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_DEFAULTS_FILE"), settingsFile);
        process.setProcessEnvironment(environment);
    }
    process.start(OrvaneTest::programPath(QStringLiteral("orvane-defaults")), arguments);
    Result result;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

class OrvaneDefaultsTest : public ::testing::Test
{
protected:
    // The persistent domain is emptied before and after each test, so values written by one test
    // never reach the next.
    void SetUp() override { UserDefaults::standard().setPersistentDomain({}); }
    void TearDown() override { UserDefaults::standard().setPersistentDomain({}); }
};

} // namespace

TEST_F(OrvaneDefaultsTest, writtenBooleanIsReadBackAndSeenByARunningProcess)
{
    // The test process stands for a program already running while orvane-defaults writes.
    UserDefaults& running = UserDefaults::standard();
    EXPECT_FALSE(running.boolForKey(QStringLiteral("TraceLDAP")));
    const Result write = run({ QStringLiteral("write"), QStringLiteral("TraceLDAP"), QStringLiteral("-bool"),
        QStringLiteral("YES") });
    EXPECT_EQ(write.exitCode, 0) << write.err.toStdString();
    const Result read = run({ QStringLiteral("read"), QStringLiteral("TraceLDAP") });
    EXPECT_EQ(read.exitCode, 0);
    // read prints a boolean as 1.
    EXPECT_EQ(read.out, QStringLiteral("1\n"));
    // Without synchronize the running process keeps its cached value, which is still false.
    running.synchronize();
    EXPECT_TRUE(running.boolForKey(QStringLiteral("TraceLDAP")));
    // -bool YES is stored as a boolean, not as the string "YES".
    EXPECT_EQ(running.objectForKey(QStringLiteral("TraceLDAP")).typeId(), QMetaType::Bool);
}

TEST_F(OrvaneDefaultsTest, typedValuesAndTheStartupReportsHints)
{
    struct Row
    {
        QStringList arguments;
        QVariant stored;
    };
    // Each row pairs write arguments with the value expected on disk: -int stores qint64, -float a
    // double, -array a list, and "-5" without a type flag stays the string "-5" rather than being
    // read as an option.
    const QList<Row> rows = {
        { { QStringLiteral("Name"), QStringLiteral("Berlin Office") }, QStringLiteral("Berlin Office") },
        { { QStringLiteral("Count"), QStringLiteral("-int"), QStringLiteral("-12") }, qint64(-12) },
        { { QStringLiteral("Ratio"), QStringLiteral("-float"), QStringLiteral("0.25") }, 0.25 },
        { { QStringLiteral("Off"), QStringLiteral("-bool"), QStringLiteral("false") }, false },
        { { QStringLiteral("Paths"), QStringLiteral("-array"), QStringLiteral("a"), QStringLiteral("b c") },
            QVariantList { QStringLiteral("a"), QStringLiteral("b c") } },
        { { QStringLiteral("Minus"), QStringLiteral("-5") }, QStringLiteral("-5") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        const Result result = run(QStringList { QStringLiteral("write") } + row.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    // The file is read directly, not through orvane-defaults, so the stored types are checked and
    // not only the printed text.
    const QVariantMap onDisk = KVPropertyList::readFile(UserDefaults::standardDomainFilePath()).value.toMap();
    for (const Row& row : rows)
        EXPECT_EQ(onDisk.value(row.arguments.first()), row.stored) << row.arguments.first().toStdString();

    // The commands the start-up report prints work as printed.
    const QString domain = QStringLiteral("org.orvane.Orvane");
    // The domain may come first, as in the commands the start-up report prints; "NO" without -bool
    // is stored as a string and read back as "NO".
    EXPECT_EQ(run({ QStringLiteral("write"), domain, QStringLiteral("TraceBonjour"), QStringLiteral("NO") })
                  .exitCode,
        0);
    EXPECT_EQ(
        run({ QStringLiteral("read"), domain, QStringLiteral("TraceBonjour") }).out, QStringLiteral("NO\n"));
    // remove and delete are both accepted and both drop the key.
    EXPECT_EQ(run({ QStringLiteral("remove"), domain, QStringLiteral("TraceBonjour") }).exitCode, 0);
    EXPECT_EQ(run({ QStringLiteral("delete"), QStringLiteral("Name") }).exitCode, 0);
    const Result list = run({ QStringLiteral("list") });
    EXPECT_FALSE(list.out.contains(QStringLiteral("TraceBonjour")));
    EXPECT_FALSE(list.out.contains(QStringLiteral("Name =")));
    // An array is listed in parentheses, comma-separated, e.g. "Paths = ( a, b c )".
    EXPECT_TRUE(list.out.contains(QStringLiteral("Paths = ( a, b c )\n"))) << list.out.toStdString();
    // Only the Orvane domain exists, so domains prints exactly that one name.
    EXPECT_EQ(run({ QStringLiteral("domains") }).out, domain + u'\n');
}

TEST_F(OrvaneDefaultsTest, errorsHaveMessagesAndExitCodes)
{
    struct Row
    {
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    // Usage errors exit with 2, a key or domain that is missing with 1; stdout must stay empty in
    // every case.
    const QList<Row> rows = {
        { {}, 2, "no command given" },
        { { QStringLiteral("frobnicate") }, 2, "unknown command" },
        { { QStringLiteral("read"), QStringLiteral("Missing") }, 1,
            "(org.orvane.Orvane, Missing) does not exist" },
        { { QStringLiteral("delete"), QStringLiteral("Missing") }, 1, "does not exist" },
        { { QStringLiteral("read"), QStringLiteral("com.example.Other"), QStringLiteral("Key") }, 1,
            "Domain com.example.Other does not exist" },
        { { QStringLiteral("write"), QStringLiteral("Key") }, 2, "needs a key and a value" },
        { { QStringLiteral("write"), QStringLiteral("Key"), QStringLiteral("-int"), QStringLiteral("ten") },
            2, "not a valid value for -int" },
        { { QStringLiteral("write"), QStringLiteral("Key"), QStringLiteral("-bool"),
              QStringLiteral("maybe") },
            2, "not a valid value for -bool" },
        { { QStringLiteral("write"), QStringLiteral("Key"), QStringLiteral("-date"), QStringLiteral("x") }, 2,
            "unknown value type -date" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        const Result result = run(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_TRUE(result.err.contains(QString::fromLatin1(row.message))) << result.err.toStdString();
        EXPECT_EQ(result.out, QString());
    }
    const Result help = run({ QStringLiteral("--help") });
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: orvane-defaults"))) << help.out.toStdString();
    // None of these failures may set a broken copy aside; only a forced write does that.
    EXPECT_FALSE(QFile::exists(UserDefaults::standardDomainFilePath() + QStringLiteral(".broken")));
}

// An unreadable settings file still holds the user's settings: it is not
// replaced unless the user says --force, and then it is kept aside.
TEST_F(OrvaneDefaultsTest, brokenSettingsFileIsReplacedOnlyWhenForced)
{
    const QString path = UserDefaults::standardDomainFilePath();
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict><key>A</key>\n<string>x</dict>\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
    }
    // A broken file also makes read fail with 1.
    EXPECT_EQ(run({ QStringLiteral("read"), QStringLiteral("Key") }).exitCode, 1);
    for (const QStringList& command : { QStringList { QStringLiteral("write"), QStringLiteral("Key"), QStringLiteral("v") },
             QStringList { QStringLiteral("delete"), QStringLiteral("A") } }) {
        const Result refused = run(command);
        EXPECT_EQ(refused.exitCode, 1) << command.join(u' ').toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("cannot be read"))) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("(line 4)"))) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("--force"))) << refused.err.toStdString();
    }
    QFile untouched(path);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    // Both refused commands left the file byte for byte as it was.
    EXPECT_EQ(untouched.readAll(), broken);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".broken")));

    // --force right after the command moves the unreadable file to ".broken" and then writes a new
    // one.
    EXPECT_EQ(run({ QStringLiteral("write"), QStringLiteral("--force"), QStringLiteral("Key"), QStringLiteral("v") })
                  .exitCode,
        0);
    QFile aside(path + QStringLiteral(".broken"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    EXPECT_EQ(run({ QStringLiteral("read"), QStringLiteral("Key") }).out, QStringLiteral("v\n"));
    // A value that reads like the option stays a value.
    EXPECT_EQ(run({ QStringLiteral("write"), QStringLiteral("Key"), QStringLiteral("--force") }).exitCode, 0);
    EXPECT_EQ(run({ QStringLiteral("read"), QStringLiteral("Key") }).out, QStringLiteral("--force\n"));
    // Removed so the next test's check that no ".broken" file exists still holds.
    QFile::remove(path + QStringLiteral(".broken"));
}

// A full disk (a small tmpfs) under the settings file: the write fails with
// the reason and exit status 1, and the old settings stay as they were.
TEST_F(OrvaneDefaultsTest, fullDiskLeavesTheSettingsFileIntact)
{
    // The settings file lives on a small tmpfs, which the test must be able to mount; otherwise it
    // fails with the mount error.
    SmallTmpfs disk;
    ASSERT_TRUE(disk.isMounted()) << "cannot mount a tmpfs: " << disk.error().toStdString();
    const QString path = disk.filePath(QStringLiteral("org.orvane.Orvane.plist"));
    // The first write seeds the file while there is still space.
    ASSERT_EQ(run({ QStringLiteral("write"), QStringLiteral("DefaultConnection"), QStringLiteral("Office") }, path)
                  .exitCode,
        0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // After fill no more bytes fit, so the next write must fail part-way.
    ASSERT_TRUE(disk.fill());

    // Exit 1 with the system's "No space left on device" text in the reason.
    const Result full = run({ QStringLiteral("write"), QStringLiteral("TraceLDAP"), QStringLiteral("YES") }, path);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.err.contains(QStringLiteral("No space left on device"))) << full.err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old content is still there byte for byte, so a failed write never truncates or corrupts
    // the existing file.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(run({ QStringLiteral("read"), QStringLiteral("DefaultConnection") }, path).out,
        QStringLiteral("Office\n"));
}
