#pragma once

// The STLI connection to a Telbrix telephone system: logs in, monitors the
// user's extension, applies the server's lines (parsed by KVSTLIProtocol) as
// login, errors and call events, follows the call state from the
// device-information lines and sends make-call, answer, deflect and clear
// requests.

#include "stli/KVSTLIProtocol.h"

#include "KVTelephony/KVTelephonyIPConnection.h"

class KVSTLIConnection : public KVTelephonyIPConnection
{
    Q_OBJECT
public:
    KVSTLIConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent = nullptr);

    bool shouldAutoConnect() override { return true; }
    bool shouldAutoStartSession() override { return true; }
    bool shouldAutoMonitorStart() override { return true; }
    std::optional<QStringList> missingMandatoryConnectionSettings() override;
    bool needsReconnectForChangedConfiguration() override;

    // --- requests ----------------------------------------------------------------
    // Each answers whether its request was written: NO while the link is down
    // or its session not yet answered (the request is then dropped).
    bool startSession() override;
    bool monitorStart() override;
    bool monitorStop() override;
    bool makeCallTo(const QString& number) override;
    bool answerCall() override;
    bool deflectCall(const QString& number);
    bool clearCall() override;
    bool divertCallFrom(const QString& serviceId) override;
    bool canDivertCall(const QVariant& call, const QString& fromServiceWithId) override;
    bool writeString(const QString& string) override;

    // --- responses -----------------------------------------------------------------
    bool serverResponseIndicatesError(const QString& line) override;
    void handleReceivedData() override;
    // Applies one server line: the first answer decides the login, an error
    // answers the last request, an event becomes the matching call event.
    void handleLine(const QString& line);
    void processDeviceInformation(const QString& line);
    QString internationalNumberForSTLINumber(const QString& number) const;

    // --- settings and flags ----------------------------------------------------------
    bool autoOriginate() const;
    // The own device as named in requests and as the server signals it.
    QString localExtensionNumberForRequests() const;
    QString localExtensionNumberAsSignalled() const;
    bool monitorHasBeenStarted() const { return m_monitorHasBeenStarted; }
    bool clearConnectionPending() const { return m_clearConnectionPending; }
    void setClearConnectionPending(bool pending) { m_clearConnectionPending = pending; }

protected:
    void prepareConnectionAttempt() override;

private:
    // The number converted to the form requests expect; empty when it cannot be.
    QString numberForRequest(const QString& number) const;
    void handleErrorLine(const QString& line);
    // One per event (a too-short line has no devices; it was logged already).
    using EventHandler = void (KVSTLIConnection::*)(const KVSTLIMessage& message);
    static EventHandler handlerForEvent(KVSTLIEvent event);
    void connectionCleared(const KVSTLIMessage& message);
    void delivered(const KVSTLIMessage& message);
    void deviceInformation(const KVSTLIMessage& message);
    void diverted(const KVSTLIMessage& message);
    void established(const KVSTLIMessage& message);
    void initiated(const KVSTLIMessage& message);
    void originated(const KVSTLIMessage& message);
    void queued(const KVSTLIMessage& message);
    void transferred(const KVSTLIMessage& message);
    // The device at the position, in international form.
    QString device(const KVSTLIMessage& message, int index) const;

    bool m_monitorHasBeenStarted = false;
    bool m_clearConnectionPending = false;
};
