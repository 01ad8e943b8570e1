/*
 * Follows system sleep and wake through logind's PrepareForSleep signal on the system bus and
 * holds a "delay" sleep inhibitor, so the sleep handler can run before the system suspends.
 * registerForSystemPower connects the signal and takes the lock. prepareForSleep runs the sleep
 * handler and then drops the lock; on wake it runs the wake handler and takes a new lock.
 * Deregistration, which the destructor also runs, releases the lock every time but disconnects the
 * signal only after a successful registration.
 */
#include "orvane/SystemPowerMonitor.h"

#include "KVFoundation/KVLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SystemPowerMonitor::SystemPowerMonitor(QObject* parent) : QObject(parent)
{ }

SystemPowerMonitor::~SystemPowerMonitor()
{
    deregisterSystemSleepAndWakeupNotifications();
}

void SystemPowerMonitor::setHandlers(
    std::function<void()> systemWillSleep, std::function<void()> systemWokeUp)
{
    m_systemWillSleep = std::move(systemWillSleep);
    m_systemWokeUp = std::move(systemWokeUp);
}

bool SystemPowerMonitor::registerForSystemPower()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()
        || !bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
            SLOT(prepareForSleep(bool)))) {
        // Reached when the system bus is unreachable or the signal cannot be connected; then no
        // lock is taken and m_registered stays false.
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "IORegisterForSystemPower failed: %@",
            bus.lastError().message());
        return false;
    }
    m_registered = true;
    takeInhibitor();
    return true;
}

void SystemPowerMonitor::deregisterSystemSleepAndWakeupNotifications()
{
    // Assigning an empty descriptor closes the held one, which releases the lock even when
    // registration never succeeded.
    m_inhibitor = QDBusUnixFileDescriptor();
    if (!m_registered)
        return;
    m_registered = false;
    if (!QDBusConnection::systemBus().disconnect(kService, kPath, kInterface,
            QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool))))
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "IODeregisterForSystemPower failed");
}

void SystemPowerMonitor::takeInhibitor()
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    // logind's Inhibit arguments are what to inhibit, who, why and the mode; the lock lasts as
    // long as the returned file descriptor stays open.
    call << QStringLiteral("sleep") << QStringLiteral("Orvane")
         << QStringLiteral("Disconnecting the telephone lines") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply
        = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "could not take the sleep delay lock: %@",
            reply.error().message());
        // On failure no lock is held and holdsInhibitor() reports false until a later wake-up
        // takes one.
        return;
    }
    m_inhibitor = reply.value();
}

void SystemPowerMonitor::prepareForSleep(bool sleeping)
{
    if (sleeping) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "system will sleep");
        // The handler runs before the descriptor is closed, so its work is done while the system
        // still waits.
        if (m_systemWillSleep)
            m_systemWillSleep();
        // Closing the descriptor allows the power change.
        m_inhibitor = QDBusUnixFileDescriptor();
    } else {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "system woke up");
        if (m_systemWokeUp)
            m_systemWokeUp();
        // Each wake-up takes a fresh lock, so the next sleep is delayed again.
        takeInhibitor();
    }
}
