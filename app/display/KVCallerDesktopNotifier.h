#pragma once

// The desktop notification for calls: when the user asks for it (user default
// "PostDesktopNotificationForCalls", off by default) every caller information
// the caller-ID window shows is also posted through the desktop's
// notification service (org.freedesktop.Notifications), so that the caller is
// seen on another screen or above a full-screen application.
//
// One notification per call: later information for the same call (the
// contact once it is found) replaces it by its id, with the contact's photo;
// a new call on the line gets a notification of its own; the end of the call
// withdraws it. Information that arrives while the service has not yet
// answered with the id waits for it, so that a call never shows twice.

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

class UserDefaults;

// The "image-data" hint of the notification specification: (iiibiiay).
struct KVNotificationImage
{
    qint32 width = 0;
    qint32 height = 0;
    qint32 rowstride = 0;
    bool hasAlpha = true;
    qint32 bitsPerSample = 8;
    qint32 channels = 4;
    QByteArray data;

    // The picture scaled to fit 128 x 128 pixels, as RGBA bytes.
    static KVNotificationImage fromImage(const QImage& image);
    QImage toImage() const;
};
Q_DECLARE_METATYPE(KVNotificationImage)
QDBusArgument& operator<<(QDBusArgument& argument, const KVNotificationImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, KVNotificationImage& image);

class KVCallerDesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // On the session bus.
    explicit KVCallerDesktopNotifier(UserDefaults& defaults, QObject* parent = nullptr);
    KVCallerDesktopNotifier(UserDefaults& defaults, const QDBusConnection& bus, QObject* parent = nullptr);

    // How many connections are configured (the number names the connection
    // only when there are several); one when not set.
    void setConfiguredConnectionCount(std::function<int()> count);

    // Sends (or queues) the notification without waiting for the service;
    // answers whether one is on its way (the option is on, the information
    // names a caller and its call has not ended).
    bool postNotificationForCallerInformation(const QVariantMap& callerInformation);
    // Withdraws the notification of the line's current call.
    void callEndedOnLine(const QString& uid);

    // The notification's texts: the caller's name as the summary; the
    // organisation and the number line as the body, escaped because servers
    // may read the body as markup.
    static QString summaryForCallerInformation(const QVariantMap& callerInformation);
    static QString bodyForCallerInformation(const QVariantMap& callerInformation, int configuredConnectionCount);

Q_SIGNALS:
    // The service answered with the notification's id, or failed (id 0).
    void notificationFinished(const QString& uid, uint notificationId);

private:
    // The notification of the call a line shows.
    struct LineNotification
    {
        std::optional<qint64> callID;
        uint id = 0;
        bool waitingForId = false;
        bool ended = false;
        std::optional<QVariantMap> queued;
    };

    void sendNotify(const QString& uid, const QVariantMap& callerInformation);
    void notifyFinished(const QString& uid, std::optional<qint64> callID, uint id);
    void closeNotification(uint id);

    UserDefaults& m_defaults;
    QDBusConnection m_bus;
    std::function<int()> m_configuredConnectionCount;
    QHash<QString, LineNotification> m_lines;
};
