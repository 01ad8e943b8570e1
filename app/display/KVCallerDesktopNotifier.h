#pragma once

// The desktop notification for calls: when the user asks for it (user default
// "PostDesktopNotificationForCalls", off by default) every caller information
// the caller-ID window shows is also posted through the desktop's
// notification service (org.freedesktop.Notifications), so that the caller is
// seen on another screen or above a full-screen application. Later
// information for the same line replaces that line's notification.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <functional>

class UserDefaults;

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

    // Sends the notification without waiting for the service; answers whether
    // one was sent (the option is on and the information names a caller).
    bool postNotificationForCallerInformation(const QVariantMap& callerInformation);

    // The notification's texts: the caller's name as the summary; the
    // organisation and the number line as the body, escaped because servers
    // may read the body as markup.
    static QString summaryForCallerInformation(const QVariantMap& callerInformation);
    static QString bodyForCallerInformation(const QVariantMap& callerInformation, int configuredConnectionCount);

Q_SIGNALS:
    // The service answered with the notification's id, or failed (id 0).
    void notificationFinished(const QString& uid, uint notificationId);

private:
    UserDefaults& m_defaults;
    QDBusConnection m_bus;
    std::function<int()> m_configuredConnectionCount;
    // line -> the id of its latest notification
    QHash<QString, uint> m_notificationIds;
};
