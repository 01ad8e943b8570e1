#pragma once

// One of the real services under tests/services, started by a test itself in
// a state folder of its own, so that the test can stop, restart or run
// several of them without touching the services scripts/test started for the
// whole suite. The script's export lines become values():
//
//   TestService eds(QStringLiteral("eds.sh"));
//   ASSERT_TRUE(eds.start()) << eds.errorText();
//   const auto book = eds.run({QStringLiteral("book"), QStringLiteral("Colleagues")});
//   ... eds.value("DBUS_SESSION_BUS_ADDRESS") ...

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

class TestService
{
public:
    explicit TestService(QString script);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // `SCRIPT start ARGUMENTS` with these variables added to the environment.
    bool start(const QStringList& arguments = {}, const QMap<QString, QString>& environment = {});
    void stop();
    bool isRunning() const { return !m_values.isEmpty(); }

    QString value(const char* name) const { return m_values.value(QLatin1String(name)); }
    QMap<QString, QString> values() const { return m_values; }
    // One of the script's own commands (`keyring.sh lock`, `eds.sh book NAME`):
    // its standard output, or nothing if it failed (errorText() says why).
    std::optional<QString> run(const QStringList& arguments);
    QString errorText() const { return m_error; }
    // The private TESTENV_DIR: the service's state lies in its subfolder named
    // after the script (slapd for slapd.sh); the test may keep files here too.
    QString folder() const { return m_state.path(); }

    // tests/services/SCRIPT in the source tree.
    static QString scriptPath(const QString& script);

private:
    std::optional<QString> runScript(const QStringList& arguments, const QMap<QString, QString>& environment);

    QString m_script;
    QTemporaryDir m_state;
    QMap<QString, QString> m_values;
    QString m_error;
};
