#pragma once

// The application delegate: the application's status (settings validated,
// connections connected), sleep and wake, and the handling of every call
// event of every telephony connection. Incoming calls are numbered, looked up
// in the contact sources and shown through the caller display arbiter;
// outgoing, accepted, transferred and cleared calls update the remembered
// parties, the line state for other users and the call scripts; error
// responses and failed logins reach the user. Main thread only.

#include "controller/AppControllerServices.h"
#include "controller/CallStartCoalescer.h"
#include "contacts/Contact.h"

#include "KVTelephony/KVTelephonyConnectionDelegate.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class ContactSearchController;
class KVAlertPresenter;
class KVGhostWindowArbiter;
class KVTelephonyConnection;
class UserDefaults;

class AppController : public QObject, public KVTelephonyConnectionDelegate
{
    Q_OBJECT
public:
    // Shows a telephone system's error response and the request before it.
    using ErrorPanel = std::function<void(const QString& error, const QString& previousRequest)>;
    // Brings the application in front of all others.
    using ActivateApplication = std::function<void()>;

    struct Parts
    {
        UserDefaults* defaults = nullptr;
        KVGhostWindowArbiter* arbiter = nullptr;
        ContactSearchController* searchController = nullptr;
        KVAlertPresenter* alerts = nullptr;
        CallScriptLauncher* scripts = nullptr;
        LocalUsersService* localUsers = nullptr;
        RingTonePlayer* ringTone = nullptr;
        ErrorPanel errorPanel;
        ActivateApplication activateApplication;
    };

    explicit AppController(const Parts& parts, QObject* parent = nullptr);
    ~AppController() override;

    // Observes "PhoneNumberSearchResultsAvailableNotification".
    void observeSearchResults();

    // --- status ---------------------------------------------------------------
    void setSettingsAreValidated(bool validated, const QString& description);
    void setActiveConnectionsAreConnected(bool connected, const QString& description);
    bool isInitializedAndActive() const { return m_settingsAreValidated && m_activeConnectionsAreConnected; }
    QString userPresentableStatusString() const;
    // A problem the status text names until it is over (an empty text
    // removes the hint of that kind), for example settings that cannot be
    // saved or a keyring that does not answer.
    void setStatusHint(const QString& kind, const QString& text);
    bool isSleeping() const { return m_isSleeping; }
    void setIsSleeping(bool sleeping) { m_isSleeping = sleeping; }
    bool applicationIsShuttingDown() const { return m_isShuttingDown; }
    void setIsShuttingDown(bool flag) { m_isShuttingDown = flag; }

    // --- calls ----------------------------------------------------------------
    qint64 currentCallID() const { return m_currentCallID; }
    void incrementCurrentCallID() { ++m_currentCallID; }
    const QString& lastCallersNumber() const { return m_lastCallersNumber; }
    void setLastCallersNumber(const QString& number) { m_lastCallersNumber = number; }
    ContactPtr lastCallingContact() const { return m_lastCallingContact; }
    void setLastCallingContact(const ContactPtr& contact) { m_lastCallingContact = contact; }
    ContactPtr lastCalledContact() const { return m_lastCalledContact; }
    void setLastCalledContact(const ContactPtr& contact) { m_lastCalledContact = contact; }

    void handleStartOfCallOnConnection(KVTelephonyConnection* connection,
        const QString& alertingOrQueuedDevice, const QString& callingDevice, const QString& calledDevice,
        bool isQueued);
    void handleEndOfCallOnConnection(KVTelephonyConnection* connection);
    ContactPtr bonjourContactWithExtension(const QString& number) const;
    void newPhoneNumberSearchResultsAreAvailable(const KVNotification& notification);

    // --- delegate callbacks -----------------------------------------------------
    void connectionReceivedDeliveredEvent(const KVNotification& notification) override;
    void connectionReceivedQueuedEvent(const KVNotification& notification) override;
    void connectionReceivedEstablishedEvent(const KVNotification& notification) override;
    void connectionReceivedOriginatedEvent(const KVNotification& notification) override;
    void connectionReceivedConnectionClearedEvent(const KVNotification& notification) override;
    void connectionReceivedDivertedEvent(const KVNotification& notification) override;
    void connectionReceivedTransferredEvent(const KVNotification& notification) override;
    void connectionReceivedInitiatedEvent(const KVNotification& notification) override;
    void connectionReceivedError(const KVNotification& notification) override;
    void connectionLoginFailed(const KVNotification& notification) override;

Q_SIGNALS:
    // The status (icon colour, status text) changed.
    void statusChanged();
    // The user's line places a call (an Originated event): the line's number,
    // the called number in phone-book form and the connection's name.
    void outgoingCallStarted(const QString& uid, const QString& number, const QString& connectionName);
    // For integrations (the D-Bus signals), by the line's name: a call of the
    // user starts ("incoming" or "outgoing", the other party's international
    // number), its caller is known (the source's name), it ends; the line's
    // state is "idle", "ringing", "dialling" or "connected".
    void callStarted(const QString& line, const QString& direction, const QString& number);
    void callerIdentified(const QString& line, const QString& name, const QString& organization,
        const QString& number, const QString& source);
    void callEnded(const QString& line);
    void lineStatusChanged(const QString& line, const QString& status);

private:
    void holdStartOfCall(const CallStartCoalescer::Start& start);
    bool mayPublishLineState(KVTelephonyConnection* connection) const;
    void publishLineState(KVTelephonyConnection* connection, const QString& uniqueClientID, qint32 callState,
        const QString& partyName);
    ContactPtr unknownCallerPlaceholder(const QString& numberToShow) const;
    bool errorMessageIsSuppressed(const QString& message) const;
    QString applicationName() const;

    Parts m_parts;
    QString m_lastCallersNumber;
    ContactPtr m_lastCallingContact;
    ContactPtr m_lastCalledContact;
    bool m_settingsAreValidated = false;
    QString m_settingValidationStateDescription;
    bool m_activeConnectionsAreConnected = false;
    QString m_activeConnectionStateDescription;
    bool m_isShuttingDown = false;
    qint64 m_currentCallID = 0;
    bool m_isSleeping = false;
    QMap<QString, QString> m_statusHints;
    // The call under way on each line (connection number -> call ID).
    QHash<QString, qint64> m_liveCallIDs;
    // Delivered and Queued events wait here; a burst shows its newest call.
    CallStartCoalescer* m_callStarts = nullptr;
};
