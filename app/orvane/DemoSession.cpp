/*
 * Runs the demo. It points the settings file and the data folder into a temporary directory,
 * writes the demo settings, starts the telephone-system simulator as a child process, reads its
 * loopback port from its output, and describes a connection to that port. writeDemoSettings
 * follows prepareSettingsDomain. connectionDescription carries a real port only after
 * startSimulator has succeeded. The temporary folder and the simulator live as long as the session
 * object.
 */
#include "orvane/DemoSession.h"

#include "orvane/OrvaneTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kSimulatorStartMs = 10000;

} // namespace

DemoSession::DemoSession(const QString& scenario, bool endAfterScenario, QObject* parent)
    : QObject(parent), m_scenario(scenario), m_endAfterScenario(endAfterScenario)
{
    // Separate channels keep the port announcement on standard output apart from the error text
    // that is read from standard error when start-up fails.
    m_simulator.setProcessChannelMode(QProcess::SeparateChannels);
    // The simulator ends with us, even when we crash.
    m_simulator.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_simulator, &QProcess::readyReadStandardOutput, this, &DemoSession::readSimulatorOutput);
    connect(&m_simulator, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "demo: the telephone-system simulator stopped (%@ %d)",
            status == QProcess::NormalExit ? QStringLiteral("exit code") : QStringLiteral("crashed,"),
            exitCode);
        Q_EMIT simulatorFinished();
    });
}

DemoSession::~DemoSession()
{
    if (m_simulator.state() != QProcess::NotRunning) {
        // Disconnecting first means the shutdown below neither logs nor emits simulatorFinished
        // from an object that is being destroyed.
        QObject::disconnect(&m_simulator, nullptr, this, nullptr);
        m_simulator.terminate();
        // The simulator gets 3 s to end after SIGTERM before it is killed, and then 1 s more to be
        // reaped.
        if (!m_simulator.waitForFinished(3000))
            m_simulator.kill();
        m_simulator.waitForFinished(1000);
    }
}

bool DemoSession::prepareSettingsDomain()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_folder.errorString());
        return false;
    }
    // Both paths lie inside the temporary folder, which QTemporaryDir removes with the session, so
    // no demo setting or data outlives it.
    qputenv("ORVANE_DEFAULTS_FILE",
        QFile::encodeName(m_folder.filePath(QStringLiteral("org.orvane.Orvane.plist"))));
    // The data files (call points, call history) of the demo stay with it too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.filePath(QStringLiteral("data"))));
    return true;
}

QString DemoSession::demoContactsFolder() const
{
    return KVStandardPaths::applicationShareFolder() + QStringLiteral("/demo/contacts");
}

void DemoSession::writeDemoSettings()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QStringList { demoContactsFolder() }, QStringLiteral("AddressBookPaths"));
    // The demo's made-up line is not announced to the colleagues on the network.
    defaults.setBool(false, QStringLiteral("BonjourEnabled"));
    // Only the demo's own people: none of the user's desktop address books.
    defaults.setBool(false, QStringLiteral("EDSAddressBooksEnabled"));
}

QString DemoSession::simulatorProgram() const
{
    const QString besideUs = QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-pbx-sim");
    // A simulator next to the executable wins over one found in PATH. When neither exists the
    // result is empty, and startSimulator fails on it.
    if (QFileInfo(besideUs).isExecutable())
        return besideUs;
    return QStandardPaths::findExecutable(QStringLiteral("orvane-pbx-sim"));
}

QString DemoSession::scenarioToPlay()
{
    const QString source = m_scenario.isEmpty()
        ? KVStandardPaths::applicationShareFolder() + QStringLiteral("/demo/demo.scenario")
        : m_scenario;
    // Without endAfterScenario the source is played directly, so a "repeat" in it keeps the
    // simulator running.
    if (!m_endAfterScenario)
        return source;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the demo scenario %1: %2").arg(source, in.errorString());
        return QString();
    }
    // Played once: "repeat" ends the simulator instead, and so does the end.
    static const QRegularExpression repeatLine(
        QStringLiteral("^\\s*repeat\\s*$"), QRegularExpression::MultilineOption);
    QString text = QString::fromUtf8(in.readAll());
    // Each line holding only "repeat" becomes "quit", and a final quit line is appended, so a
    // scenario without any repeat also ends.
    text.replace(repeatLine, QStringLiteral("quit"));
    text += QStringLiteral("\nquit\n");
    const QString copy = m_folder.filePath(QStringLiteral("demo.scenario"));
    QFile out(copy);
    // A failed open or write returns an empty path, which startSimulator reads as failure; m_error
    // is already set by then.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(copy, out.errorString());
        return QString();
    }
    return copy;
}

bool DemoSession::startSimulator()
{
    const QString program = simulatorProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral(
            "the telephone-system simulator orvane-pbx-sim was not found next to orvane or in PATH");
        return false;
    }
    const QString scenario = scenarioToPlay();
    if (scenario.isEmpty())
        return false;
    // Port 0 lets the simulator pick a free port, which is then known only from its output.
    m_simulator.start(program,
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-stdin"),
            QStringLiteral("--scenario"), scenario });
    if (!m_simulator.waitForStarted(kSimulatorStartMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_simulator.errorString());
        return false;
    }
    // One 10 s deadline covers all the reads. The loop also stops once the process is no longer
    // running, so a simulator that exits early fails at once, with its standard error as the
    // message.
    const QDeadlineTimer deadline(kSimulatorStartMs);
    while (m_port == 0 && !deadline.hasExpired() && m_simulator.state() == QProcess::Running) {
        m_simulator.waitForReadyRead(int(deadline.remainingTime()));
        // Output is read here directly as well as through the readyRead connection; the shared
        // buffer and the m_port check keep both paths consistent.
        readSimulatorOutput();
    }
    if (m_port == 0) {
        m_error = QStringLiteral("the simulator did not start: %1")
                      .arg(QString::fromLocal8Bit(m_simulator.readAllStandardError()).trimmed());
        return false;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
        "demo: telephone-system simulator on 127.0.0.1:%d, scenario %@", int(m_port), scenario);
    return true;
}

void DemoSession::readSimulatorOutput()
{
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
    m_pendingOutput += m_simulator.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_pendingOutput.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pendingOutput.left(end)).trimmed();
        m_pendingOutput.remove(0, end + 1);
        const QRegularExpressionMatch match = listening.match(line);
        if (m_port == 0 && match.hasMatch())
            m_port = quint16(match.captured(1).toUInt());
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceDemo), "simulator: %@", line);
    }
}

QVariantMap DemoSession::connectionDescription() const
{
    const QVariantMap configuration {
        { QStringLiteral("connectionID"), QStringLiteral("0D3E0000-DE40-4000-8000-000000000201") },
        { QStringLiteral("name"), QStringLiteral("Demo PBX") },
        { QStringLiteral("isActive"), QStringLiteral("YES") },
        { QStringLiteral("isDefault"), QStringLiteral("YES") },
        { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), QString::number(m_port) },
        { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("30") },
        { QStringLiteral("companyCode"), QStringLiteral("1234") },
        { QStringLiteral("deviceCode"), QStringLiteral("201") },
        { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("00") },
        { QStringLiteral("internationalCallPrefix"), QStringLiteral("000") },
    };
    // Every configuration value is a string, the port included; before startSimulator has found
    // the port, it reads "0".
    return QVariantMap { { QStringLiteral("pluginIdentifier"), QStringLiteral("org.orvane.plugin.telbrix") },
        { QStringLiteral("configuration"), configuration } };
}
