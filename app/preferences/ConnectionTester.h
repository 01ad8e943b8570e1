#pragma once

// The "Test connection" button: tries the settings being edited without
// touching the live connections and reports the result in plain words.
// A server connection is tried in two steps, so that the user learns which
// setting is wrong: first a TCP link to server and port ("connection refused
// by 127.0.0.1:7001 - check server and port"), then a login with a
// throw-away connection of the plug-in ("login refused by the telephone
// system"). A desk telephone is checked by its serial device: there, and
// may the user open it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class KVOrvanePlugin;
class KVRecordingAlertPresenter;
#include "KVTelephony/KVTelephonyConnection.h"
class QTcpSocket;
class QTimer;

class ConnectionTester : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionTester(QObject* parent = nullptr);
    ~ConnectionTester() override;

    // Seconds allowed for the TCP link and for the login.
    static constexpr int kLinkTimeoutSeconds = 5;
    static constexpr int kLoginTimeoutSeconds = 15;

    // Starts a test (a running one is given up); finished() follows, perhaps at once.
    void test(KVOrvanePlugin* plugin, const QVariantMap& configuration);
    bool isRunning() const { return m_running; }

    // The text for a serial device that cannot be used; empty when it can.
    static QString serialDeviceProblem(const QString& devicePath);

Q_SIGNALS:
    void finished(bool succeeded, const QString& text);

private:
    void testServer();
    void linkEstablished();
    void linkFailed();
    void tryLogin();
    void loginEnded(bool succeeded);
    void finish(bool succeeded, const QString& text);
    void cleanUp();
    QString address() const;

    KVOrvanePlugin* m_plugin = nullptr;
    QVariantMap m_configuration;
    bool m_running = false;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    QPointer<KVTelephonyConnection> m_connection;
    std::unique_ptr<KVRecordingAlertPresenter> m_alerts;
};
