/*
 * Publishes the application on the session bus and turns incoming method calls into calls of the
 * handlers the application supplies. Each adaptor method that needs the application wraps its work
 * in runWhenReady, so a call that arrives before setHandlers is queued and runs, in arrival order,
 * once setHandlers marks the service ready. Methods that answer later mark their message for a
 * delayed reply and send the reply or a D-Bus error themselves on the session bus. replyWhenDone
 * turns a handler's Failure into that answer, and the emit methods only forward to the adaptor's
 * signals.
 */
#include "orvane/OrvaneDBusService.h"

#include "orvane/OrvaneTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <utility>

namespace {

QString serviceName()
{
    return QString::fromLatin1(OrvaneDBusService::kServiceName);
}

} // namespace

OrvaneDBusService::OrvaneDBusService(const Handlers& handlers, QObject* parent)
    : QObject(parent), m_handlers(handlers), m_adaptor(new OrvaneDBusAdaptor(this))
{ }

void OrvaneDBusService::emitCallStarted(const QString& line, const QString& direction, const QString& number)
{
    Q_EMIT m_adaptor->CallStarted(line, direction, number);
}

void OrvaneDBusService::emitCallerIdentified(const QString& line, const QString& name,
    const QString& organization, const QString& number, const QString& source)
{
    Q_EMIT m_adaptor->CallerIdentified(line, name, organization, number, source);
}

void OrvaneDBusService::emitCallEnded(const QString& line)
{
    Q_EMIT m_adaptor->CallEnded(line);
}

void OrvaneDBusService::emitLineStatusChanged(const QString& line, const QString& status)
{
    Q_EMIT m_adaptor->LineStatusChanged(line, status);
}

void OrvaneDBusService::setHandlers(const Handlers& handlers)
{
    m_handlers = handlers;
    // m_ready is set before the queue runs, so work that a queued call schedules through
    // runWhenReady runs at once instead of being queued again. std::exchange leaves the queue
    // empty, so each waiting call runs only once.
    m_ready = true;
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const auto& work : waiting)
        work();
}

void OrvaneDBusService::runWhenReady(std::function<void()> work)
{
    if (m_ready)
        work();
    else
        m_waiting.append(std::move(work));
}

bool OrvaneDBusService::registerService(bool* noBus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    *noBus = !bus.isConnected();
    if (*noBus) {
        KVLog::logSelf(
            KV_SELF, true, KVLogCondition::always(), "no D-Bus session bus: %@", bus.lastError().message());
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot publish %s: %@", kObjectPath,
            bus.lastError().message());
    }
    // DontQueueService with DontAllowReplacement: when another process owns the name, this one
    // neither waits in line for it nor takes it over. The reply is then not ServiceRegistered, so
    // the result is false.
    const auto reply = bus.interface()->registerService(serviceName(),
        QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool OrvaneDBusService::conflictingProductIsRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the companion cannot be detected and is reported as not running; an
    // invalid reply counts the same.
    if (!bus.isConnected())
        return false;
    const auto reply = bus.interface()->isServiceRegistered(QString::fromLatin1(kConflictingServiceName));
    return reply.isValid() && reply.value();
}

OrvaneDBusAdaptor::OrvaneDBusAdaptor(OrvaneDBusService* service)
    : QDBusAbstractAdaptor(service), m_service(service)
{ }

OrvaneDBusService::Done OrvaneDBusAdaptor::replyWhenDone(const QDBusMessage& message)
{
    // The slot's own return value is then not sent. The closure keeps its captured copy of the
    // message and answers it when the handler calls done.
    message.setDelayedReply(true);
    return [message](const OrvaneDBusService::Failure& failure) {
        if (!failure.failed()) {
            QDBusConnection::sessionBus().send(message.createReply(true));
            return;
        }
        // A failure with invalidArgument set becomes kErrorInvalidArgument and any other failure
        // kErrorFailed; both carry the handler's sentence as the error message.
        const char* name = failure.invalidArgument ? OrvaneDBusService::kErrorInvalidArgument
                                                   : OrvaneDBusService::kErrorFailed;
        QDBusConnection::sessionBus().send(
            message.createErrorReply(QString::fromLatin1(name), failure.message));
    };
}

bool OrvaneDBusAdaptor::MakeCall(const QString& number, const QDBusMessage& message)
{
    OrvaneDBusService::Done done = replyWhenDone(message);
    m_service->runWhenReady([this, number, done] {
        if (m_service->handlers().makeCall)
            m_service->handlers().makeCall(number, done);
        else
            done({ QStringLiteral("Orvane cannot dial."), false });
    });
    return false; // not sent: the delayed reply answers
}

bool OrvaneDBusAdaptor::HangUp(const QDBusMessage& message)
{
    OrvaneDBusService::Done done = replyWhenDone(message);
    m_service->runWhenReady([this, done] {
        done(m_service->handlers().hangUp ? m_service->handlers().hangUp()
                                          : OrvaneDBusService::Failure { QStringLiteral("Orvane cannot hang up.") });
    });
    return false;
}

QString OrvaneDBusAdaptor::GetLastCallersNumber(const QDBusMessage& message)
{
    message.setDelayedReply(true);
    m_service->runWhenReady([this, message] {
        // Without a handler the reply is an empty string rather than an error.
        const QString number
            = m_service->handlers().lastCallersNumber ? m_service->handlers().lastCallersNumber() : QString();
        QDBusConnection::sessionBus().send(message.createReply(number));
    });
    return {};
}

QString OrvaneDBusAdaptor::GetVersion()
{
    return QCoreApplication::applicationVersion();
}

QString OrvaneDBusAdaptor::GetStatus(const QDBusMessage& message)
{
    message.setDelayedReply(true);
    m_service->runWhenReady([this, message] {
        const QString status = m_service->handlers().status ? m_service->handlers().status() : QString();
        QDBusConnection::sessionBus().send(message.createReply(status));
    });
    return {};
}

void OrvaneDBusAdaptor::OpenURL(const QString& url, const QDBusMessage& message)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling), "%@", url);
    message.setDelayedReply(true);
    m_service->runWhenReady([this, url, message] {
        OrvaneDBusService::Failure failure;
        if (m_service->handlers().openURL)
            failure = m_service->handlers().openURL(url);
        // Unlike replyWhenDone, this answers every failure with kErrorInvalidArgument, whatever
        // its invalidArgument flag. Without a handler the failure stays empty and a plain reply
        // goes out.
        QDBusConnection::sessionBus().send(failure.failed()
                ? message.createErrorReply(QString::fromLatin1(OrvaneDBusService::kErrorInvalidArgument), failure.message)
                : message.createReply());
    });
}

bool OrvaneDBusAdaptor::DialSelection(const QDBusMessage& message)
{
    OrvaneDBusService::Done done = replyWhenDone(message);
    m_service->runWhenReady([this, done] {
        if (m_service->handlers().dialSelection)
            m_service->handlers().dialSelection(done);
        else
            done({ QStringLiteral("Orvane cannot dial the selection."), false });
    });
    return false;
}

void OrvaneDBusAdaptor::Activate()
{
    // No delayed reply is set, so the bus answers at once; the activation itself may run later,
    // once the handlers are set.
    m_service->runWhenReady([this] {
        if (m_service->handlers().activate)
            m_service->handlers().activate();
    });
}
