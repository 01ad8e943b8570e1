// Runs the real orvane-defaults program against the test's private settings
// file and checks what a running process sees.
#include "TestEnvironment.h"

#include <KVFoundation/KVPropertyList.h>
#include <KVFoundation/UserDefaults.h>

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

Result run(const QStringList& arguments)
{
    QProcess process;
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
    void SetUp() override { UserDefaults::standard().setPersistentDomain({}); }
    void TearDown() override { UserDefaults::standard().setPersistentDomain({}); }
};

} // namespace

TEST_F(OrvaneDefaultsTest, writtenBooleanIsReadBackAndSeenByARunningProcess)
{
    UserDefaults& running = UserDefaults::standard();
    EXPECT_FALSE(running.boolForKey(QStringLiteral("TraceLDAP")));
    const Result write = run({ QStringLiteral("write"), QStringLiteral("TraceLDAP"), QStringLiteral("-bool"),
        QStringLiteral("YES") });
    EXPECT_EQ(write.exitCode, 0) << write.err.toStdString();
    const Result read = run({ QStringLiteral("read"), QStringLiteral("TraceLDAP") });
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, QStringLiteral("1\n"));
    running.synchronize();
    EXPECT_TRUE(running.boolForKey(QStringLiteral("TraceLDAP")));
    EXPECT_EQ(running.objectForKey(QStringLiteral("TraceLDAP")).typeId(), QMetaType::Bool);
}

TEST_F(OrvaneDefaultsTest, typedValuesAndTheStartupReportsHints)
{
    struct Row
    {
        QStringList arguments;
        QVariant stored;
    };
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
    const QVariantMap onDisk = KVPropertyList::readFile(UserDefaults::standardDomainFilePath()).value.toMap();
    for (const Row& row : rows)
        EXPECT_EQ(onDisk.value(row.arguments.first()), row.stored) << row.arguments.first().toStdString();

    // The commands the start-up report prints work as printed.
    const QString domain = QStringLiteral("org.orvane.Orvane");
    EXPECT_EQ(run({ QStringLiteral("write"), domain, QStringLiteral("TraceBonjour"), QStringLiteral("NO") })
                  .exitCode,
        0);
    EXPECT_EQ(
        run({ QStringLiteral("read"), domain, QStringLiteral("TraceBonjour") }).out, QStringLiteral("NO\n"));
    EXPECT_EQ(run({ QStringLiteral("remove"), domain, QStringLiteral("TraceBonjour") }).exitCode, 0);
    EXPECT_EQ(run({ QStringLiteral("delete"), QStringLiteral("Name") }).exitCode, 0);
    const Result list = run({ QStringLiteral("list") });
    EXPECT_FALSE(list.out.contains(QStringLiteral("TraceBonjour")));
    EXPECT_FALSE(list.out.contains(QStringLiteral("Name =")));
    EXPECT_TRUE(list.out.contains(QStringLiteral("Paths = ( a, b c )\n"))) << list.out.toStdString();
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
    EXPECT_FALSE(QFile::exists(UserDefaults::standardDomainFilePath() + QStringLiteral(".broken")));
}

TEST_F(OrvaneDefaultsTest, brokenSettingsFileIsKeptAsideOnWrite)
{
    const QString path = UserDefaults::standardDomainFilePath();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("garbage\xff");
    }
    EXPECT_EQ(run({ QStringLiteral("read"), QStringLiteral("Key") }).exitCode, 1);
    EXPECT_EQ(run({ QStringLiteral("write"), QStringLiteral("Key"), QStringLiteral("v") }).exitCode, 0);
    QFile aside(path + QStringLiteral(".broken"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("garbage\xff"));
    EXPECT_EQ(run({ QStringLiteral("read"), QStringLiteral("Key") }).out, QStringLiteral("v\n"));
    QFile::remove(path + QStringLiteral(".broken"));
}
