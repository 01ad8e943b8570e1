// orvane --diagnostics after a real run of orvane --headless: the run had a
// telephone line with a password (moved into the keyring at start), another
// password in its settings and trace keys on, and its line connected (which
// the update bookkeeping hears of); the archive holds that run's log, the
// settings and the report, and none of the passwords. The keyring
// runs on a session bus of the test's own, where the run owns Orvane's name.

#include "support/PbxSimProcess.h"
#include "support/TestEnvironment.h"
#include "support/TestService.h"

#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Returns the tag, a hyphen and 32 hex digits of a fresh UUID. Any match found in the archive can
// therefore only come from this run.
QString secret(const char* tag)
{
    return QString::fromLatin1(tag) + u'-' + QUuid::createUuid().toString(QUuid::Id128);
}

// Runs secret-tool on the given bus. The input is written to its standard input, which is then
// closed, so a store reads exactly these bytes. The result is true only for a normal exit with
// code 0 within 10 s. When output is given, it receives standard output in any case.
bool secretTool(const QString& bus, const QStringList& arguments, const QByteArray& input = {}, QString* output = nullptr)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    const bool ok = tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    return ok;
}

} // namespace

TEST(OrvaneDiagnosticsEndToEnd, theArchiveOfARealRunHoldsItsLogAndNoPassword)
{
    // The keyring service's bus address is used below by secret-tool, by the headless run and by
    // the diagnostics run, so all of them see the same keyring.
    TestService keyring(QStringLiteral("keyring.sh"));
    ASSERT_TRUE(keyring.start()) << keyring.errorText().toStdString();
    const QString bus = keyring.value("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir folder;
    const QString lineSecret = secret("line");
    const QString proxySecret = secret("proxy");
    const QString keyringSecret = secret("keyring");
    // An uppercase ID without braces. It ties together the line's configuration, the keyring
    // entries and the label.
    const QString connectionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A real telephone system: the line counts as connected once its
    // session is answered.
    PbxSimProcess pbx;
    // A real simulator, whose port goes into the line's configuration.
    ASSERT_TRUE(pbx.start());
    const QString settingsFile = folder.filePath(QStringLiteral("org.orvane.Orvane.plist"));
    {
        UserDefaults settings(settingsFile);
        settings.setObject(
            QVariantList { QVariantMap { { QStringLiteral("pluginIdentifier"), QStringLiteral("org.orvane.plugin.telbrix") },
                { QStringLiteral("configuration"),
                    QVariantMap { { QStringLiteral("connectionID"), connectionID },
                        { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("isActive"), QStringLiteral("YES") },
                        { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
                        { QStringLiteral("port"), QString::number(pbx.port()) },
                        { QStringLiteral("countryCode"), QStringLiteral("49") },
                        { QStringLiteral("areaCode"), QStringLiteral("30") },
                        { QStringLiteral("companyCode"), QStringLiteral("1234") },
                        { QStringLiteral("deviceCode"), QStringLiteral("201") },
                        { QStringLiteral("username"), QStringLiteral("office") },
                        { QStringLiteral("password"), lineSecret } } } } },
            QStringLiteral("ConnectionDescription"));
        // A second secret stored directly in the settings, next to the line's password.
        settings.setObject(proxySecret, QStringLiteral("ProxyPassword"));
        // These trace keys turn on the log categories whose lines are searched for below,
        // including the update bookkeeping's connect line.
        for (const char* key : { "TraceConfiguration", "TraceTelephonyConnections", "TraceStartup", "TraceCallState",
                 "TraceSoftwareUpdate" })
            settings.setObject(QStringLiteral("YES"), QString::fromLatin1(key));
    }
    const QString label = QStringLiteral("orvane diagnostics test ") + connectionID;
    // A third secret stored under the ldap server attribute and keyed by the connection ID. The
    // archive must not contain it either.
    ASSERT_TRUE(secretTool(bus, { QStringLiteral("store"), QStringLiteral("--label"), label, QStringLiteral("server"),
                               QStringLiteral("org.orvane.Orvane.ldap"), QStringLiteral("user"), connectionID },
        keyringSecret.toUtf8()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANE_DEFAULTS_FILE"), settingsFile);
    env.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    // HOME is redirected to the temporary folder as well, so nothing from the real home folder
    // reaches the run or its archive.
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    const QString logFolder = folder.filePath(QStringLiteral("state/orvane/logs"));
    {
        QProcess orvane;
        orvane.setProcessEnvironment(env);
        orvane.start(OrvaneTest::programPath(QStringLiteral("orvane")), { QStringLiteral("--headless") });
        QString log;
        // For up to 60 s, the log is rebuilt from every file on each round. The check passes only
        // when the connect line is logged and the keyring answers a lookup under the connection
        // server attribute.
        const bool connected = OrvaneTest::waitFor(
            [&] {
                log.clear();
                for (const QString& name : QDir(logFolder).entryList(QDir::Files)) {
                    QFile file(logFolder + u'/' + name);
                    if (file.open(QIODevice::ReadOnly))
                        log += QString::fromUtf8(file.readAll());
                }
                // Connected, and the line's password moved into the keyring.
                return log.contains(QStringLiteral(
                           "performUpdateTasksAfterConnectingTelephonyConnection] (Office) connected"))
                    && secretTool(bus, { QStringLiteral("lookup"), QStringLiteral("server"),
                                           QStringLiteral("org.orvane.Orvane.connection"), QStringLiteral("user"),
                                           connectionID });
            },
            60s);
        // The run is ended before the asserts, so a failed wait does not leave the process
        // running.
        orvane.terminate();
        ASSERT_TRUE(orvane.waitForFinished(15000));
        ASSERT_TRUE(connected) << "the update bookkeeping never heard of the connect:\n" << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("performUpdateTasksAfterConnectingTelephonyConnection] (Office) connected")));
    }
    QString stored;
    // The lookup prints the stored secret. It must equal the line's password from the settings,
    // unchanged.
    EXPECT_TRUE(secretTool(bus, { QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("org.orvane.Orvane.connection"),
                               QStringLiteral("user"), connectionID },
        {}, &stored));
    EXPECT_EQ(stored, lineSecret) << "the line's password is in the keyring";

    const QString archive = folder.filePath(QStringLiteral("support.tar.gz"));
    QProcess diagnostics;
    diagnostics.setProcessEnvironment(env);
    // The diagnostics run gets the same environment, so it reads the same settings, logs and
    // keyring as the headless run.
    diagnostics.start(OrvaneTest::programPath(QStringLiteral("orvane")), { QStringLiteral("--diagnostics"), archive });
    ASSERT_TRUE(diagnostics.waitForFinished(60000));
    EXPECT_EQ(diagnostics.exitCode(), 0) << diagnostics.readAllStandardError().toStdString();
    EXPECT_TRUE(diagnostics.readAllStandardOutput().contains("diagnostics written to"));

    const QString unpacked = folder.filePath(QStringLiteral("unpacked"));
    QDir().mkpath(unpacked);
    // A non-zero exit from tar means the archive could not be unpacked, and the test stops there.
    ASSERT_EQ(QProcess::execute(QStringLiteral("tar"), { QStringLiteral("-xzf"), archive, QStringLiteral("-C"), unpacked }), 0);
    QStringList names;
    QByteArray everything;
    // Walks every file in every subfolder. It collects each file name and the concatenated
    // contents, and checks each file on its own for all three passwords as UTF-8 bytes.
    QDirIterator it(unpacked, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        const QByteArray content = file.readAll();
        names << it.fileName();
        everything += content;
        for (const QString& password : { lineSecret, proxySecret, keyringSecret })
            EXPECT_FALSE(content.contains(password.toUtf8())) << "a password in " << it.filePath().toStdString();
    }
    // The headless run leaves exactly one run log. Its file name must be among the archive's
    // files.
    const QStringList runLogs = QDir(logFolder).entryList({ QStringLiteral("orvane.*.log") }, QDir::Files);
    ASSERT_EQ(runLogs.size(), 1);
    EXPECT_TRUE(names.contains(runLogs[0])) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("settings.plist")));
    EXPECT_TRUE(everything.contains("performUpdateTasksAfterConnectingTelephonyConnection"));
    EXPECT_TRUE(everything.contains("Debug logging:"));
    // A masked string value in the settings shows that a password entry was replaced by asterisks
    // and not just left out.
    EXPECT_TRUE(everything.contains("<string>********</string>"));
}
