#include "OrvaneDBusService.h"

#include <KVFoundation/KVLog.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

const KVTraceKey kTraceURLHandling("TraceURLHandling");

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
    if (!m_service->handlers().makeCall)
        return false;
    message.setDelayedReply(true);
    m_service->handlers().makeCall(number, [message](bool dialled) {
        QDBusConnection::sessionBus().send(message.createReply(dialled));
    });
    return false; // not sent: the reply above answers
}

bool OrvaneDBusAdaptor::HangUp()
{
    return m_service->handlers().hangUp && m_service->handlers().hangUp();
}

QString OrvaneDBusAdaptor::GetLastCallersNumber()
{
    return m_service->handlers().lastCallersNumber ? m_service->handlers().lastCallersNumber() : QString();
}

QString OrvaneDBusAdaptor::GetVersion()
{
    return QCoreApplication::applicationVersion();
}

void OrvaneDBusAdaptor::OpenURL(const QString& url)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceURLHandling), "%@", url);
    if (m_service->handlers().openURL)
        m_service->handlers().openURL(url);
}

void OrvaneDBusAdaptor::DialSelection()
{
    if (m_service->handlers().dialSelection)
        m_service->handlers().dialSelection();
}

void OrvaneDBusAdaptor::Activate()
{
    if (m_service->handlers().activate)
        m_service->handlers().activate();
}
