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
    : QObject(parent), m_handlers(handlers)
{
    new OrvaneDBusAdaptor(this);
}

void OrvaneDBusService::setHandlers(const Handlers& handlers)
{
    m_handlers = handlers;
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
    const auto reply = bus.interface()->registerService(serviceName(),
        QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool OrvaneDBusService::conflictingProductIsRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto reply = bus.interface()->isServiceRegistered(QString::fromLatin1(kConflictingServiceName));
    return reply.isValid() && reply.value();
}

OrvaneDBusAdaptor::OrvaneDBusAdaptor(OrvaneDBusService* service)
    : QDBusAbstractAdaptor(service), m_service(service)
{ }

bool OrvaneDBusAdaptor::MakeCall(const QString& number, const QDBusMessage& message)
{
    message.setDelayedReply(true);
    m_service->runWhenReady([this, number, message] {
        const auto reply = [message](bool dialled) { QDBusConnection::sessionBus().send(message.createReply(dialled)); };
        if (m_service->handlers().makeCall)
            m_service->handlers().makeCall(number, reply);
        else
            reply(false);
    });
    return false; // not sent: the delayed reply answers
}

bool OrvaneDBusAdaptor::HangUp(const QDBusMessage& message)
{
    message.setDelayedReply(true);
    m_service->runWhenReady([this, message] {
        const bool done = m_service->handlers().hangUp && m_service->handlers().hangUp();
        QDBusConnection::sessionBus().send(message.createReply(done));
    });
    return false;
}

QString OrvaneDBusAdaptor::GetLastCallersNumber(const QDBusMessage& message)
{
    message.setDelayedReply(true);
    m_service->runWhenReady([this, message] {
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

void OrvaneDBusAdaptor::OpenURL(const QString& url)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling), "%@", url);
    m_service->runWhenReady([this, url] {
        if (m_service->handlers().openURL)
            m_service->handlers().openURL(url);
    });
}

void OrvaneDBusAdaptor::DialSelection()
{
    m_service->runWhenReady([this] {
        if (m_service->handlers().dialSelection)
            m_service->handlers().dialSelection();
    });
}

void OrvaneDBusAdaptor::Activate()
{
    m_service->runWhenReady([this] {
        if (m_service->handlers().activate)
            m_service->handlers().activate();
    });
}
