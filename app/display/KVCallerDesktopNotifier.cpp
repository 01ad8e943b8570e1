#include "KVCallerDesktopNotifier.h"

#include "KVCallerIDGhostWindowContactView.h"
#include "KVDisplayDefaults.h"

#include <KVFoundation/KVLog.h>
#include <KVFoundation/KVStringExtensions.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

namespace {

const KVTraceKey kTraceCallerID("TraceCallerIDGhostWindow");

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDesktopEntry = QStringLiteral("org.orvane.Orvane");

QString singleLine(const QString& text)
{
    return text.simplified();
}

// A name or organisation from outside, isolated so that a direction
// override in it cannot reorder the rest of the notification.
QString isolatedLine(const QString& text)
{
    return KV::isolatedText(singleLine(text));
}

} // namespace

KVCallerDesktopNotifier::KVCallerDesktopNotifier(UserDefaults& defaults, QObject* parent)
    : KVCallerDesktopNotifier(defaults, QDBusConnection::sessionBus(), parent)
{
}

KVCallerDesktopNotifier::KVCallerDesktopNotifier(UserDefaults& defaults, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_bus(bus)
{
}

void KVCallerDesktopNotifier::setConfiguredConnectionCount(std::function<int()> count)
{
    m_configuredConnectionCount = std::move(count);
}

QString KVCallerDesktopNotifier::summaryForCallerInformation(const QVariantMap& callerInformation)
{
    return isolatedLine(callerInformation.value(QStringLiteral("name")).toString());
}

QString KVCallerDesktopNotifier::bodyForCallerInformation(const QVariantMap& callerInformation,
                                                          int configuredConnectionCount)
{
    QStringList lines;
    const QString organization = isolatedLine(callerInformation.value(QStringLiteral("organization")).toString());
    if (!organization.isEmpty())
        lines.append(organization);
    const QString number = KVCallerIDGhostWindowContactView::numberConnectionStringWithPhoneNumber(
        singleLine(callerInformation.value(QStringLiteral("phoneNumber")).toString()),
        singleLine(callerInformation.value(QStringLiteral("connectionName")).toString()), configuredConnectionCount);
    if (!number.isEmpty())
        lines.append(number);
    return lines.join(QLatin1Char('\n')).toHtmlEscaped();
}

bool KVCallerDesktopNotifier::postNotificationForCallerInformation(const QVariantMap& callerInformation)
{
    if (!KVDisplayDefaults::boolForKey(m_defaults, KVDisplayDefaults::kPostDesktopNotificationForCalls, false))
        return false;
    const QString summary = summaryForCallerInformation(callerInformation);
    if (summary.isEmpty())
        return false;

    const QString uid = callerInformation.value(QStringLiteral("uid")).toString();
    const int connectionCount = m_configuredConnectionCount ? m_configuredConnectionCount() : 1;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), kDesktopEntry},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
    };
    call << QGuiApplication::applicationDisplayName() << m_notificationIds.value(uid, 0u) << kDesktopEntry << summary
         << bodyForCallerInformation(callerInformation, connectionCount) << QStringList() << hints << qint32(-1);

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, uid](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "desktop notification failed: %@ %@",
                           reply.error().name(), reply.error().message());
            Q_EMIT notificationFinished(uid, 0);
            return;
        }
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerID), "desktop notification %u for line %@",
                       reply.value(), uid);
        m_notificationIds.insert(uid, reply.value());
        Q_EMIT notificationFinished(uid, reply.value());
    });
    return true;
}
