#pragma once

// Shared pieces of the STLI tests: a line configuration, the plug-in from the
// built bundle, a recorder of notifications, a capture of the log, and the
// part of the connection manager that starts session and monitor after a
// successful connect.

#include "StderrCapture.h"
#include "KVTelbrixPlugin.h"

#include <KVTelephony/KVTelephonyConnectionManager.h>

#include <KVFoundation/NotificationCenter.h>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariantMap>

#include <ostream>

class KVTelephonyConnection;

// Readable user-info dictionaries in failure messages.
void PrintTo(const QVariantMap& map, std::ostream* os);

namespace StliTest {

// Extension 201 of the line +49 30 1234 behind a PBX that wants an outside
// line 0; the server is 127.0.0.1 at the port.
QVariantMap lineConfiguration(quint16 port = 0);
// The plug-in made from the bundle in the build tree.
KVTelbrixPlugin* telbrixPlugin();
QString bundlePath();

// Every notification posted for one object (any object when null).
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QObject* object = nullptr);
    ~NotificationRecorder();
    QList<KVNotification> all() const { return m_notifications; }
    QList<KVNotification> named(QLatin1StringView name) const;
    int count(QLatin1StringView name) const { return int(named(name).size()); }
    // Waits until `count` notifications of the name were posted.
    bool waitFor(QLatin1StringView name, int count = 1, int timeoutMs = 10000) const;
    void clear() { m_notifications.clear(); }

private:
    QObject m_context;
    QList<KVNotification> m_notifications;
};

// After a successful connect: session, then monitor (the connection
// manager's rule), and the system is awake.
class SessionStarter : public KVTelephonyConnectionManager
{
public:
    explicit SessionStarter(KVTelephonyConnection* connection);
    ~SessionStarter() override;

private:
    QObject m_context;
};

// Standard error into a file while the object lives.
class LogCapture : public StderrCapture
{
public:
    bool contains(const QString& text) const { return this->text().contains(text); }
    int countOf(const QString& text) const { return int(this->text().count(text)); }
};

} // namespace StliTest
