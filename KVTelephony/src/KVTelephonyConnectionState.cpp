/*
 * Gives connection states a shared base object that holds the connection it belongs to and reports
 * its own class name as the state name. It also registers the base state and the four built-in
 * states with KVClassRegistry under those same names, each with a factory that creates a fresh
 * instance. The names match the strings that connection code passes to
 * setConnectionStateToStateWithName, so a state can be looked up by the name it reports.
 */
#include "KVTelephony/KVTelephonyConnectionState.h"

#include "KVTelephony/KVClassRegistry.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <mutex>

KVTelephonyConnectionState::KVTelephonyConnectionState(QObject* parent) : QObject(parent) {}

KVTelephonyConnection* KVTelephonyConnectionState::telephonyConnection() const
{
    // Returns the raw pointer held by m_telephonyConnection through data().
    return m_telephonyConnection.data();
}

void KVTelephonyConnectionState::setTelephonyConnection(KVTelephonyConnection* connection)
{
    m_telephonyConnection = connection;
}

QString KVTelephonyConnectionState::stateName() const
{
    // metaObject() is virtual, so the name is the class name of the most derived state object and
    // not always "KVTelephonyConnectionState".
    return QString::fromLatin1(metaObject()->className());
}

void KVTelephonyConnectionState::registerBuiltInStates()
{
    static std::once_flag once;
    // std::call_once lets repeated calls, including concurrent ones, register the classes just
    // once per process.
    std::call_once(once, [] {
        KVClassRegistry::registerClass(QStringLiteral("KVTelephonyConnectionState"),
                                       [] { return new KVTelephonyConnectionState; });
        KVClassRegistry::registerClass(QStringLiteral("KVTelephonyConnectionStateIdle"),
                                       [] { return new KVTelephonyConnectionStateIdle; });
        KVClassRegistry::registerClass(QStringLiteral("KVTelephonyConnectionStateConnecting"),
                                       [] { return new KVTelephonyConnectionStateConnecting; });
        KVClassRegistry::registerClass(QStringLiteral("KVTelephonyConnectionStateReady"),
                                       [] { return new KVTelephonyConnectionStateReady; });
        KVClassRegistry::registerClass(QStringLiteral("KVTelephonyConnectionStateFailed"),
                                       [] { return new KVTelephonyConnectionStateFailed; });
    });
}
