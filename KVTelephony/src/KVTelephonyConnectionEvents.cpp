// The base behaviour of the operations a subclass overrides, and the event
// operations that turn what a subclass recognises into notifications.
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnectionDelegate.h"
#include "KVTelephonyTraceKeys_p.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"

namespace {

// A device text for the events that accept a missing device.
QString deviceOrEmpty(const QString& device)
{
    // Swaps a null QString for an empty, non-null one, so the userInfo entry always holds a string
    // value; for example, a null alertingDevice is stored as "". The events that skip this helper
    // pass a null device through unchanged.
    return device.isNull() ? QStringLiteral("") : device;
}

} // namespace

// --- overridable defaults ----------------------------------------------------------

void KVTelephonyConnection::connectTelephonyConnection()
{
    // The base class opens no connection. It only writes a trace line, so a subclass that forgets
    // to override this stays unconnected and says why in the log.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                   "(%@) - missing connection class implementation, will not connect", name());
}

// The auto flags all default to false, so a bare connection is never connected, sessioned or
// monitored on its own.
bool KVTelephonyConnection::shouldAutoConnect() { return false; }
// std::nullopt means no list at all, which differs from an empty QStringList that a subclass may
// return.
std::optional<QStringList> KVTelephonyConnection::missingMandatoryConnectionSettings() { return std::nullopt; }
bool KVTelephonyConnection::disconnect() { return false; }
bool KVTelephonyConnection::shouldAutoStartSession() { return false; }
bool KVTelephonyConnection::startSession() { return false; }
bool KVTelephonyConnection::endSession() { return false; }
bool KVTelephonyConnection::shouldAutoMonitorStart() { return false; }
// Unlike the session operations above, the monitoring defaults return true even though nothing is
// started or stopped here.
bool KVTelephonyConnection::monitorStart() { return true; }
bool KVTelephonyConnection::monitorStop() { return true; }

// Only traces the requested number under the outbound-calls key and returns true. No call is
// placed unless a subclass overrides this.
bool KVTelephonyConnection::makeCallTo(const QString& number)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "target device: '%@'", number);
    return true;
}

// Returns true without touching any call, as makeCallTo does.
bool KVTelephonyConnection::answerCall() { return true; }
bool KVTelephonyConnection::clearCall() { return true; }
bool KVTelephonyConnection::canDivertCall(const QVariant&, const QString&) { return false; }
bool KVTelephonyConnection::divertCallFrom(const QString&) { return false; }
// The default service ID is a null QString, while optionalConnectionStatusInformation below
// returns an empty, non-null one.
QString KVTelephonyConnection::serviceID() { return QString(); }
bool KVTelephonyConnection::needsReconnectForChangedConfiguration() { return false; }
QString KVTelephonyConnection::optionalConnectionStatusInformation() { return QStringLiteral(""); }
bool KVTelephonyConnection::isMiniPlugin() { return false; }
// The sleep and wake hooks do nothing by default.
void KVTelephonyConnection::systemWillSleep() {}
void KVTelephonyConnection::systemWokeUp() {}

// --- texts and plug-in information -------------------------------------------------

QString KVTelephonyConnection::description() const
{
    // Produces "<ClassName: address, name>". The class name comes from metaObject() at run time,
    // so a subclass with its own meta-object shows its own name rather than KVTelephonyConnection.
    return kvFormat("<%@: %p, %@>", QString::fromLatin1(metaObject()->className()), static_cast<const void*>(this),
                    name());
}

QString KVTelephonyConnection::connectionErrorString() const
{
    // The texts below are all delegated to m_plugin. Without a plugin each returns a null QString
    // instead of failing.
    return m_plugin ? m_plugin->pluginConnectionErrorStringWithConnectionName(name()) : QString();
}

QString KVTelephonyConnection::connectionImage() const
{
    return m_plugin ? m_plugin->connectionImage() : QString();
}

QString KVTelephonyConnection::extendedPluginType() const
{
    return m_plugin ? m_plugin->pluginName() : QString();
}

bool KVTelephonyConnection::capability(const QString& key) const
{
    // This is false when m_plugin is null. Otherwise the answer is whatever KV::boolForKey reads
    // for key from the plugin's capabilities map.
    return m_plugin && KV::boolForKey(m_plugin->capabilities(), key);
}

bool KVTelephonyConnection::usesServer() const { return capability(QStringLiteral("usesServer")); }
bool KVTelephonyConnection::usesPort() const { return capability(QStringLiteral("usesPort")); }
bool KVTelephonyConnection::usesUsername() const { return capability(QStringLiteral("usesUsername")); }
bool KVTelephonyConnection::usesPassword() const { return capability(QStringLiteral("usesPassword")); }
bool KVTelephonyConnection::usesCountryCode() const { return capability(QStringLiteral("usesCountryCode")); }
bool KVTelephonyConnection::usesAreaCode() const { return capability(QStringLiteral("usesAreaCode")); }
bool KVTelephonyConnection::usesPhoneLineNumber() const { return capability(QStringLiteral("usesPhoneLineNumber")); }
bool KVTelephonyConnection::usesExtensionNumber() const { return capability(QStringLiteral("usesExtensionNumber")); }
bool KVTelephonyConnection::usesInternationalDialPrefix() const
{
    return capability(QStringLiteral("usesInternationalDialPrefix"));
}
bool KVTelephonyConnection::usesLongDistanceDialPrefix() const
{
    return capability(QStringLiteral("usesLongDistanceDialPrefix"));
}
bool KVTelephonyConnection::usesLocalDialPrefix() const { return capability(QStringLiteral("usesLocalDialPrefix")); }
bool KVTelephonyConnection::longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix() const
{
    return capability(QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"));
}
bool KVTelephonyConnection::hasAdvancedPanel() const { return capability(QStringLiteral("hasAdvancedPanel")); }
bool KVTelephonyConnection::canMonitorLine() const { return capability(QStringLiteral("canMonitorLine")); }

// --- event operations ------------------------------------------------------------------

void KVTelephonyConnection::postEvent(QLatin1StringView name, const QVariantMap& userInfo, bool /*withUserInfo*/,
                                      void (KVTelephonyConnectionDelegate::*delegateMethod)(const KVNotification&))
{
    // One notification object is built and given to both the delegate and the notification center,
    // so both see the same name, sender and userInfo.
    const KVNotification notification{QString(name), this, userInfo};
    // The delegate is optional. When it is set, it is called synchronously before the center
    // posts, so it sees each event ahead of any center observer.
    if (m_delegate)
        (m_delegate->*delegateMethod)(notification);
    NotificationCenter::defaultCenter().post(notification);
}

void KVTelephonyConnection::handleChangeOfConnectionCallState()
{
    // The new state is only logged, not put into userInfo, so m_callState must be set before this
    // call and receivers read the state from the connection.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallState), "(%@), new call state=%d", name(),
                   m_callState);
    postEvent(KVConnectionCallStateChangedNotification, {}, false,
              &KVTelephonyConnectionDelegate::connectionCallStateChanged);
}

void KVTelephonyConnection::handleClosingOfConnection()
{
    // Closing, login and the monitored-device events follow the same pattern. Each pairs one
    // notification name with the delegate method of the same meaning.
    postEvent(KVConnectionDidCloseNotification, {}, true, &KVTelephonyConnectionDelegate::connectionDidClose);
}

void KVTelephonyConnection::handleError(const QString& error, const QString& followingRequest)
{
    // The request and the error are wrapped in KVPeerText before logging, while the userInfo below
    // carries the raw strings.
    KVLog::logWithFormat("ERROR (%@): request=%@, response=%@", name(), KVPeerText{followingRequest}, KVPeerText{error});
    // Receivers find the error text under "errorMessage" and the request that preceded it under
    // "request".
    const QVariantMap userInfo{{QStringLiteral("errorMessage"), error}, {QStringLiteral("request"), followingRequest}};
    postEvent(KVErrorReceivedNotification, userInfo, true, &KVTelephonyConnectionDelegate::connectionReceivedError);
}

void KVTelephonyConnection::handleFailedLogin()
{
    postEvent(KVLoginFailedNotification, {}, true, &KVTelephonyConnectionDelegate::connectionLoginFailed);
}

void KVTelephonyConnection::handleSuccessfulLogin()
{
    postEvent(KVLoginSuccessfulNotification, {}, true, &KVTelephonyConnectionDelegate::connectionDidLogin);
}

void KVTelephonyConnection::handleConnectionClearedForMonitoredDevice(const QString& monitoredDevice)
{
    // monitoredDevice is stored as given. A null QString is not replaced here, unlike in the
    // delivered and queued events.
    postEvent(KVConnectionClearedEventNotification, {{QStringLiteral("monitoredDevice"), monitoredDevice}}, true,
              &KVTelephonyConnectionDelegate::connectionReceivedConnectionClearedEvent);
}

void KVTelephonyConnection::handleDeliveredCallWithAlertingDevice(const QString& alertingDevice,
                                                                  const QString& callingDevice,
                                                                  const QString& calledDevice)
{
    // Any of the three devices may be null here. deviceOrEmpty stores each as an empty string, so
    // all three keys always carry a string.
    const QVariantMap userInfo{{QStringLiteral("alertingDevice"), deviceOrEmpty(alertingDevice)},
                               {QStringLiteral("callingDevice"), deviceOrEmpty(callingDevice)},
                               {QStringLiteral("calledDevice"), deviceOrEmpty(calledDevice)}};
    postEvent(KVDeliveredEventNotification, userInfo, true,
              &KVTelephonyConnectionDelegate::connectionReceivedDeliveredEvent);
}

void KVTelephonyConnection::handleDivertedCallWithMonitoredDevice(const QString& monitoredDevice,
                                                                  const QString& divertingDevice,
                                                                  const QString& newDestination)
{
    // These devices are stored as given, without deviceOrEmpty.
    const QVariantMap userInfo{{QStringLiteral("monitoredDevice"), monitoredDevice},
                               {QStringLiteral("divertingDevice"), divertingDevice},
                               {QStringLiteral("newDestination"), newDestination}};
    postEvent(KVDivertedEventNotification, userInfo, true,
              &KVTelephonyConnectionDelegate::connectionReceivedDivertedEvent);
}

void KVTelephonyConnection::handleEstablishedCallWithAnsweringDevice(const QString& answeringDevice,
                                                                     const QString& callingDevice,
                                                                     const QString& calledDevice)
{
    // As with diverted calls, these values are stored without the null-to-empty swap.
    const QVariantMap userInfo{{QStringLiteral("answeringDevice"), answeringDevice},
                               {QStringLiteral("callingDevice"), callingDevice},
                               {QStringLiteral("calledDevice"), calledDevice}};
    postEvent(KVEstablishedEventNotification, userInfo, true,
              &KVTelephonyConnectionDelegate::connectionReceivedEstablishedEvent);
}

void KVTelephonyConnection::handleInitiatedCallForMonitoredDevice(const QString& monitoredDevice)
{
    postEvent(KVInitiatedEventNotification, {{QStringLiteral("monitoredDevice"), monitoredDevice}}, true,
              &KVTelephonyConnectionDelegate::connectionReceivedInitiatedEvent);
}

void KVTelephonyConnection::handleOriginatedCallForCallingDevice(const QString& callingDevice,
                                                                 const QString& calledDevice)
{
    // For an originated call only the calling and called devices are reported, with no monitored
    // device.
    const QVariantMap userInfo{{QStringLiteral("callingDevice"), callingDevice},
                               {QStringLiteral("calledDevice"), calledDevice}};
    postEvent(KVOriginatedEventNotification, userInfo, true,
              &KVTelephonyConnectionDelegate::connectionReceivedOriginatedEvent);
}

void KVTelephonyConnection::handleQueuedCallForQueue(const QString& queue, const QString& callingDevice,
                                                     const QString& calledDevice)
{
    // The queue is reported under "queueDevice", not "queue". All three values go through
    // deviceOrEmpty.
    const QVariantMap userInfo{{QStringLiteral("queueDevice"), deviceOrEmpty(queue)},
                               {QStringLiteral("callingDevice"), deviceOrEmpty(callingDevice)},
                               {QStringLiteral("calledDevice"), deviceOrEmpty(calledDevice)}};
    postEvent(KVQueuedEventNotification, userInfo, true, &KVTelephonyConnectionDelegate::connectionReceivedQueuedEvent);
}

void KVTelephonyConnection::handleTransferredCallForMonitoredDevice(const QString& monitoredDevice,
                                                                    const QString& transferringDevice,
                                                                    const QString& transferredDevice,
                                                                    const QStringList& devicesAfterTransfer)
{
    // The QStringList is copied into a QVariantList so the map holds a list of variants. For
    // example, {"201", "202"} becomes a two-element list of QString variants, in the same order.
    QVariantList devices;
    // Reserving devicesAfterTransfer.size() slots up front means the appends below never regrow
    // the list.
    devices.reserve(devicesAfterTransfer.size());
    for (const QString& device : devicesAfterTransfer)
        devices.append(device);
    const QVariantMap userInfo{{QStringLiteral("monitoredDevice"), monitoredDevice},
                               {QStringLiteral("transferringDevice"), transferringDevice},
                               {QStringLiteral("transferredDevice"), transferredDevice},
                               {QStringLiteral("devicesAfterTransfer"), devices}};
    postEvent(KVTransferredEventNotification, userInfo, true,
              &KVTelephonyConnectionDelegate::connectionReceivedTransferredEvent);
}
