#pragma once

// The abstract telephony connection. A plug-in's connection class derives from
// it (TCP links through KVTelephonyIPConnection) and overrides the operations
// that need a real link; the base versions are harmless defaults. The base
// holds the configuration dictionary, the connection state (through state
// objects), the call state of the user's line and the reconnect policy, and
// turns each call event a subclass reports into a delegate call followed by a
// named notification (object: the connection) through the notification centre.
//
// Everything runs on the main thread, except updateConfigurationWith() (which
// hops there and waits) and the number-conversion forwarders (safe anywhere).
// Nothing here throws.

#include "KVTelephony/KVTelephonyExport.h"
#include "KVTelephony/KVTelephonyNumberConverter.h"

#include <QHash>
#include <QLatin1StringView>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class KVAlertPresenter;
class KVOrvanePlugin;
class KVTelephonyConnectionDelegate;
class KVTelephonyConnectionManager;
class KVTelephonyConnectionState;
class KVTimerSource;
struct KVNotification;

// Call states of the user's line. 3 is never set.
enum KVCallState : qint32 {
    KVCallStateNone = 0,
    KVCallStateAlerting = 1,
    KVCallStateInitiated = 2,
    KVCallStateConnected = 4,
    KVCallStateFailed = 5,
};

// Notification names (object: the connection).
inline constexpr QLatin1StringView KVConnectionCallStateChangedNotification{"KVConnectionCallStateChangedNotification"};
inline constexpr QLatin1StringView KVConnectionDidCloseNotification{"KVConnectionDidCloseNotification"};
inline constexpr QLatin1StringView KVErrorReceivedNotification{"KVErrorReceivedNotification"};
inline constexpr QLatin1StringView KVLoginFailedNotification{"KVLoginFailedNotification"};
inline constexpr QLatin1StringView KVLoginSuccessfulNotification{"KVLoginSuccessfulNotification"};
inline constexpr QLatin1StringView KVConnectionClearedEventNotification{"KVConnectionClearedEventNotification"};
inline constexpr QLatin1StringView KVDeliveredEventNotification{"KVDeliveredEventNotification"};
inline constexpr QLatin1StringView KVDivertedEventNotification{"KVDivertedEventNotification"};
inline constexpr QLatin1StringView KVEstablishedEventNotification{"KVEstablishedEventNotification"};
inline constexpr QLatin1StringView KVInitiatedEventNotification{"kKVInitiatedEventNotification"};
inline constexpr QLatin1StringView KVOriginatedEventNotification{"kKVOriginatedEventNotification"};
inline constexpr QLatin1StringView KVQueuedEventNotification{"KVQueuedEventNotification"};
inline constexpr QLatin1StringView KVTransferredEventNotification{"KVTransferredEventNotification"};
inline constexpr QLatin1StringView KVTelephonyConnectionConnectedSuccessfullyNotification{
    "KVTelephonyConnectionConnectedSuccessfullyNotification"};
inline constexpr QLatin1StringView KVTelephonyConnectionConnectFailedNotification{
    "KVTelephonyConnectionConnectFailedNotification"};

class KVTELEPHONY_EXPORT KVTelephonyConnection : public QObject
{
    Q_OBJECT
public:
    // initWithConfiguration:plugin:. The plug-in is not owned (it outlives its
    // connections).
    KVTelephonyConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent = nullptr);
    ~KVTelephonyConnection() override;

    // --- collaborators (not owned) ---------------------------------------------
    KVTelephonyConnectionDelegate* delegate() const { return m_delegate; }
    void setDelegate(KVTelephonyConnectionDelegate* delegate) { m_delegate = delegate; }
    KVTelephonyConnectionManager* manager() const { return m_manager; }
    void setManager(KVTelephonyConnectionManager* manager) { m_manager = manager; }
    KVOrvanePlugin* plugin() const { return m_plugin; }
    // The alert presenter of this connection; KVAlertPresenter::shared() when none is set.
    KVAlertPresenter* alertPresenter() const;
    void setAlertPresenter(KVAlertPresenter* presenter) { m_alertPresenter = presenter; }
    // Where delayed reconnect attempts are scheduled; KVTimerSource::mainRunLoop() when none is set.
    KVTimerSource* timerSource() const;
    void setTimerSource(KVTimerSource* source) { m_timerSource = source; }

    // --- configuration ------------------------------------------------------------
    // A copy of the configuration (thread-safe).
    QVariantMap configuration() const;
    void setConfiguration(const QVariantMap& configuration);
    QVariant configurationValue(const QString& key) const;
    // Stores one value; a null QVariant removes the key.
    void setConfigurationValue(const QString& key, const QVariant& value);
    QVariantMap displayConfiguration() const { return m_displayConfiguration; }
    // The display configuration itself, for the advanced settings panel.
    QVariantMap* mutableDisplayConfiguration()
    {
        m_hasDisplayConfiguration = true;
        return &m_displayConfiguration;
    }
    void setDisplayConfiguration(const QVariantMap& configuration)
    {
        m_displayConfiguration = configuration;
        m_hasDisplayConfiguration = true;
    }
    bool hasDisplayConfiguration() const { return m_hasDisplayConfiguration; }
    void updateDisplayConfiguration();
    void updateConfigurationFromDisplayConfiguration();
    // Hands the dictionary to the delegate's updateDescriptionOfConnectionWithID()
    // on the main thread; callable from any thread (waits until done).
    void updateConfigurationWith(const QVariantMap& configuration);

    // Text values read as null when missing.
    QString name() const;
    void setName(const QString& name);
    QString connectionID() const;
    QString server() const;
    QString port() const;
    // The port as a number; 0 when missing or not a valid TCP port.
    quint16 portNumber() const;
    QString username() const;
    QString password() const;
    QString countryCode() const;
    QString areaCode() const;
    QString phoneLineNumber() const;
    QString extensionNumber() const;
    QString internationalDialPrefix() const;
    QString longDistanceDialPrefix() const;
    QString localDialPrefix() const;
    bool useInternationalDialingForAllExternalCalls() const;
    bool useLongDistanceDialingForAllExternalCalls() const;
    bool usesRingTone() const;
    QString ringTonePath() const;
    bool expandInternalNumbersForLookup() const;
    KVTelephonyNumberFormat expectedFormatInAmbiguousCases() const;
    quint32 internalNumberLengthLimit() const;
    static quint32 internalNumberLengthLimitForConnectionDescription(const QVariantMap* description);

    bool isActive() const;
    void setIsActive(bool active);
    bool isDefault();
    void setIsDefault(bool flag);

    // Four-digit sequence number; reading an unset one stores "9999".
    QString connectionNumber();
    void setConnectionNumber(const QString& number) { m_connectionNumber = number; }
    bool isNewConnection() const { return m_isNewConnection; }
    void setIsNewConnection(bool flag) { m_isNewConnection = flag; }

    // --- capabilities of the plug-in (false when absent) -------------------------
    bool capability(const QString& key) const;
    bool usesServer() const;
    bool usesPort() const;
    bool usesUsername() const;
    bool usesPassword() const;
    bool usesCountryCode() const;
    bool usesAreaCode() const;
    bool usesPhoneLineNumber() const;
    bool usesExtensionNumber() const;
    bool usesInternationalDialPrefix() const;
    bool usesLongDistanceDialPrefix() const;
    bool usesLocalDialPrefix() const;
    bool longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix() const;
    bool hasAdvancedPanel() const;
    bool canMonitorLine() const;

    // --- dial prefixes (null when both prefixes involved are unset) ---------------
    QString internationalDialPrefixWithLocalDialPrefix() const;
    QString internationalDialPrefixWithoutLocalDialPrefix() const;
    QString longDistanceDialPrefixWithLocalDialPrefix() const;
    QString longDistanceDialPrefixWithoutLocalDialPrefix() const;

    // --- texts and plug-in information -------------------------------------------
    // "<Class: 0x..., name>"
    QString description() const;
    QString connectionErrorString() const;
    // Path of the connection's image file; empty when there is none.
    QString connectionImage() const;
    QString extendedPluginType() const;
    QString internationalNumber() const;
    QString phoneBookNumber() const;

    // --- connection state ----------------------------------------------------------
    KVTelephonyConnectionState* connectionState() const { return m_connectionState; }
    bool isConnecting() const;
    bool isConnected() const;
    // Unknown names and classes that are not states fall back to Idle (logged).
    // Subclasses extend it and call the base.
    virtual void setConnectionStateToStateWithName(const QString& stateName);

    bool requiresConfigurationChange() const { return m_requiresConfigurationChange; }
    // Clearing the flag also forgets the configuration problem.
    void setRequiresConfigurationChange(bool flag);
    // Settings that can never work, named for the user ("The port 70000 is
    // not a TCP port (1 to 65535)."): sets requiresConfigurationChange, so the
    // reconnect policy stops; the alert of the next connectionFailed() and the
    // status text show the problem.
    void setConfigurationProblem(const QString& problem);
    QString configurationProblem() const { return m_configurationProblem; }
    qint64 unsuccessfulConnectionAttempts() const { return m_unsuccessfulConnectionAttempts; }
    // Used by a TCP connection after wake-up to start the reconnect policy afresh.
    void setUnsuccessfulConnectionAttempts(qint64 attempts) { m_unsuccessfulConnectionAttempts = attempts; }

    // --- call state ------------------------------------------------------------------
    qint32 callState() const { return m_callState; }
    // Always stores and posts "KVConnectionCallStateChangedNotification", even unchanged.
    void setCallState(qint32 callState);
    bool hasCall() const;

    // --- building and the reconnect policy ------------------------------------------
    void buildConnection();
    bool canConnect();
    virtual void connectionSucceeded();
    void connectionFailed();
    void connectTelephonyConnectionInAttemptNumber(qint64 attempt);
    // Seconds before attempt n after n failures: 0.25 ... 300.
    static double reconnectDelayForAttempt(qint64 attempt);
    // A delayed attempt is scheduled. There is at most one: entering any state
    // but Failed (a new attempt, a success, a disconnect) cancels it.
    bool reconnectIsPending() const { return m_reconnectPending; }

    // --- operations a subclass overrides ---------------------------------------------
    virtual void connectTelephonyConnection();
    virtual bool shouldAutoConnect();
    // nullopt: unknown (the connection can never connect); empty: nothing missing.
    virtual std::optional<QStringList> missingMandatoryConnectionSettings();
    // Note: hides QObject::disconnect; use QObject::disconnect(...) for signals.
    virtual bool disconnect();
    virtual bool shouldAutoStartSession();
    virtual bool startSession();
    virtual bool endSession();
    virtual bool shouldAutoMonitorStart();
    virtual bool monitorStart();
    virtual bool monitorStop();
    virtual bool makeCallTo(const QString& number);
    virtual bool answerCall();
    virtual bool clearCall();
    virtual bool canDivertCall(const QVariant& call, const QString& fromServiceWithId);
    virtual bool divertCallFrom(const QString& serviceId);
    virtual QString serviceID();
    virtual bool needsReconnectForChangedConfiguration();
    virtual QString optionalConnectionStatusInformation();
    virtual bool isMiniPlugin();
    virtual void systemWillSleep();
    virtual void systemWokeUp();

    // --- event operations, called by subclasses -------------------------------------
    void handleChangeOfConnectionCallState();
    void handleClosingOfConnection();
    void handleError(const QString& error, const QString& followingRequest);
    void handleFailedLogin();
    void handleSuccessfulLogin();
    void handleConnectionClearedForMonitoredDevice(const QString& monitoredDevice);
    // Null devices become the empty text (Delivered and Queued).
    void handleDeliveredCallWithAlertingDevice(const QString& alertingDevice, const QString& callingDevice,
                                               const QString& calledDevice);
    void handleDivertedCallWithMonitoredDevice(const QString& monitoredDevice, const QString& divertingDevice,
                                               const QString& newDestination);
    void handleEstablishedCallWithAnsweringDevice(const QString& answeringDevice, const QString& callingDevice,
                                                  const QString& calledDevice);
    void handleInitiatedCallForMonitoredDevice(const QString& monitoredDevice);
    void handleOriginatedCallForCallingDevice(const QString& callingDevice, const QString& calledDevice);
    void handleQueuedCallForQueue(const QString& queue, const QString& callingDevice, const QString& calledDevice);
    void handleTransferredCallForMonitoredDevice(const QString& monitoredDevice, const QString& transferringDevice,
                                                 const QString& transferredDevice,
                                                 const QStringList& devicesAfterTransfer);

    // --- number conversion: forwarded unchanged to numberConverter() -----------------
    KVTelephonyNumberConverter* numberConverter() { return &m_numberConverter; }
    const KVTelephonyNumberConverter* numberConverter() const { return &m_numberConverter; }
    QString internationalNumberForInternalExtensionNumber(const QString& number) const;
    QString internationalNumberForDialableNumber(const QString& number) const;
    QString internationalNumberForPhoneBookNumber(const QString& number) const;
    QString internationalNumberForNumber(const QString& number) const;
    QString internationalNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString phoneBookNumberForInternalExtensionNumber(const QString& number) const;
    QString phoneBookNumberForDialableNumber(const QString& number) const;
    QString phoneBookNumberForInternationalNumber(const QString& number) const;
    QString phoneBookNumberForNumber(const QString& number) const;
    QString phoneBookNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString dialableNumberForPhoneBookNumber(const QString& number) const;
    QString dialableNumberForInternationalNumber(const QString& number) const;
    QString dialableNumberForNumber(const QString& number) const;
    QString dialableNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString noPrefixesNumberForNumber(const QString& number) const;
    QString noPrefixesNumberForNumber(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    QString numberByConvertingTo(const QString& number, qint32 to) const;
    QString numberByConvertingTo(const QString& number, qint32 to, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;
    KVTelephonyNumberFormat probableNumberFormatOf(const QString& number) const;
    KVTelephonyNumberFormat probableNumberFormatOf(const QString& number, KVTelephonyNumberFormat expectedFormatInAmbiguousCases) const;

private:
    QString stringValue(const QString& key) const;
    bool boolValue(const QString& key) const;
    KVTelephonyConnectionState* stateObjectWithName(const QString& stateName);
    void postEvent(QLatin1StringView name, const QVariantMap& userInfo, bool withUserInfo,
                   void (KVTelephonyConnectionDelegate::*delegateMethod)(const KVNotification&));
    void scheduleReconnect(qint64 attempt);
    void cancelPendingReconnect();
    void showConfigurationAlert();
    QString composedPrefix(const QString& prefix, bool withLocal) const;

    KVTelephonyConnectionDelegate* m_delegate = nullptr;
    KVTelephonyConnectionManager* m_manager = nullptr;
    mutable QReadWriteLock m_configurationLock;
    QVariantMap m_configuration;
    QVariantMap m_displayConfiguration;
    bool m_hasDisplayConfiguration = false;
    KVTelephonyConnectionState* m_connectionState = nullptr;
    QHash<QString, KVTelephonyConnectionState*> m_connectionStates;
    bool m_requiresConfigurationChange = false;
    QString m_configurationProblem;
    qint64 m_unsuccessfulConnectionAttempts = 0;
    // The scheduled attempt that is still wanted; older ones find theirs changed.
    quint64 m_reconnectGeneration = 0;
    bool m_reconnectPending = false;
    qint32 m_callState = KVCallStateNone;
    KVOrvanePlugin* m_plugin = nullptr;
    QString m_connectionNumber;
    KVTelephonyNumberConverter m_numberConverter;
    bool m_isNewConnection = false;
    KVAlertPresenter* m_alertPresenter = nullptr;
    KVTimerSource* m_timerSource = nullptr;
};
