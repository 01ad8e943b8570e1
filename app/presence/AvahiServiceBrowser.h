#pragma once

// Browses for one DNS-SD service type, resolves every service found (host,
// address, port) and watches its TXT record, so that each change of the
// record is reported as a new resolution as soon as it arrives. (A resolver
// alone holds on to the old record until it expires, a second or two later.)
// A service seen on several interfaces or protocols is one service (by its
// instance name): it is resolved through one of them and vanishes only when
// the last one is gone.

#include <QByteArrayList>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class AvahiConnection;
struct AvahiRecordBrowser;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

struct AvahiResolvedService
{
    QString name;
    QString hostName;
    QHostAddress address;
    quint16 port = 0;
    // The TXT record's entries as received, in record order.
    QByteArrayList txt;
    // Published by this computer (any program on it).
    bool isLocal = false;
};

class AvahiServiceTypeBrowser : public QObject
{
    Q_OBJECT
public:
    AvahiServiceTypeBrowser(AvahiConnection* connection, const QString& type, QObject* parent = nullptr);
    ~AvahiServiceTypeBrowser() override;

    // Browses (now, or once the daemon is ready); again after every restart
    // of the daemon.
    void start();
    void stop();
    bool isRunning() const { return m_wanted; }
    // Resolves every known service again (new resolvers).
    void reresolve();
    // How long a failed resolution waits before the next attempt.
    void setRetryDelay(int ms) { m_retryDelayMs = ms; }

Q_SIGNALS:
    void serviceFound(const QString& name);
    // A first resolution, or a new one after a change of the record.
    void serviceResolved(const AvahiResolvedService& service);
    void resolveFailed(const QString& name, const QString& error);
    void serviceRemoved(const QString& name);

private:
    struct Instance
    {
        int interfaceIndex;
        int protocol;
        bool operator==(const Instance&) const = default;
    };
    struct Known
    {
        QList<Instance> instances;
        QByteArray domain;
        AvahiServiceResolver* resolver = nullptr;
        AvahiRecordBrowser* txtMonitor = nullptr;
        // The last resolution; reported once resolved.
        AvahiResolvedService service;
        bool resolved = false;
        // The TXT records present, the newest last (an old one stays for a
        // moment after a change).
        QList<QByteArrayList> txtRecords;
    };

    // The C callbacks, which forward to the handlers below.
    friend struct AvahiBrowserCallbacks;

    void createBrowser();
    void forgetAll(bool emitRemovals);
    void handleNew(const QString& name, const Instance& instance, const QByteArray& domain);
    void handleRemove(const QString& name, const Instance& instance);
    void resolve(const QString& name);
    void freeResolver(Known& known);
    void handleResolved(AvahiServiceResolver* resolver, AvahiResolvedService service);
    void handleTxt(AvahiRecordBrowser* monitor, const QByteArrayList& txt, bool added);
    void report(Known& known);
    void handleResolveFailure(AvahiServiceResolver* resolver, const QString& name);
    QString nameOfResolver(AvahiServiceResolver* resolver) const;

    AvahiConnection* m_connection;
    QByteArray m_type;
    AvahiServiceBrowser* m_browser = nullptr;
    QHash<QString, Known> m_known;
    bool m_wanted = false;
    int m_retryDelayMs = 1000;
};
