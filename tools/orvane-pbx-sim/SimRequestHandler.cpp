/*
 * Answers each request line through a table that maps a request name to its handler and its
 * minimum word count. A request is checked for a known name, then a started session, then enough
 * words, then a queued forced failure, and only then does its handler run. Handlers check the
 * device, reply success or failure to the requesting session, and only after a success call into
 * SimPbx, whose events go to the monitoring sessions. Timers delay the session answer and the far
 * end's answer to a MakeCall.
 */
#include "orvane-pbx-sim/SimRequestHandler.h"

#include "orvane-pbx-sim/SimOutput.h"
#include "orvane-pbx-sim/SimPbx.h"
#include "orvane-pbx-sim/SimSession.h"
#include "orvane-pbx-sim/StliEvents.h"
#include "orvane-pbx-sim/StliLineWriter.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

SimRequestHandler::SimRequestHandler(SimPbx* pbx, QObject* parent) : QObject(parent), m_pbx(pbx)
{
}

const QHash<QString, SimRequestHandler::Request>& SimRequestHandler::requests()
{
    // Word counts include the request name: "MakeCall 100 5551234" has the three words MakeCall
    // needs.
    static const QHash<QString, Request> table = {
        {QStringLiteral("STLI"), {&SimRequestHandler::startSession, 1}},
        {QStringLiteral("MonitorStart"), {&SimRequestHandler::monitorStart, 2}},
        {QStringLiteral("MonitorStop"), {&SimRequestHandler::monitorStop, 2}},
        {QStringLiteral("MakeCall"), {&SimRequestHandler::makeCall, 3}},
        {QStringLiteral("AnswerCall"), {&SimRequestHandler::answerCall, 2}},
        {QStringLiteral("DeflectCall"), {&SimRequestHandler::deflectCall, 3}},
        {QStringLiteral("ClearConnection"), {&SimRequestHandler::clearConnection, 2}},
    };
    return table;
}

void SimRequestHandler::handleRequest(SimSession* session, const QString& line)
{
    // Splitting on single spaces turns two spaces in a row into an empty word; an empty line is
    // reported under the name "-".
    const QStringList words = line.split(u' ');
    const QString name = words.first();
    const auto it = requests().constFind(name);
    if (it == requests().cend()) {
        reply(session, StliEvents::failure(name.isEmpty() ? QStringLiteral("-") : name, QStringLiteral("unknownRequest")));
        return;
    }
    if (name != QLatin1String("STLI") && !session->sessionStarted()) {
        reply(session, StliEvents::failure(name, QStringLiteral("noSession")));
        return;
    }
    if (words.size() < it->minWords) {
        reply(session, StliEvents::failure(name, QStringLiteral("invalidRequest")));
        return;
    }
    // The forced failure is checked last, so a request rejected for its session or word count
    // leaves the queued failure for the next well-formed request of that name.
    if (m_failNext.contains(name)) {
        reply(session, StliEvents::failure(name, m_failNext.take(name)));
        return;
    }
    (this->*(it->handler))(session, words);
}

void SimRequestHandler::failNext(const QString& request, const QString& reason)
{
    // A name holds one pending failure; a second call replaces its reason.
    m_failNext.insert(request, reason.isEmpty() ? QStringLiteral("rejected") : reason);
}

void SimRequestHandler::reply(SimSession* session, const QString& line)
{
    session->writer()->writeLine(line);
}

bool SimRequestHandler::checkDevice(SimSession* session, const QString& request, const QString& device)
{
    if (m_pbx->knowsDevice(device))
        return true;
    reply(session, StliEvents::failure(request, QStringLiteral("unknownDevice")));
    return false;
}

void SimRequestHandler::startSession(SimSession* session, const QStringList&)
{
    if (m_sessionDelayMs <= 0) {
        answerSession(session);
        return;
    }
    SimOutput::line(QStringLiteral("note %1 session answer in %2 ms").arg(session->id()).arg(m_sessionDelayMs));
    // The session is the timer's context, so the answer is dropped if the session is destroyed
    // before the delay ends.
    QTimer::singleShot(m_sessionDelayMs, session, [this, session] { answerSession(session); });
}

void SimRequestHandler::answerSession(SimSession* session)
{
    // Only "fail" leaves the session unstarted; "none" starts it with no reply, and any text other
    // than the three keywords is sent as the reply line itself.
    if (m_sessionAnswer == QLatin1String("none")) {
        session->setSessionStarted(true);
    } else if (m_sessionAnswer == QLatin1String("fail")) {
        session->setSessionStarted(false);
        reply(session, StliEvents::failure(QStringLiteral("STLI"), QString()));
    } else {
        session->setSessionStarted(true);
        reply(session, m_sessionAnswer == QLatin1String("ok") ? StliEvents::success(QStringLiteral("STLI"))
                                                                : m_sessionAnswer);
    }
}

void SimRequestHandler::monitorStart(SimSession* session, const QStringList& words)
{
    const QString& device = words.at(1);
    if (!checkDevice(session, words.first(), device))
        return;
    session->addMonitor(device);
    SimOutput::line(QStringLiteral("monitor %1 %2").arg(session->id()).arg(device));
    // The success goes out before the DeviceInformation line, which goes only to this session and
    // gives it the device's current calls.
    reply(session, StliEvents::success(words.first()));
    m_pbx->sendDeviceInformation(device, session);
    m_pbx->noteMonitorsChanged();
}

void SimRequestHandler::monitorStop(SimSession* session, const QStringList& words)
{
    // No device check here, so stopping an unknown or unmonitored device still succeeds.
    session->removeMonitor(words.at(1));
    SimOutput::line(QStringLiteral("unmonitor %1 %2").arg(session->id()).arg(words.at(1)));
    reply(session, StliEvents::success(words.first()));
    m_pbx->noteMonitorsChanged();
}

void SimRequestHandler::makeCall(SimSession* session, const QStringList& words)
{
    const QString& device = words.at(1);
    const QString& number = words.at(2);
    if (!checkDevice(session, words.first(), device))
        return;
    // Example: "+4930*1#" is dialable; "12a" and "+" are not.
    static const QRegularExpression dialable(QStringLiteral("^\\+?[0-9*#]+$"));
    if (!dialable.match(number).hasMatch()) {
        reply(session, StliEvents::failure(words.first(), QStringLiteral("invalidNumber")));
        return;
    }
    // A call at the device in any state makes it busy.
    if (m_pbx->callAt(device)) {
        reply(session, StliEvents::failure(words.first(), QStringLiteral("deviceBusy")));
        return;
    }
    // Success is replied before startOutgoing so that it comes before the call's events on a link
    // monitoring the device.
    reply(session, StliEvents::success(words.first()));
    const int id = m_pbx->startOutgoing(device, number, false)->id;
    if (m_answerDelayMs < 0)
        return;
    // The timer looks the call up by id because the pointer may be stale by then, and it answers
    // only a call that still exists and is still Initiated.
    QTimer::singleShot(m_answerDelayMs, m_pbx, [pbx = QPointer<SimPbx>(m_pbx), id] {
        SimCall* c = pbx ? pbx->call(id) : nullptr;
        if (c && c->state == SimCall::State::Initiated)
            pbx->answer(c);
    });
}

void SimRequestHandler::answerCall(SimSession* session, const QStringList& words)
{
    const QString& device = words.at(1);
    if (!checkDevice(session, words.first(), device))
        return;
    // Only the newest ringing or queued call is answered; a connected or initiated call does not
    // count.
    SimCall* c = m_pbx->callAt(device, {SimCall::State::Alerting, SimCall::State::Queued});
    if (!c) {
        reply(session, StliEvents::failure(words.first(), QStringLiteral("noCall")));
        return;
    }
    reply(session, StliEvents::success(words.first()));
    m_pbx->answer(c);
}

void SimRequestHandler::deflectCall(SimSession* session, const QStringList& words)
{
    // The destination comes first, the own device second.
    const QString& destination = words.at(1);
    const QString& device = words.at(2);
    if (!checkDevice(session, words.first(), device))
        return;
    SimCall* c = m_pbx->callAt(device, {SimCall::State::Alerting, SimCall::State::Queued});
    // Nothing rings at the own device but a call rings at the first one: the
    // own device takes that call over (a colleague's call picked up).
    SimCall* ringing = c ? nullptr : m_pbx->callAt(destination, {SimCall::State::Alerting, SimCall::State::Queued});
    if (!c && !ringing) {
        reply(session, StliEvents::failure(words.first(), QStringLiteral("noCall")));
        return;
    }
    reply(session, StliEvents::success(words.first()));
    if (ringing)
        m_pbx->pickUp(ringing, device);
    else
        m_pbx->deflect(c, destination);
}

void SimRequestHandler::clearConnection(SimSession* session, const QStringList& words)
{
    const QString& device = words.at(1);
    if (!checkDevice(session, words.first(), device))
        return;
    // The newest call in any state is cleared as released by the device, so only the device's own
    // connection clears.
    SimCall* c = m_pbx->callAt(device);
    if (!c) {
        reply(session, StliEvents::failure(words.first(), QStringLiteral("noCall")));
        return;
    }
    reply(session, StliEvents::success(words.first()));
    m_pbx->clear(c, true);
}
