/*
 * Queues dial requests while the provided line is not connected. dial sends at once only when the
 * line is connected and nothing is waiting; otherwise the request gets a single-shot deadline
 * timer and joins m_pending. sendPending drains the queue in order while the line stays connected
 * and runs again on the connected notification. A deadline that fires calls drop, which removes
 * the request, logs it, tells the drop handler and completes with false.
 */
#include "connections/DialRequestQueue.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/NotificationCenter.h"

#include <QTimer>

#include <algorithm>

DialRequestQueue::DialRequestQueue(LineProvider line, QObject* parent) : QObject(parent), m_line(std::move(line))
{
    // Once the observers of the login (the manager starts the line monitor)
    // have run, the waiting requests go out.
    NotificationCenter::defaultCenter().addObserver(this,
        QString(KVTelephonyConnectionConnectedSuccessfullyNotification), nullptr,
        [this](const KVNotification&) { QTimer::singleShot(0, this, &DialRequestQueue::sendPending); });
}

DialRequestQueue::~DialRequestQueue()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

KVTelephonyConnection* DialRequestQueue::connectedLine() const
{
    KVTelephonyConnection* line = m_line ? m_line() : nullptr;
    return line && line->isConnected() ? line : nullptr;
}

void DialRequestQueue::dial(const QString& number, Completion completion)
{
    Request request { m_nextId++, number, std::move(completion), nullptr };
    KVTelephonyConnection* line = connectedLine();
    // With requests already waiting, a new one joins the queue even on a connected line, so calls
    // go out in the order they were requested.
    if (line && m_pending.isEmpty()) {
        send(line, std::move(request));
        return;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
        "the line is not connected: the call to %@ waits up to %d seconds for it", KVLoggedNumber{number},
        m_waitMs / 1000);
    request.deadline = new QTimer(this);
    request.deadline->setSingleShot(true);
    const quint64 id = request.id;
    // The lambda captures the id rather than a position, because earlier requests may leave the
    // queue first.
    connect(request.deadline, &QTimer::timeout, this, [this, id] { drop(id); });
    request.deadline->start(m_waitMs);
    m_pending.append(std::move(request));
    // The line may already be connected while older requests still wait, so the queue is drained
    // at once.
    sendPending();
}

void DialRequestQueue::sendPending()
{
    while (!m_pending.isEmpty()) {
        KVTelephonyConnection* line = connectedLine();
        if (!line)
            return;
        Request request = m_pending.takeFirst();
        // If the deadline fires before its deferred deletion, drop finds no request with that id
        // and returns.
        request.deadline->deleteLater();
        send(line, std::move(request));
    }
}

void DialRequestQueue::send(KVTelephonyConnection* line, Request request)
{
    // A refusal by the line goes straight to the completion and is not retried.
    const bool sent = line->makeCallTo(request.number);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "calling %@ on %@: %s", KVLoggedNumber{request.number}, line->name(),
        sent ? "request sent" : "request refused");
    if (request.completion)
        request.completion(sent);
}

void DialRequestQueue::drop(quint64 id)
{
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), [id](const Request& r) { return r.id == id; });
    if (it == m_pending.end())
        return;
    Request request = *it;
    m_pending.erase(it);
    request.deadline->deleteLater();
    // The line is read without the connected check so the message names the line the request
    // waited for.
    KVTelephonyConnection* line = m_line ? m_line() : nullptr;
    const QString lineName = line ? line->name() : QString();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
        "the call to %@ was dropped: the line %@ was not connected within %d seconds", KVLoggedNumber{request.number},
        lineName.isEmpty() ? QStringLiteral("(none)") : lineName, m_waitMs / 1000);
    if (m_dropHandler)
        m_dropHandler(request.number, lineName);
    if (request.completion)
        request.completion(false);
}
