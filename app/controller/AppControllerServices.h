#pragma once

// The collaborators of the call handling that belong to other subsystems:
// the call scripts (app/scripts), the local users service and the ring tone.
// The application installs the real ones as they arrive; until then the null
// versions below do nothing and say so in a trace line.

#include "contacts/Contact.h"
#include "contacts/RemoteCallInfo.h"

#include <QString>

class KVTelephonyConnection;

class CallScriptLauncher
{
public:
    virtual ~CallScriptLauncher() = default;
    virtual void runAppleScriptForIncomingCallWithID(
        const QString& callID, const QString& fromNumber, KVTelephonyConnection* onConnection)
        = 0;
    virtual void runAppleScriptForAcceptedIncomingCallWithID(
        const QString& callID, const QString& fromNumber, KVTelephonyConnection* onConnection)
        = 0;
    virtual void runAppleScriptForAcceptedOutgoingCallToNumber(
        const QString& number, KVTelephonyConnection* onConnection)
        = 0;
    virtual void runAppleScriptForOutgoingCallToNumber(
        const QString& number, KVTelephonyConnection* onConnection)
        = 0;
    virtual void runAppleScriptForClearedCallOnConnection(KVTelephonyConnection* connection) = 0;
    virtual void runAppleScriptForFoundContact(const ContactPtr& contact, const QString& forCall,
        const QString& withNumber, KVTelephonyConnection* onConnection)
        = 0;
};

class LocalUsersService
{
public:
    virtual ~LocalUsersService() = default;
    // The other users on the local network, in the server's enumeration order.
    virtual ContactList contacts() const = 0;
    virtual void setNewRemoteCallInfo(const RemoteCallInfo& info) = 0;
};

class RingTonePlayer
{
public:
    virtual ~RingTonePlayer() = default;
    // Starts playing the sound file; a failure is one log line.
    virtual void play(const QString& path) = 0;
};

// Knows no other users and publishes nothing yet (one trace line each).
class NullLocalUsersService : public LocalUsersService
{
public:
    ContactList contacts() const override;
    void setNewRemoteCallInfo(const RemoteCallInfo& info) override;
};

// Plays the ring tone through libcanberra.
class CanberraRingTonePlayer : public RingTonePlayer
{
public:
    CanberraRingTonePlayer();
    ~CanberraRingTonePlayer() override;
    CanberraRingTonePlayer(const CanberraRingTonePlayer&) = delete;
    CanberraRingTonePlayer& operator=(const CanberraRingTonePlayer&) = delete;
    void play(const QString& path) override;

private:
    struct ca_context* m_context = nullptr;
    bool m_failed = false;
};
