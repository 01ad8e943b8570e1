/*
 * Keeps the simulated calls in a list, oldest first, together with the client sessions. Each call
 * operation changes that list and then writes the matching event lines, plus a DeviceInformation
 * line with the device's current calls, to every session monitoring the call's device. The call
 * pointers it hands out point into the list, so they must be looked up again by id after calls are
 * added or removed. A session leaves the list when its link closes.
 */
#include "orvane-pbx-sim/SimPbx.h"

#include "orvane-pbx-sim/SimOutput.h"
#include "orvane-pbx-sim/SimSession.h"
#include "orvane-pbx-sim/StliEvents.h"
#include "orvane-pbx-sim/StliLineWriter.h"

SimPbx::SimPbx(QObject* parent) : QObject(parent)
{
}

void SimPbx::addSession(SimSession* session)
{
    m_sessions.append(session);
    // The session is deleted later rather than at once because the signal comes from the session's
    // own code; monitorsChanged follows because its monitors no longer count.
    connect(session, &SimSession::closed, this, [this](SimSession* closed) {
        SimOutput::line(QStringLiteral("client %1 closed").arg(closed->id()));
        m_sessions.removeAll(closed);
        closed->deleteLater();
        Q_EMIT monitorsChanged();
    });
}

bool SimPbx::isMonitored(const QString& device) const
{
    for (const SimSession* session : m_sessions)
        if (device.isEmpty() ? !session->monitors().isEmpty() : session->isMonitoring(device))
            return true;
    return false;
}

SimCall* SimPbx::addCall(SimCall::Direction direction, const QString& device, const QString& party,
                         const QString& called, SimCall::State state)
{
    SimCall call;
    call.id = m_nextCallId++;
    call.direction = direction;
    call.device = device;
    call.party = party;
    call.called = called;
    call.state = state;
    m_calls.append(call);
    // The call is still created when nobody monitors the device; only a note is printed.
    if (!isMonitored(device))
        SimOutput::line(QStringLiteral("note no client monitors %1").arg(device));
    // The pointer stays valid only until m_calls next changes.
    return &m_calls.last();
}

void SimPbx::removeCall(SimCall* call)
{
    // Device and id are copied first because call points into the list and dangles once its entry
    // is removed; the DeviceInformation sent afterwards lists only the calls left at the device,
    // possibly none.
    const QString device = call->device;
    const int id = call->id;
    m_calls.removeIf([id](const SimCall& c) { return c.id == id; });
    sendDeviceInformation(device);
}

SimCall* SimPbx::call(int id)
{
    for (SimCall& c : m_calls)
        if (c.id == id)
            return &c;
    return nullptr;
}

SimCall* SimPbx::callOrNewest(int id)
{
    if (id > 0)
        return call(id);
    // An id of zero or less picks the newest call of any device, or null when there are no calls.
    return m_calls.isEmpty() ? nullptr : &m_calls.last();
}

SimCall* SimPbx::callAt(const QString& device, const QList<SimCall::State>& states)
{
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
        if (it->device == device && (states.isEmpty() || states.contains(it->state)))
            return &*it;
    return nullptr;
}

SimCall* SimPbx::startIncoming(const QString& caller, const QString& device, const QString& called)
{
    SimCall* c = addCall(SimCall::Direction::Incoming, device, caller, called, SimCall::State::Alerting);
    sendEvent(device, StliEvents::delivered(device, c->id, device, caller, called));
    sendDeviceInformation(device);
    return c;
}

SimCall* SimPbx::startQueued(const QString& caller, const QString& queue, const QString& device)
{
    SimCall* c = addCall(SimCall::Direction::Incoming, device, caller, queue, SimCall::State::Queued);
    sendEvent(device, StliEvents::queued(device, c->id, queue, caller, queue));
    sendDeviceInformation(device);
    return c;
}

SimCall* SimPbx::startOutgoing(const QString& device, const QString& called, bool dialledOnThePhone)
{
    SimCall* c = addCall(SimCall::Direction::Outgoing, device, called, called, SimCall::State::Initiated);
    // Initiated is sent only when the phone itself dialled, so a MakeCall starts without it;
    // Originated always follows the DeviceInformation line.
    if (dialledOnThePhone)
        sendEvent(device, StliEvents::initiated(device, c->id));
    sendDeviceInformation(device);
    sendEvent(device, StliEvents::originated(device, c->id, device, called));
    return c;
}

SimCall* SimPbx::transferIn(const QString& caller, const QString& by, const QString& device)
{
    // A transferred-in call starts connected, with the transferring party stored as the called
    // number.
    SimCall* c = addCall(SimCall::Direction::Incoming, device, caller, by, SimCall::State::Connected);
    sendEvent(device, StliEvents::transferred(device, c->id, by, caller, {device, caller}));
    sendDeviceInformation(device);
    return c;
}

void SimPbx::answer(SimCall* c)
{
    c->state = SimCall::State::Connected;
    // The device and the party swap places in the Established arguments depending on direction,
    // and an outgoing call passes the party again where an incoming one passes the dialled number.
    if (c->direction == SimCall::Direction::Incoming)
        sendEvent(c->device, StliEvents::established(c->device, c->id, c->device, c->party, c->called));
    else
        sendEvent(c->device, StliEvents::established(c->device, c->id, c->party, c->device, c->party));
    sendDeviceInformation(c->device);
}

void SimPbx::clear(SimCall* c, bool releasedByDevice)
{
    // When the other party hangs up, its connection clears first; then the
    // call is over at the device too, as on a two-party call.
    if (!releasedByDevice)
        sendEvent(c->device, StliEvents::connectionCleared(c->device, c->id, c->party));
    sendEvent(c->device, StliEvents::connectionCleared(c->device, c->id, c->device));
    removeCall(c);
}

void SimPbx::deflect(SimCall* c, const QString& destination)
{
    sendEvent(c->device, StliEvents::diverted(c->device, c->id, c->device, destination));
    removeCall(c);
}

void SimPbx::pickUp(SimCall* c, const QString& device)
{
    // Caller and called are copied because deflect removes the call and c dangles afterwards; the
    // old device sees Diverted, the new one a Delivered call with a new id.
    const QString caller = c->party;
    const QString called = c->called;
    deflect(c, device);
    startIncoming(caller, device, called);
}

void SimPbx::transferOut(SimCall* c, const QString& destination)
{
    sendEvent(c->device, StliEvents::transferred(c->device, c->id, c->device, c->party, {destination, c->party}));
    sendEvent(c->device, StliEvents::connectionCleared(c->device, c->id, c->device));
    removeCall(c);
}

// Example: calls 3 (alerting) and 5 (connect) at device 100 give the connections "3:alerting" and
// "5:connect". With only set, the line goes to that one session, as when a monitor starts.
void SimPbx::sendDeviceInformation(const QString& device, SimSession* only)
{
    QStringList connections;
    for (const SimCall& c : m_calls)
        if (c.device == device)
            connections << QStringLiteral("%1:%2").arg(c.id).arg(c.stateName());
    const QString line = StliEvents::deviceInformation(device, connections);
    if (only)
        only->writer()->writeLine(line);
    else
        sendEvent(device, line);
}

void SimPbx::sendEvent(const QString& device, const QString& line)
{
    // Sessions that do not monitor the device get nothing, so an event with no monitor is lost.
    for (SimSession* session : m_sessions)
        if (session->isMonitoring(device))
            session->writer()->writeLine(line);
}

void SimPbx::sendToAll(const QByteArray& bytes)
{
    // Raw bytes reach every session, whether or not it started a session or monitors anything.
    for (SimSession* session : m_sessions)
        session->writer()->writeBytes(bytes);
}

void SimPbx::splitToAll(const QByteArray& bytes, qsizetype firstLength)
{
    for (SimSession* session : m_sessions)
        session->writer()->writeSplit(bytes, firstLength, m_splitDelayMs);
}

void SimPbx::dropAll()
{
    // The list is copied because closing a session can lead its closed handler to remove it from
    // m_sessions while the loop runs.
    const QList<SimSession*> sessions = m_sessions;
    for (SimSession* session : sessions)
        session->close();
}

QStringList SimPbx::statusLines() const
{
    QStringList lines;
    for (const SimSession* session : m_sessions)
        lines << QStringLiteral("client %1 session=%2 monitors=%3")
                     .arg(session->id())
                     .arg(session->sessionStarted() ? QStringLiteral("yes") : QStringLiteral("no"))
                     .arg(session->monitors().join(u','));
    // Example line: "call 3 100 from 5551234 alerting"; the four-string arg fills %2 to %5 in one
    // step.
    for (const SimCall& c : m_calls)
        lines << QStringLiteral("call %1 %2 %3 %4 %5")
                     .arg(c.id)
                     .arg(c.device, c.direction == SimCall::Direction::Incoming ? QStringLiteral("from")
                                                                                 : QStringLiteral("to"),
                          c.party, c.stateName());
    return lines;
}
