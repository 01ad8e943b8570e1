// The built-in call scripts run as Orvane runs them (an argument vector, the
// handler first), each with the real program behind it: notify-send against a
// notification service on a private D-Bus bus (python-dbusmock's notification
// daemon), xdg-open handing the page to $BROWSER (a recording script), and
// the journal read back with Python's csv module.

#include "ScriptTestSupport.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Result of one script run; -1 in status means the run did not finish within the 30 s limit or
// ended abnormally, so a test expecting 0, 1 or 80 fails on either.
struct Result
{
    int status = -1;
    QString standardError;
};

// Resolves a script inside the build tree's share/Scripts folder, so the scripts tested are the
// ones the build puts there and not whatever PATH would find.
QString builtIn(const char* name)
{
    return OrvaneTest::buildDir() + QStringLiteral("/share/Scripts/") + QString::fromLatin1(name);
}

// Starts the script directly with an argument vector, handler first, and no shell in between.
// Stdout is not read; only stderr is kept for the messages the tests look for.
Result run(const char* script, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(builtIn(script), arguments);
    // On time-out this returns a default Result (status -1, empty stderr); the QProcess destructor
    // then kills the still-running script.
    if (!process.waitForFinished(30000))
        return {};
    // The exit code only counts after a normal exit. A crash or a signal maps to -1 rather than to
    // whatever exitCode() holds.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardError()) };
}

// Gives each test its own temporary folder as XDG data and config home, so journals and config
// files land there and are gone after the test.
class BuiltInScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // call-journal writes data/orvane/call-journal.csv below this folder (see the journal path
        // the first test reads).
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        // open-crm reads config/orvane/open-crm.conf below this folder once the test writes it.
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
    }

    QTemporaryDir m_folder;
    // Starts from the system environment so PATH still finds sh, notify-send and xdg-open; tests
    // then add or remove single variables.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(BuiltInScripts, TheJournalQuotesEveryTextAndKeepsSpreadsheetFormulasOut)
{
    const QString name = QStringLiteral("Becker, \"Anna\"\nline two");
    // The name holds a comma, quotes and a newline to force CSV quoting, and the organization
    // starts with "=" so the journal has to defuse it as a formula.
    ASSERT_EQ(run("call-journal",
                  { QStringLiteral("contactFound"), QStringLiteral("Office"), QStringLiteral("+49301234567"),
                      QStringLiteral("4"), name, QStringLiteral("=HYPERLINK(\"http://x\")"),
                      QStringLiteral("macOS Contacts") },
                  m_environment)
                  .status,
        0);
    // "-Office" also starts with a formula character; the check on rows[2] expects it stored as
    // "'-Office".
    ASSERT_EQ(
        run("call-journal", { QStringLiteral("cleared"), QStringLiteral("-Office") }, m_environment).status,
        0);
    // 80 is the status for an event the script does not handle. "ringing" adds no row, which is
    // why the journal ends with exactly three rows.
    EXPECT_EQ(
        run("call-journal", { QStringLiteral("ringing"), QStringLiteral("Office") }, m_environment).status,
        80);

    const QString journal = m_folder.filePath(QStringLiteral("data/orvane/call-journal.csv"));
    const QList<QStringList> rows = ScriptTest::csvRows(journal);
    // One header row plus the two handled runs.
    ASSERT_EQ(rows.size(), 3);
    // Column 0 holds the time, so the header's second field names the handler column.
    EXPECT_EQ(rows[0].value(1), QStringLiteral("handler"));
    // mid(1) drops the timestamp. Every text comes back unchanged, quoting undone, except the
    // formula, which gains a leading apostrophe.
    EXPECT_EQ(rows[1].mid(1),
        (QStringList { QStringLiteral("contactFound"), QStringLiteral("Office"),
            QStringLiteral("+49301234567"), QStringLiteral("4"), name,
            QStringLiteral("'=HYPERLINK(\"http://x\")"), QStringLiteral("macOS Contacts") }));
    EXPECT_EQ(rows[2].mid(1, 2), (QStringList { QStringLiteral("cleared"), QStringLiteral("'-Office") }));
    // Neither the group nor the other read bit may be set: the journal is readable by its owner
    // only.
    EXPECT_EQ(QFile(journal).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(BuiltInScripts, OpenCrmOpensTheAddressWithTheEncodedNumber)
{
    const QString opened = m_folder.filePath(QStringLiteral("opened"));
    // The fake browser appends each argument on its own line to $OPENED, so the file lists every
    // address opened, in order.
    const QString browser = ScriptTest::writeScript(
        m_folder.path(), QStringLiteral("browser"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$OPENED\"\n");
    // Without a desktop session xdg-open hands the address to $BROWSER.
    for (const char* variable : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION" })
        m_environment.remove(QString::fromLatin1(variable));
    m_environment.insert(QStringLiteral("BROWSER"), browser);
    m_environment.insert(QStringLiteral("OPENED"), opened);
    // The number holds "+", a space, "/" and "&"; the expected addresses show each one
    // percent-encoded (%2B, %20, %2F, %26).
    const QStringList call { QStringLiteral("incoming"), QStringLiteral("Office"),
        QStringLiteral("+49 30/1234&x"), QStringLiteral("1") };

    // No address set: an error that says what to do.
    const Result unset = run("open-crm", call, m_environment);
    EXPECT_EQ(unset.status, 1);
    EXPECT_TRUE(unset.standardError.contains(QLatin1String("ORVANE_CRM_URL")))
        << unset.standardError.toStdString();

    ASSERT_TRUE(QDir().mkpath(m_folder.filePath(QStringLiteral("config/orvane"))));
    QFile config(m_folder.filePath(QStringLiteral("config/orvane/open-crm.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The "#" line is skipped and {number} is replaced by the encoded number, giving the first
    // expected address.
    config.write("# the CRM of the office\nhttps://crm.example.com/search?phone={number}&from=orvane\n");
    config.close();
    EXPECT_EQ(run("open-crm", call, m_environment).status, 0);
    // Set while the config file still exists; the second expected address shows that the variable
    // wins over the file.
    m_environment.insert(
        QStringLiteral("ORVANE_CRM_URL"), QStringLiteral("https://other.example.com/{number}"));
    EXPECT_EQ(run("open-crm", call, m_environment).status, 0);
    // Nothing to look up, and events it does not handle.
    EXPECT_EQ(run("open-crm",
                  { QStringLiteral("incoming"), QStringLiteral("Office"), QString(), QStringLiteral("2") },
                  m_environment)
                  .status,
        0);
    EXPECT_EQ(
        run("open-crm", { QStringLiteral("cleared"), QStringLiteral("Office") }, m_environment).status, 80);

    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Exactly two lines: the run without an address, the run with an empty number and the cleared
    // event opened nothing.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
        QStringLiteral("https://crm.example.com/search?phone=%2B49%2030%2F1234%26x&from=orvane\n"
                       "https://other.example.com/%2B49%2030%2F1234%26x\n"));
}

// A notification service of the test's own: dbus-daemon with python-dbusmock's
// notification daemon, which logs every call it gets.
class NotificationService
{
public:
    // Starts a private dbus-daemon, takes its address from the first line it prints, then starts
    // dbusmock's notification template on that bus with its calls logged to notifications.log.
    explicit NotificationService(const QString& folder) : m_log(folder + QStringLiteral("/notifications.log"))
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        // The wait's result is ignored; if nothing is printed within 10 s, address stays empty and
        // the test's ASSERT_FALSE on it stops there.
        OrvaneTest::waitFor([&] { return m_bus.canReadLine(); }, 10s);
        address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_mock.setProcessEnvironment(environment);
        m_mock.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                QStringLiteral("notification_daemon"), QStringLiteral("--logfile"), m_log });
        // Ready once the service answers on the bus.
        OrvaneTest::waitFor(
            [&] {
                // Each probe is a fresh gdbus introspect against the private bus; exit 0 means the
                // notification service now answers on its object path.
                QProcess introspect;
                introspect.setStandardOutputFile(QProcess::nullDevice());
                introspect.setStandardErrorFile(QProcess::nullDevice());
                introspect.start(QStringLiteral("gdbus"),
                    { QStringLiteral("introspect"), QStringLiteral("--address"), address,
                        QStringLiteral("--dest"), QStringLiteral("org.freedesktop.Notifications"),
                        QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/Notifications") });
                // Each probe gets at most 5 s, and the whole wait at most 20 s.
                return introspect.waitForFinished(5000) && introspect.exitCode() == 0;
            },
            20s);
    }
    // The mock is stopped before the bus it is connected to; each gets up to 3 s to go away.
    ~NotificationService()
    {
        m_mock.kill();
        m_mock.waitForFinished(3000);
        m_bus.kill();
        m_bus.waitForFinished(3000);
    }
    // Answers the whole log so far, or an empty string while the mock has not created it yet;
    // tests poll this.
    QString calls() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString address;

private:
    QString m_log;
    QProcess m_bus;
    QProcess m_mock;
};

TEST_F(BuiltInScripts, NotifyShowsTheCallAndTheFoundContactAsPlainText)
{
    NotificationService notifications(m_folder.path());
    ASSERT_FALSE(notifications.address.isEmpty());
    // notify-send in the script finds the private bus through this variable.
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), notifications.address);

    ASSERT_EQ(run("notify",
                  { QStringLiteral("incoming"), QStringLiteral("Office"), QStringLiteral("+49301234567"),
                      QStringLiteral("1") },
                  m_environment)
                  .status,
        0);
    // The name carries markup and the organization an ampersand. The expected log shows the
    // summary passed as it is and "&" in the body escaped as "&amp;", with the number and line on
    // the body's second line.
    ASSERT_EQ(run("notify",
                  { QStringLiteral("contactFound"), QStringLiteral("Office"), QStringLiteral("+49301234567"),
                      QStringLiteral("1"), QStringLiteral("<b>Eve</b>"), QStringLiteral("Smith & Sons"),
                      QStringLiteral("macOS Contacts") },
                  m_environment)
                  .status,
        0);
    EXPECT_EQ(
        run("notify", { QStringLiteral("cleared"), QStringLiteral("Office") }, m_environment).status, 80);

    // Two Notify calls, one each for incoming and contactFound; the cleared run sends none.
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        return notifications.calls().count(QLatin1String("Notify")) == 2;
    })) << notifications.calls().toStdString();
    const QString calls = notifications.calls();
    // For incoming the summary is "Call from <number>" and the body "on <line>".
    EXPECT_TRUE(calls.contains(QLatin1String("\"Call from +49301234567\" \"on Office\"")))
        << calls.toStdString();
    EXPECT_TRUE(calls.contains(QLatin1String("\"<b>Eve</b>\" \"Smith &amp; Sons\n+49301234567 on Office\"")))
        << calls.toStdString();

    // Without notify-send: an error that names the package.
    m_environment.insert(QStringLiteral("PATH"), m_folder.filePath(QStringLiteral("empty")));
    const Result missing = run("notify",
        { QStringLiteral("incoming"), QStringLiteral("Office"), QStringLiteral("1"), QStringLiteral("1") },
        m_environment);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.standardError.contains(QLatin1String("libnotify-bin")))
        << missing.standardError.toStdString();
}

} // namespace
