/*
 * Sets up the process-wide test environment and answers paths into the build and source trees.
 * isolateUserFolders creates one temporary home, kept in a namespace-level pointer that is not
 * deleted here, so the folder stays for the whole run; testHome answers the real home until that
 * call. The other helpers are stateless path joins and a wrapper over QTest::qWaitFor.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace OrvaneTest {

namespace {
QTemporaryDir* homeDir = nullptr;
}

void isolateUserFolders()
{
    // A second call keeps the home of the first, so the environment points at one folder for the
    // whole process.
    if (homeDir)
        return;
    homeDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orvane-test-XXXXXX"));
    const QString home = homeDir->path();
    for (const char* sub : {".config", ".local/share", ".local/state", ".cache"})
        QDir().mkpath(home + u'/' + QString::fromLatin1(sub));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    // These two project folders are only named, not created, unlike the four XDG folders above.
    qputenv("ORVANE_COMPUTER_SHARE_DIR", (home + QStringLiteral("/computer-share")).toUtf8());
    qputenv("ORVANE_SYSTEM_CONFIG_DIR", (home + QStringLiteral("/etc-orvane")).toUtf8());
    // Unset so that a site folder or defaults file from the caller's shell cannot reach the tests.
    qunsetenv("ORVANE_SITE_DIR");
    qunsetenv("ORVANE_DEFAULTS_FILE");
    // Only a default: a language the caller set is kept.
    if (qEnvironmentVariableIsEmpty("ORVANE_LANGUAGE"))
        qputenv("ORVANE_LANGUAGE", "en");
}

QString testHome()
{
    return homeDir ? homeDir->path() : QDir::homePath();
}

QString buildDir()
{
    // Without the variable, the parent of the test program's folder;
    // QCoreApplication::applicationDirPath needs the application object to exist.
    return qEnvironmentVariable("ORVANE_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

QString sourceDir()
{
    // Empty when the variable is unset, and dataPath then yields a path starting at
    // "/tests/data/".
    return qEnvironmentVariable("ORVANE_SOURCE_DIR");
}

QString programPath(const QString& name)
{
    return buildDir() + QStringLiteral("/bin/") + name;
}

QString dataPath(const QString& relative)
{
    return sourceDir() + QStringLiteral("/tests/data/") + relative;
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    // qWaitFor keeps processing events and answers the predicate's last result; the count is
    // narrowed to int milliseconds.
    return QTest::qWaitFor(predicate, int(timeout.count()));
}

quint16 freeTcpPort()
{
    QTcpServer server;
    // Port 0 lets the system choose; 0 is answered when listening fails.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The port is released when the server goes out of scope on return, so the caller binds it
    // afresh.
    return server.serverPort();
}

} // namespace OrvaneTest
