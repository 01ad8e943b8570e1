/*
 * Runs orvane-pbx-sim as a child process, collects its standard output into m_lines, and sends
 * commands over its control TCP port. start launches it with control port 0 and waits for the
 * "control on" and "listening on" report lines. It then reads both ports from the ends of those
 * lines and connects the control socket. readOutput turns the pending bytes into whole lines.
 * output pulls in unread data first, so the polling in waitForOutput and requestsOfClient sees
 * fresh lines. kill drops the socket before ending the process.
 */
#include "support/PbxSimProcess.h"

#include "support/TestEnvironment.h"

#include <QRegularExpression>

PbxSimProcess::~PbxSimProcess()
{
    kill();
}

QVariantMap PbxSimProcess::connectionDescription(const QString& name) const
{
    // The port comes from m_port, so the description points at the simulator only after a
    // successful start.
    const QVariantMap configuration {
        { QStringLiteral("connectionID"), QStringLiteral("5E7E0000-0000-4000-8000-000000000201") },
        { QStringLiteral("name"), name },
        { QStringLiteral("isActive"), QStringLiteral("YES") },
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
    return { { QStringLiteral("pluginIdentifier"), QStringLiteral("org.orvane.plugin.telbrix") },
        { QStringLiteral("configuration"), configuration } };
}

bool PbxSimProcess::start(quint16 port, const QStringList& extraArguments)
{
    // A restart first ends any earlier process and forgets its lines and any unfinished bytes, so
    // line indexes start again at 0.
    kill();
    m_lines.clear();
    m_pending.clear();
    m_process = std::make_unique<QProcess>();
    // Standard error stays on its own channel and so never ends up among the parsed report lines.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_process->start(OrvaneTest::programPath(QStringLiteral("orvane-pbx-sim")),
                     QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--control-port"),
                                 QStringLiteral("0"), QStringLiteral("--no-stdin")}
                         + extraArguments);
    if (!m_process->waitForStarted(5000))
        return false;
    const int controlLine = waitForOutput(QStringLiteral("control on 127.0.0.1:"));
    if (controlLine < 0)
        return false;
    static const QRegularExpression portPattern(QStringLiteral(":(\\d+)$"));
    // When no such line appears, the index is -1 and value gives an empty string, the match fails,
    // m_port becomes 0, and start returns false.
    const QString listening = m_lines.value(waitForOutput(QStringLiteral("listening on 127.0.0.1:")));
    m_port = quint16(portPattern.match(listening).captured(1).toUInt());
    const quint16 controlPort = quint16(portPattern.match(m_lines.at(controlLine)).captured(1).toUInt());
    m_control = std::make_unique<QTcpSocket>();
    m_control->connectToHost(QHostAddress::LocalHost, controlPort);
    return m_port != 0 && m_control->waitForConnected(5000);
}

void PbxSimProcess::kill()
{
    // The control socket is dropped before the process, so nothing is left connected to a dead
    // port.
    m_control.reset();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool PbxSimProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString PbxSimProcess::command(const QString& line, int timeoutMs)
{
    if (!m_control)
        return QString();
    m_control->write(line.toUtf8() + '\n');
    m_control->flush();
    // The result of waiting is ignored. After a time-out, readLine finds no line and the trimmed
    // reply is empty.
    OrvaneTest::waitFor([this] { return m_control->canReadLine(); }, std::chrono::milliseconds(timeoutMs));
    return QString::fromUtf8(m_control->readLine()).trimmed();
}

void PbxSimProcess::readOutput()
{
    m_pending += m_process->readAllStandardOutput();
    qsizetype end;
    // Cuts only at line feeds: pending "ab\ncd" yields the line "ab" and keeps "cd" until its line
    // feed arrives.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
}

QStringList PbxSimProcess::output()
{
    // There is no process before start or after kill; the lines collected so far are still
    // returned.
    if (m_process)
        readOutput();
    return m_lines;
}

int PbxSimProcess::waitForOutput(const QString& contains, int from, int timeoutMs)
{
    int found = -1;
    OrvaneTest::waitFor(
        [&] {
            const QStringList lines = output();
            // Searches from index from on, so a caller can skip lines it has already seen; found
            // stays -1 if the time-out passes.
            for (int i = from; i < lines.size(); ++i) {
                if (lines.at(i).contains(contains)) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(timeoutMs));
    return found;
}

QStringList PbxSimProcess::requestsOfClient(int client)
{
    QStringList requests;
    // The trailing space keeps client 1 from matching lines of client 12.
    const QString prefix = QStringLiteral("recv %1 ").arg(client);
    for (const QString& line : output())
        if (line.startsWith(prefix))
            requests << line.mid(prefix.size());
    return requests;
}
