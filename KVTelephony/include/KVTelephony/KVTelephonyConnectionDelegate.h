#pragma once

// Receives the call events of a connection before the matching notification is
// posted. Every method has a no-op default, so an implementation overrides only
// what it handles. The connection manager sets the application delegate here.

#include "KVTelephony/KVTelephonyExport.h"

#include "KVFoundation/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

class KVTELEPHONY_EXPORT KVTelephonyConnectionDelegate
{
public:
    virtual ~KVTelephonyConnectionDelegate();

    virtual void connectionCallStateChanged(const KVNotification& notification);
    virtual void connectionDidClose(const KVNotification& notification);
    virtual void connectionReceivedError(const KVNotification& notification);
    virtual void connectionLoginFailed(const KVNotification& notification);
    virtual void connectionDidLogin(const KVNotification& notification);
    virtual void connectionReceivedConnectionClearedEvent(const KVNotification& notification);
    virtual void connectionReceivedDeliveredEvent(const KVNotification& notification);
    virtual void connectionReceivedDivertedEvent(const KVNotification& notification);
    virtual void connectionReceivedEstablishedEvent(const KVNotification& notification);
    virtual void connectionReceivedInitiatedEvent(const KVNotification& notification);
    virtual void connectionReceivedOriginatedEvent(const KVNotification& notification);
    virtual void connectionReceivedQueuedEvent(const KVNotification& notification);
    virtual void connectionReceivedTransferredEvent(const KVNotification& notification);

    // Asked by updateConfigurationWith() on the main thread: store the new
    // configuration of the connection description with this connectionID.
    virtual void updateDescriptionOfConnectionWithID(const QString& connectionID, const QVariantMap& with);
};
