#pragma once

// Shared pieces of the STLI tests: a line configuration, the plug-in from the
// built bundle, a recorder of notifications, a capture of the log, and the
// part of the connection manager that starts session and monitor after a
// successful connect.

#include "support/StderrCapture.h"
#include "support/NotificationRecorder.h"
#include "stli/KVTelbrixPlugin.h"

#include "KVTelephony/KVTelephonyConnectionManager.h"

#include "KVFoundation/NotificationCenter.h"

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
