// Default implementations of the small interfaces around a connection.
#include "KVTelephony/KVTelephonyConnectionDelegate.h"
#include "KVTelephony/KVTelephonyConnectionManager.h"

// Every delegate method has an empty body, so a delegate overrides only the events it cares about.
// postEvent calls the chosen method through a member pointer with no check that it was overridden.
KVTelephonyConnectionDelegate::~KVTelephonyConnectionDelegate() = default;

void KVTelephonyConnectionDelegate::connectionCallStateChanged(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionDidClose(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedError(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionLoginFailed(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionDidLogin(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedConnectionClearedEvent(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedDeliveredEvent(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedDivertedEvent(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedEstablishedEvent(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedInitiatedEvent(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedOriginatedEvent(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedQueuedEvent(const KVNotification&) {}
void KVTelephonyConnectionDelegate::connectionReceivedTransferredEvent(const KVNotification&) {}
// This hook is not among the methods postEvent is handed in this code, and it does nothing by
// default.
void KVTelephonyConnectionDelegate::updateDescriptionOfConnectionWithID(const QString&, const QVariantMap&) {}

// The manager's defaults are likewise empty, apart from systemIsAwake.
KVTelephonyConnectionManager::~KVTelephonyConnectionManager() = default;

void KVTelephonyConnectionManager::updateConnectionsState() {}
// By default the system is reported as always awake. Only an override can report otherwise.
bool KVTelephonyConnectionManager::systemIsAwake()
{
    return true;
}
void KVTelephonyConnectionManager::systemWillSleep() {}
void KVTelephonyConnectionManager::systemWokeUp() {}
