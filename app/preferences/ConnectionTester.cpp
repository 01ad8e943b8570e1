/*
 * Runs the "Test connection" check on settings being edited and reports one result through
 * finished(). test() picks the path from the plug-in's capabilities. Server connections go from
 * testServer() to a TCP probe, then to linkEstablished() or linkFailed(), then to tryLogin() with
 * a throw-away plug-in connection, and end in loginEnded(). Serial devices are checked at once by
 * serialDeviceProblem(). One single-shot timer guards both network phases; its timeout handler is
 * replaced per phase. Every path ends in finish(), whose m_running guard lets only the first
 * result through, and cleanUp() releases the socket, observers and connection.
 */
#include "preferences/ConnectionTester.h"

#include "preferences/ConnectionFieldRules.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

// The one timer is shared by the link and login phases, so each phase disconnects it and installs
// its own timeout message before starting it.
ConnectionTester::ConnectionTester(QObject* parent)
    : QObject(parent), m_timer(new QTimer(this)), m_alerts(std::make_unique<KVRecordingAlertPresenter>())
{
    m_timer->setSingleShot(true);
}

// Removes the notification observers, whose lambdas capture this, and releases the socket and test
// connection before the object goes away.
ConnectionTester::~ConnectionTester()
{
    cleanUp();
}

// Builds "server:port" from the trimmed fields for messages, e.g. " pbx " and "7001" give
// "pbx:7001".
QString ConnectionTester::address() const
{
    return m_configuration.value(QStringLiteral("server")).toString().trimmed() + u':'
        + m_configuration.value(QStringLiteral("port")).toString().trimmed();
}

void ConnectionTester::test(KVOrvanePlugin* plugin, const QVariantMap& configuration)
{
    // Gives up any test still running, so stale socket, timer or notification callbacks cannot
    // finish the new one.
    cleanUp();
    m_plugin = plugin;
    m_configuration = configuration;
    // Set before any branch, because finish() ignores calls while m_running is false, and the
    // serial and "nothing to test" branches finish synchronously.
    m_running = true;
    const QVariantMap capabilities = plugin ? plugin->capabilities() : QVariantMap();
    if (KV::boolValue(capabilities.value(QStringLiteral("usesServer")))) {
        testServer();
        return;
    }
    const QString device = configuration.value(QStringLiteral("serialDeviceName")).toString();
    if (!device.isEmpty()) {
        const QString problem = serialDeviceProblem(device);
        finish(problem.isEmpty(),
            problem.isEmpty() ? KVLocalizedFormat("Orvane", "Test: device ready", "%@ is there and can be opened", device)
                              : problem);
        return;
    }
    finish(false, KVLocalized("Orvane", "Test: nothing to test", "this kind of connection cannot be tested here"));
}

// The existence check comes first so that a missing device and a permission problem get different
// texts; an empty result means the device exists and is readable and writable.
QString ConnectionTester::serialDeviceProblem(const QString& devicePath)
{
    const QByteArray path = devicePath.toLocal8Bit();
    if (!QFileInfo::exists(devicePath))
        return KVLocalizedFormat("Orvane", "Test: device missing",
            "%@ is not there - is the telephone plugged in and switched on?", devicePath);
    if (::access(path.constData(), R_OK | W_OK) != 0)
        return KVLocalizedFormat("Orvane", "Test: device permission",
            "you may not use %@ - add yourself to the group \"dialout\" (sudo adduser $USER dialout), then log out "
            "and in again",
            devicePath);
    return QString();
}

void ConnectionTester::testServer()
{
    // Both fields are validated with the same rules as the editor before any network traffic; each
    // key must have a rule, since the field is dereferenced without a check.
    for (const char* key : { "server", "port" }) {
        const ConnectionFieldRules::Field* field = ConnectionFieldRules::fieldForKey(QString::fromLatin1(key));
        const QString problem
            = ConnectionFieldRules::problemFor(*field, m_configuration.value(QString::fromLatin1(key)).toString());
        if (!problem.isEmpty()) {
            finish(false,
                KVLocalizedFormat("Orvane", "Test: fix field first", "%@ %@", ConnectionFieldRules::labelText(*field),
                    problem));
            return;
        }
    }
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &ConnectionTester::linkEstablished);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ConnectionTester::linkFailed);
    // Drops the timeout handler of any earlier phase so only this phase's message can fire.
    m_timer->disconnect();
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish(false,
            KVLocalizedFormat("Orvane", "Test: no answer",
                "no answer from %@ within %d seconds - check server, port and firewall", address(),
                kLinkTimeoutSeconds));
    });
    m_timer->start(kLinkTimeoutSeconds * 1000);
    // The port text is parsed as unsigned and narrowed to quint16; the field rules checked above
    // are what keep it in range.
    m_socket->connectToHost(m_configuration.value(QStringLiteral("server")).toString().trimmed(),
        quint16(m_configuration.value(QStringLiteral("port")).toString().trimmed().toUInt()));
}

// Maps the two socket errors the user can act on to specific hints; any other error falls back to
// Qt's own errorString().
void ConnectionTester::linkFailed()
{
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        finish(false,
            KVLocalizedFormat("Orvane", "Test: refused", "connection refused by %@ - check server and port", address()));
        break;
    case QAbstractSocket::HostNotFoundError:
        finish(false,
            KVLocalizedFormat("Orvane", "Test: host not found", "the server %@ was not found - check the server name",
                m_configuration.value(QStringLiteral("server")).toString().trimmed()));
        break;
    default:
        finish(false,
            KVLocalizedFormat("Orvane", "Test: link failed", "could not connect to %@: %@", address(),
                m_socket->errorString()));
    }
}

void ConnectionTester::linkEstablished()
{
    // Disconnecting before abort() keeps the abort from delivering errorOccurred to linkFailed();
    // deleteLater() is used because this runs inside the socket's own connected signal.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
    tryLogin();
}

void ConnectionTester::tryLogin()
{
    // A copy with isActive forced to "YES" is given to the plug-in, so the probe connection tries
    // to connect even when the edited settings are inactive; m_configuration itself stays
    // unchanged.
    QVariantMap configuration = m_configuration;
    configuration.insert(QStringLiteral("isActive"), QStringLiteral("YES"));
    m_connection = m_plugin->createConnection(configuration);
    if (!m_connection) {
        finish(false, KVLocalized("Orvane", "Test: no connection class",
            "the connection type is not installed correctly - please reinstall the application"));
        return;
    }
    // An empty optional means the connection reports nothing to check, and only a non-empty list
    // stops the test.
    const std::optional<QStringList> missing = m_connection->missingMandatoryConnectionSettings();
    if (missing && !missing->isEmpty()) {
        finish(false, KVLocalizedFormat("Orvane", "Test: settings missing", "please fill in first: %@",
                          missing->join(QStringLiteral(", "))));
        return;
    }
    // The throw-away connection must not alert the user; its result is told here.
    m_connection->setAlertPresenter(m_alerts.get());
    // Each observer is filtered to m_connection as sender, so notifications from live connections
    // do not end the test; all three are removed by cleanUp().
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QString(KVTelephonyConnectionConnectedSuccessfullyNotification), m_connection,
        [this](const KVNotification&) { loginEnded(true); });
    center.addObserver(this, QString(KVTelephonyConnectionConnectFailedNotification), m_connection,
        [this](const KVNotification&) { loginEnded(false); });
    center.addObserver(this, QString(KVLoginFailedNotification), m_connection,
        [this](const KVNotification&) { loginEnded(false); });
    // Switches the shared timer from the link timeout to the longer login timeout.
    m_timer->disconnect();
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish(false,
            KVLocalizedFormat("Orvane", "Test: login timed out",
                "the telephone system at %@ did not answer the login within %d seconds", address(),
                kLoginTimeoutSeconds));
    });
    m_timer->start(kLoginTimeoutSeconds * 1000);
    m_connection->buildConnection();
}

void ConnectionTester::loginEnded(bool succeeded)
{
    if (succeeded) {
        finish(true, KVLocalizedFormat("Orvane", "Test: logged in",
                         "connected and logged in to the telephone system at %@", address()));
        return;
    }
    // A failed login prefers the connection's own configurationProblem() text; without one, the
    // generic "refused" text is used.
    const QString problem = m_connection ? m_connection->configurationProblem() : QString();
    finish(false,
        problem.isEmpty() ? KVLocalized("Orvane", "Test: login refused", "login refused by the telephone system")
                          : problem);
}

void ConnectionTester::finish(bool succeeded, const QString& text)
{
    // Only the first of competing results counts: a timeout that fires after a socket error, or a
    // login notification after a timeout, is dropped here.
    if (!m_running)
        return;
    // Cleanup runs before the signal, so a slot on finished() may start a new test() at once.
    cleanUp();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "connection test: %s: %@",
        succeeded ? "succeeded" : "failed", text);
    Q_EMIT finished(succeeded, text);
}

void ConnectionTester::cleanUp()
{
    // Cleared first so that anything triggered during teardown that reaches finish() is ignored.
    m_running = false;
    m_timer->stop();
    m_timer->disconnect();
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_connection) {
        // m_connection is cleared before the calls below, so a re-entrant cleanUp() does not
        // handle the same connection twice.
        KVTelephonyConnection* connection = m_connection;
        m_connection = nullptr;
        // Inactive first: a failure already under way schedules no reconnect.
        connection->setIsActive(false);
        connection->disconnect();
        connection->deleteLater();
    }
}
