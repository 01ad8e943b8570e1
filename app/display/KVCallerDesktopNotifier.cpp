/*
 * Posts caller information to the freedesktop notification service over D-Bus and keeps one
 * notification per call on each line. For each line, m_lines stores the call id, the id the server
 * returned, whether a Notify call is still unanswered, whether the call has ended, and at most one
 * queued update. postNotificationForCallerInformation either sends a notification or queues the
 * update. The asynchronous reply arrives in notifyFinished, which stores the id and then sends any
 * queued update so it replaces the notification, or closes the notification if the call ended in
 * the meantime. callEndedOnLine marks the call as ended and closes the notification at once only
 * when no reply is pending.
 */
#include "display/KVCallerDesktopNotifier.h"

#include "display/DisplayTraceKeys.h"
#include "display/KVCallerIDGhostWindowContactView.h"
#include "display/KVDisplayDefaults.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStringExtensions.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDesktopEntry = QStringLiteral("org.orvane.Orvane");
constexpr int kImageSize = 128;

QString singleLine(const QString& text)
{
    // simplified() turns line breaks and runs of whitespace into single spaces and trims both
    // ends.
    return text.simplified();
}

// A name or organisation from outside, isolated so that a direction
// override in it cannot reorder the rest of the notification.
QString isolatedLine(const QString& text)
{
    return KV::isolatedText(singleLine(text));
}

} // namespace

KVNotificationImage KVNotificationImage::fromImage(const QImage& image)
{
    KVNotificationImage result;
    if (image.isNull())
        return result;
    // Only larger pictures are scaled down, keeping their aspect ratio: 512 x 256 becomes 128 x
    // 64, while 64 x 64 stays as it is.
    QImage rgba = image.width() > kImageSize || image.height() > kImageSize
        ? image.scaled(kImageSize, kImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
    // Converted so that the bytes match the struct's defaults: alpha, 8 bits per sample and 4
    // channels.
    rgba = rgba.convertToFormat(QImage::Format_RGBA8888);
    result.width = rgba.width();
    result.height = rgba.height();
    // The row length comes from bytesPerLine, which may be longer than width × 4, so readers must
    // step rows by rowstride.
    result.rowstride = qint32(rgba.bytesPerLine());
    result.data = QByteArray(reinterpret_cast<const char*>(rgba.constBits()), qsizetype(rgba.sizeInBytes()));
    return result;
}

QImage KVNotificationImage::toImage() const
{
    // Gives a null image for non-positive sizes, any channel count other than 4, or data shorter
    // than rowstride × height.
    if (width <= 0 || height <= 0 || channels != 4 || data.size() < qsizetype(rowstride) * height)
        return QImage();
    // The QImage constructor only borrows the bytes, so copy() gives an image that owns its
    // pixels.
    return QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, rowstride,
        QImage::Format_RGBA8888)
        .copy();
}

QDBusArgument& operator<<(QDBusArgument& argument, const KVNotificationImage& image)
{
    argument.beginStructure();
    // The fields follow the (iiibiiay) signature in order, and operator>> must read them in the
    // same order.
    argument << image.width << image.height << image.rowstride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KVNotificationImage& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

KVCallerDesktopNotifier::KVCallerDesktopNotifier(UserDefaults& defaults, QObject* parent)
    : KVCallerDesktopNotifier(defaults, QDBusConnection::sessionBus(), parent)
{
}

KVCallerDesktopNotifier::KVCallerDesktopNotifier(UserDefaults& defaults, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_bus(bus)
{
    // Registered so that a QVariant holding the struct is marshalled as a D-Bus structure in the
    // hints map.
    qDBusRegisterMetaType<KVNotificationImage>();
}

void KVCallerDesktopNotifier::setConfiguredConnectionCount(std::function<int()> count)
{
    m_configuredConnectionCount = std::move(count);
}

QString KVCallerDesktopNotifier::summaryForCallerInformation(const QVariantMap& callerInformation)
{
    // An empty name gives an empty summary, and postNotificationForCallerInformation then posts
    // nothing.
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
    // The body lines are joined first and then escaped together.
    return lines.join(QLatin1Char('\n')).toHtmlEscaped();
}

bool KVCallerDesktopNotifier::postNotificationForCallerInformation(const QVariantMap& callerInformation)
{
    // The option is off unless the user has turned it on.
    if (!KVDisplayDefaults::boolForKey(m_defaults, KVDisplayDefaults::kPostDesktopNotificationForCalls, false))
        return false;
    if (summaryForCallerInformation(callerInformation).isEmpty())
        return false;

    const QString uid = callerInformation.value(QStringLiteral("uid")).toString();
    const std::optional<qint64> callID = KVCallerIDGhostWindowContactView::callOfDictionary(callerInformation);
    // operator[] creates a default state for a line not seen before: no call id and no
    // notification id.
    LineNotification& line = m_lines[uid];
    // Two missing call ids compare equal, so information without a call id continues the line's
    // current notification.
    if (callID != line.callID) {
        // A new call: its own notification; the last call's is withdrawn.
        if (!line.ended && line.id)
            closeNotification(line.id);
        // The notification id goes back to 0 so that the next Notify creates a new notification. A
        // reply still pending for the old call is caught by notifyFinished's call id check.
        line = LineNotification{callID, 0, false, false, std::nullopt};
    }
    // An ended call gets no more notifications until information for another call arrives.
    if (line.ended)
        return false;
    // Only the latest update waits; an earlier queued one is overwritten.
    if (line.waitingForId) {
        line.queued = callerInformation;
        return true;
    }
    sendNotify(uid, callerInformation);
    return true;
}

void KVCallerDesktopNotifier::sendNotify(const QString& uid, const QVariantMap& callerInformation)
{
    LineNotification& line = m_lines[uid];
    line.waitingForId = true;
    // Counts as one connection when no counter was set.
    const int connectionCount = m_configuredConnectionCount ? m_configuredConnectionCount() : 1;
    QVariantMap hints{
        {QStringLiteral("desktop-entry"), kDesktopEntry},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
    };
    const QImage photo
        = KVCallerIDGhostWindowContactView::imageFromVariant(callerInformation.value(QStringLiteral("image")));
    if (!photo.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(KVNotificationImage::fromImage(photo)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The arguments follow Notify's order: application name, the id to replace (0 makes a new
    // notification), application icon, summary, body, no actions, hints, and an expiry of -1,
    // which leaves the timeout to the server.
    call << QGuiApplication::applicationDisplayName() << line.id << kDesktopEntry
         << summaryForCallerInformation(callerInformation)
         << bodyForCallerInformation(callerInformation, connectionCount) << QStringList() << hints << qint32(-1);

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The call id is captured so the reply can tell whether the line has since moved on to another
    // call.
    const std::optional<qint64> callID = line.callID;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, uid, callID](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // A failed call reports id 0 to notifyFinished.
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError())
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "desktop notification failed: %@ %@",
                           reply.error().name(), reply.error().message());
        else
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
                           "desktop notification %u for line %@", reply.value(), uid);
        notifyFinished(uid, callID, reply.isError() ? 0u : reply.value());
    });
}

void KVCallerDesktopNotifier::notifyFinished(const QString& uid, std::optional<qint64> callID, uint id)
{
    LineNotification& line = m_lines[uid];
    // A stale reply: its notification belongs to an earlier call, so it is closed and the line's
    // state is left alone.
    if (line.callID != callID) {
        // A new call took the line meanwhile: the last call's notification goes.
        if (id)
            closeNotification(id);
        Q_EMIT notificationFinished(uid, id);
        return;
    }
    line.waitingForId = false;
    // A failed reply keeps the earlier id, so a later update still replaces the notification
    // already shown.
    if (id)
        line.id = id;
    // The call ended while the reply was pending; now that the id is known, the notification can
    // be withdrawn.
    if (line.ended) {
        if (line.id)
            closeNotification(line.id);
    } else if (line.queued) {
        // The queue is cleared before sendNotify sets waitingForId again, so updates go out one at
        // a time, each replacing the last.
        const QVariantMap next = *std::exchange(line.queued, std::nullopt);
        sendNotify(uid, next);
    }
    Q_EMIT notificationFinished(uid, id);
}

void KVCallerDesktopNotifier::callEndedOnLine(const QString& uid)
{
    const auto it = m_lines.find(uid);
    // Unknown lines and repeated ends are ignored.
    if (it == m_lines.end() || it->ended)
        return;
    it->ended = true;
    it->queued.reset();
    // While a reply is pending, notifyFinished closes the notification once the id arrives.
    if (!it->waitingForId && it->id)
        closeNotification(it->id);
}

void KVCallerDesktopNotifier::closeNotification(uint id)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << id;
    // Nothing waits for the reply to the close request.
    m_bus.asyncCall(call);
}
