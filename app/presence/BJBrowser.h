#pragma once

// Finds the presence services of one type on the local network and reports
// each user's record when it is first resolved and whenever it changes; an
// unchanged record is not reported again. Records are decoded into texts
// here and, when "TraceBonjour" is on, recorded by the peer-state recorder.
// With "BonjourEnableReresolve" on, all services are resolved again every
// five minutes.

#include "presence/BJEnvironment.h"
#include "presence/BJPeer.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

class AvahiConnection;
class AvahiServiceTypeBrowser;
class BJRecorder;
struct AvahiResolvedService;

class BJBrowser : public QObject
{
    Q_OBJECT
public:
    BJBrowser(AvahiConnection* connection, const BJEnvironment& environment, QObject* parent = nullptr);
    ~BJBrowser() override;

    // Ignored while running.
    void startServiceSearch(const QString& type);
    void stop();
    bool isRunning() const { return m_isRunning; }
    void reresolve();
    // The instance names reported and not vanished since.
    QStringList reportedServices() const { return m_reported.keys(); }

    // Decodes a record from its TXT entries, logging what a peer got wrong.
    static QVariantMap decodeRecord(const QByteArrayList& entries, const QString& serviceName);

Q_SIGNALS:
    // A service was resolved and is new or has a changed record.
    void serviceDiscovered(const BJPeer& peer);
    void serviceVanished(const QString& name);

private:
    void handleResolved(const AvahiResolvedService& service);
    void handleRemoved(const QString& name);

    AvahiConnection* m_connection;
    BJEnvironment m_environment;
    AvahiServiceTypeBrowser* m_browser = nullptr;
    QString m_serviceType;
    bool m_isRunning = false;
    bool m_doReresolve = false;
    QTimer m_reresolveTimer;
    // Instance name to the text of its last reported record.
    QHash<QString, QByteArray> m_reported;
    std::unique_ptr<BJRecorder> m_recorder;
};
