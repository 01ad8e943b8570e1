#pragma once

// The connection state of a telephony connection, as one small object per
// state. A state's name is its class name; the connection finds the object by
// that name through KVClassRegistry.

#include "KVTelephony/KVTelephonyExport.h"

#include <QObject>
#include <QPointer>

class KVTelephonyConnection;

class KVTELEPHONY_EXPORT KVTelephonyConnectionState : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit KVTelephonyConnectionState(QObject* parent = nullptr);

    KVTelephonyConnection* telephonyConnection() const;
    void setTelephonyConnection(KVTelephonyConnection* connection);

    virtual bool isConnecting() const { return false; }
    virtual bool isConnected() const { return false; }

    // The class name, which is also the state name.
    QString stateName() const;

    // Registers the four states of the framework (done once, automatically).
    static void registerBuiltInStates();

private:
    QPointer<KVTelephonyConnection> m_telephonyConnection;
};

class KVTELEPHONY_EXPORT KVTelephonyConnectionStateIdle : public KVTelephonyConnectionState
{
    Q_OBJECT
public:
    using KVTelephonyConnectionState::KVTelephonyConnectionState;
};

class KVTELEPHONY_EXPORT KVTelephonyConnectionStateConnecting : public KVTelephonyConnectionState
{
    Q_OBJECT
public:
    using KVTelephonyConnectionState::KVTelephonyConnectionState;
    bool isConnecting() const override { return true; }
};

class KVTELEPHONY_EXPORT KVTelephonyConnectionStateReady : public KVTelephonyConnectionState
{
    Q_OBJECT
public:
    using KVTelephonyConnectionState::KVTelephonyConnectionState;
    bool isConnected() const override { return true; }
};

class KVTELEPHONY_EXPORT KVTelephonyConnectionStateFailed : public KVTelephonyConnectionState
{
    Q_OBJECT
public:
    using KVTelephonyConnectionState::KVTelephonyConnectionState;
};
