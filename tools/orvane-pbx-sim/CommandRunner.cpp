/*
 * Runs scenario commands one at a time from a queue and answers each through the reply callback.
 * runNext handles pause, wait-monitor, repeat and quit itself; every other name is looked up in
 * the handlers table and calls a member function that fills a result string and returns success.
 * While a pause or wait-monitor is pending, m_waiting stops the loop; finishWaiting clears it and
 * schedules runNext again. m_script keeps the commands given to setScript so that repeat can queue
 * them again.
 */
#include "orvane-pbx-sim/CommandRunner.h"

#include "orvane-pbx-sim/ScenarioParser.h"
#include "orvane-pbx-sim/SimPbx.h"
#include "orvane-pbx-sim/SimRequestHandler.h"
#include "orvane-pbx-sim/SimServer.h"
#include "orvane-pbx-sim/SimText.h"

#include <QTimer>

#include <algorithm>
#include <optional>

CommandRunner::CommandRunner(const Simulator& simulator, Reply reply, QObject* parent)
    : QObject(parent), m_sim(simulator), m_reply(std::move(reply))
{
}

namespace {

// The argument of a switch command, or nullopt (with the usage) when it is
// neither "on" nor "off".
std::optional<bool> onOff(const ScenarioCommand& command, QString* result)
{
    // Taking the first argument assumes there is one; the syntax table gives refuse, stall and
    // accept-close exactly one argument, which parseLine checks.
    const QString& flag = command.arguments.first();
    if (flag == QLatin1String("on") || flag == QLatin1String("off"))
        return flag == QLatin1String("on");
    *result = QStringLiteral("usage: %1 on|off").arg(command.name);
    return std::nullopt;
}

} // namespace

const QHash<QString, CommandRunner::Handler>& CommandRunner::handlers()
{
    // Built once on first use and shared by every runner. It holds only the commands that runNext
    // does not handle itself.
    static const QHash<QString, Handler> table = {
        {QStringLiteral("incoming"), &CommandRunner::incoming},
        {QStringLiteral("queued"), &CommandRunner::queued},
        {QStringLiteral("outgoing"), &CommandRunner::outgoing},
        {QStringLiteral("answer"), &CommandRunner::answer},
        {QStringLiteral("hangup"), &CommandRunner::hangup},
        {QStringLiteral("transfer-in"), &CommandRunner::transferIn},
        {QStringLiteral("transfer-out"), &CommandRunner::transferOut},
        {QStringLiteral("raw"), &CommandRunner::raw},
        {QStringLiteral("bytes"), &CommandRunner::bytes},
        {QStringLiteral("split"), &CommandRunner::split},
        {QStringLiteral("session-answer"), &CommandRunner::sessionAnswer},
        {QStringLiteral("session-delay"), &CommandRunner::sessionDelay},
        {QStringLiteral("fail-next"), &CommandRunner::failNext},
        {QStringLiteral("accept-close"), &CommandRunner::acceptClose},
        {QStringLiteral("drop"), &CommandRunner::drop},
        {QStringLiteral("refuse"), &CommandRunner::refuse},
        {QStringLiteral("stall"), &CommandRunner::stall},
        {QStringLiteral("status"), &CommandRunner::status},
    };
    return table;
}

void CommandRunner::setScript(const QList<ScenarioCommand>& script)
{
    // Kept apart from the queue because repeat copies m_script back in after the queue has used
    // its copy up.
    m_script = script;
    // Appended rather than assigned, so commands already queued run before the script.
    m_queue += script;
    runNext();
}

void CommandRunner::enqueue(const ScenarioCommand& command)
{
    m_queue.append(command);
    runNext();
}

void CommandRunner::enqueueLine(const QString& line)
{
    QString error;
    // Line number 0 keeps the "line N:" prefix out of errors and answers. A blank or comment line
    // gives no error and an empty name, so it is skipped without any answer.
    const ScenarioCommand command = ScenarioParser::parseLine(line, 0, &error);
    if (!error.isEmpty())
        m_reply(QStringLiteral("error ") + error);
    else if (!command.name.isEmpty())
        enqueue(command);
}

void CommandRunner::runNext()
{
    // The loop stops as soon as a pause or wait-monitor sets m_waiting; the commands behind it
    // stay queued until finishWaiting runs the loop again.
    while (!m_waiting && !m_queue.isEmpty()) {
        const ScenarioCommand command = m_queue.takeFirst();
        const QString& name = command.name;
        if (name == QLatin1String("pause")) {
            m_waiting = true;
            // The parser demands exactly one argument. toInt gives 0 for text that is not a
            // number, so "pause x" ends almost at once. With this as the context, the timer does
            // not fire after the runner is gone.
            QTimer::singleShot(command.arguments.first().toInt(), this, [this] {
                m_reply(QStringLiteral("ok pause"));
                finishWaiting();
            });
        } else if (name == QLatin1String("wait-monitor")) {
            // Empty when no device was given; it is passed to isMonitored as it is.
            const QString device = command.arguments.value(0);
            if (m_sim.pbx->isMonitored(device)) {
                m_reply(QStringLiteral("ok wait-monitor"));
                // Already monitored: answer at once and go on to the next command without waiting.
                continue;
            }
            m_waiting = true;
            // The connection is stored so that the lambda can disconnect itself once the device is
            // monitored; until then every monitorsChanged checks again.
            m_waitConnection = connect(m_sim.pbx, &SimPbx::monitorsChanged, this, [this, device] {
                if (!m_sim.pbx->isMonitored(device))
                    return;
                disconnect(m_waitConnection);
                m_reply(QStringLiteral("ok wait-monitor"));
                finishWaiting();
            });
        } else if (name == QLatin1String("repeat")) {
            // Without a wait the scenario would spin for ever.
            const bool waits = std::any_of(m_script.cbegin(), m_script.cend(), [](const ScenarioCommand& c) {
                return c.name == QLatin1String("pause") || c.name == QLatin1String("wait-monitor");
            });
            if (!waits) {
                m_reply(QStringLiteral("error repeat needs a scenario with a pause"));
                continue;
            }
            m_reply(QStringLiteral("ok repeat"));
            // The script contains this repeat, so it comes round again after every pass. Commands
            // queued behind it stay after the new copy.
            m_queue = m_script + m_queue;
        } else if (name == QLatin1String("quit")) {
            m_reply(QStringLiteral("ok quit"));
            // Drops everything still queued, so nothing runs after quit.
            m_queue.clear();
            Q_EMIT quitRequested();
        } else {
            QString result;
            const bool ok = (this->*handlers().value(name))(command, &result);
            const QString prefix = command.lineNumber > 0 ? QStringLiteral("line %1: ").arg(command.lineNumber) : QString();
            m_reply((ok ? QStringLiteral("ok ") : QStringLiteral("error ")) + prefix + name
                    + (result.isEmpty() ? QString() : u' ' + result));
        }
    }
}

void CommandRunner::finishWaiting()
{
    m_waiting = false;
    // Not from inside the signal or timer that ended the wait.
    QTimer::singleShot(0, this, &CommandRunner::runNext);
}

bool CommandRunner::incoming(const ScenarioCommand& command, QString* result)
{
    // The parser guarantees at least two arguments. CALLED falls back to DEVICE when it is
    // omitted, so "incoming 030123 201" passes "201" twice.
    const QStringList& a = command.arguments;
    *result = QStringLiteral("call %1").arg(m_sim.pbx->startIncoming(a.at(0), a.at(1), a.value(2, a.at(1)))->id);
    return true;
}

bool CommandRunner::queued(const ScenarioCommand& command, QString* result)
{
    const QStringList& a = command.arguments;
    *result = QStringLiteral("call %1").arg(m_sim.pbx->startQueued(a.at(0), a.at(1), a.at(2))->id);
    return true;
}

bool CommandRunner::outgoing(const ScenarioCommand& command, QString* result)
{
    const QStringList& a = command.arguments;
    *result = QStringLiteral("call %1").arg(m_sim.pbx->startOutgoing(a.at(0), a.at(1), true)->id);
    return true;
}

bool CommandRunner::answer(const ScenarioCommand& command, QString* result)
{
    // callId is 0 when no @ID was given.
    SimCall* call = m_sim.pbx->callOrNewest(command.callId);
    if (!call) {
        *result = QStringLiteral("no such call");
        return false;
    }
    // Answering a connected call is refused, and the call is left unchanged.
    if (call->state == SimCall::State::Connected) {
        *result = QStringLiteral("call %1 is already connected").arg(call->id);
        return false;
    }
    *result = QStringLiteral("call %1").arg(call->id);
    m_sim.pbx->answer(call);
    return true;
}

bool CommandRunner::hangup(const ScenarioCommand& command, QString* result)
{
    // value(0) is empty when there are no arguments, so "local" is the only argument accepted;
    // "hangup foo" gets the usage.
    const bool local = command.arguments.value(0) == QLatin1String("local");
    if (!command.arguments.isEmpty() && !local) {
        *result = QStringLiteral("usage: hangup [@ID] [local]");
        return false;
    }
    SimCall* call = m_sim.pbx->callOrNewest(command.callId);
    if (!call) {
        *result = QStringLiteral("no such call");
        return false;
    }
    *result = QStringLiteral("call %1").arg(call->id);
    m_sim.pbx->clear(call, local);
    return true;
}

bool CommandRunner::transferIn(const ScenarioCommand& command, QString* result)
{
    const QStringList& a = command.arguments;
    *result = QStringLiteral("call %1").arg(m_sim.pbx->transferIn(a.at(0), a.at(1), a.at(2))->id);
    return true;
}

bool CommandRunner::transferOut(const ScenarioCommand& command, QString* result)
{
    SimCall* call = m_sim.pbx->callOrNewest(command.callId);
    if (!call) {
        *result = QStringLiteral("no such call");
        return false;
    }
    *result = QStringLiteral("call %1").arg(call->id);
    // parseLine has already taken any @ID out of the arguments, so the first argument is
    // DESTINATION.
    m_sim.pbx->transferOut(call, command.arguments.first());
    return true;
}

bool CommandRunner::raw(const ScenarioCommand& command, QString* result)
{
    // command.text is the rest of the line with its spaces kept. unescape reports a bad escape
    // through result, and that message becomes the text of the error answer.
    const QByteArray bytes = SimText::unescape(command.text, result);
    if (!result->isEmpty())
        return false;
    m_sim.pbx->sendToAll(bytes + '\n');
    return true;
}

bool CommandRunner::bytes(const ScenarioCommand& command, QString* result)
{
    // Same as raw, but without the line feed, so several lines or part of one can go out in one
    // write.
    const QByteArray bytes = SimText::unescape(command.text, result);
    if (!result->isEmpty())
        return false;
    m_sim.pbx->sendToAll(bytes);
    return true;
}

bool CommandRunner::split(const ScenarioCommand& command, QString* result)
{
    // For "split 5 DeviceInformation 201 0 ()" the text is "5 DeviceInformation 201 0 ()": space
    // is 1, firstLength is 5, and "Devic" goes in the first segment.
    const qsizetype space = command.text.indexOf(u' ');
    bool ok = false;
    const int firstLength = command.text.left(space).toInt(&ok);
    // space < 0 means there is no TEXT after N. A negative N is rejected as well.
    if (space < 0 || !ok || firstLength < 0) {
        *result = QStringLiteral("usage: split N TEXT");
        return false;
    }
    const QByteArray bytes = SimText::unescape(command.text.mid(space + 1), result);
    if (!result->isEmpty())
        return false;
    m_sim.pbx->splitToAll(bytes + '\n', firstLength);
    return true;
}

bool CommandRunner::sessionAnswer(const ScenarioCommand& command, QString*)
{
    // Nothing is checked here, so this always succeeds; ok, fail, none and other text are all
    // passed on as they are.
    m_sim.requests->setSessionAnswer(command.text.trimmed());
    return true;
}

bool CommandRunner::sessionDelay(const ScenarioCommand& command, QString* result)
{
    bool ok = false;
    // Exactly one argument is guaranteed by the parser. 0 is allowed, and a negative or
    // non-numeric value gets the usage.
    const int ms = command.arguments.first().toInt(&ok);
    if (!ok || ms < 0) {
        *result = QStringLiteral("usage: session-delay MS");
        return false;
    }
    m_sim.requests->setSessionDelayMs(ms);
    return true;
}

bool CommandRunner::failNext(const ScenarioCommand& command, QString*)
{
    // The reason is an empty string when it is omitted.
    m_sim.requests->failNext(command.arguments.first(), command.arguments.value(1));
    return true;
}

bool CommandRunner::drop(const ScenarioCommand&, QString*)
{
    m_sim.pbx->dropAll();
    return true;
}

bool CommandRunner::refuse(const ScenarioCommand& command, QString* result)
{
    const std::optional<bool> on = onOff(command, result);
    // If the argument is bad, setRefusing is never called and result keeps the usage from onOff.
    // Otherwise the server decides success and may write its own message.
    return on && m_sim.server->setRefusing(*on, result);
}

bool CommandRunner::stall(const ScenarioCommand& command, QString* result)
{
    const std::optional<bool> on = onOff(command, result);
    return on && m_sim.server->setStalling(*on, result);
}

bool CommandRunner::acceptClose(const ScenarioCommand& command, QString* result)
{
    const std::optional<bool> on = onOff(command, result);
    // setClosingAtOnce returns nothing, so success means only that the argument was on or off.
    if (on)
        m_sim.server->setClosingAtOnce(*on);
    return on.has_value();
}

bool CommandRunner::status(const ScenarioCommand&, QString* result)
{
    const QStringList lines = m_sim.pbx->statusLines();
    *result = lines.isEmpty() ? QStringLiteral("idle") : lines.join(QStringLiteral("; "));
    return true;
}
