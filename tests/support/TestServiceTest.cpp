// TestService, the way tests start a service of their own: the script's
// variables arrive, its own commands run, stop ends the process, and a
// failure carries the script's reason.

#include "support/TestService.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The process runs and is no zombie (init may reap ended daemons late).
bool processRuns(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    const qsizetype end = fields.lastIndexOf(") ");
    return end > 0 && fields.at(end + 2) != 'Z' && fields.at(end + 2) != 'X';
}

} // namespace

TEST(TestService, StartsRunsItsCommandsAndStops)
{
    TestService logind(QStringLiteral("logind-mock.sh"));
    ASSERT_TRUE(logind.start()) << logind.errorText().toStdString();
    const QString pid = logind.value("LOGIND_MOCK_PID");
    EXPECT_TRUE(processRuns(pid));
    EXPECT_EQ(logind.value("DBUS_SYSTEM_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + logind.folder() + QStringLiteral("/logind-mock/bus.sock"));

    const std::optional<QString> inhibitors = logind.run({QStringLiteral("inhibitors")});
    ASSERT_TRUE(inhibitors) << logind.errorText().toStdString();
    EXPECT_EQ(inhibitors->trimmed(), QStringLiteral("(@a(ssssuu) [],)"));

    logind.stop();
    EXPECT_FALSE(logind.isRunning());
    EXPECT_FALSE(processRuns(pid));
}

TEST(TestService, FailuresCarryTheScriptsReason)
{
    TestService slapd(QStringLiteral("slapd.sh"));
    EXPECT_FALSE(slapd.start({}, {{QStringLiteral("SLAPD_PORT"), QStringLiteral("ldap")}}));
    EXPECT_FALSE(slapd.isRunning());
    EXPECT_EQ(slapd.errorText(), QStringLiteral("slapd.sh: SLAPD_PORT is no port number: ldap"));

    TestService serial(QStringLiteral("serial.sh"));
    ASSERT_TRUE(serial.start()) << serial.errorText().toStdString();
    EXPECT_TRUE(QFileInfo(serial.value("SERIAL_APP_PORT")).exists());
    EXPECT_FALSE(serial.run({QStringLiteral("dial")}));
    EXPECT_EQ(serial.errorText(), QStringLiteral("serial.sh: usage: serial.sh start|env|stop"));
}
