#pragma once

// Who hears about connects, failures and closes so that the user sees them:
// the caller display. The manager calls connectionFailed/connectionClosed only
// once per outage (until the next successful connect).
//
// The caller display's arbiter takes plain values (ID, name, description);
// KVConnectionOutageForwarder hands the calls on to any such object.

#include "KVTelephony/KVTelephonyConnection.h"

class KVConnectionOutageReporter
{
public:
    virtual ~KVConnectionOutageReporter() = default;
    virtual void connectionSucceeded(KVTelephonyConnection* connection) = 0;
    virtual void connectionFailed(KVTelephonyConnection* connection) = 0;
    virtual void connectionClosed(KVTelephonyConnection* connection) = 0;
};

template<typename Target> class KVConnectionOutageForwarder : public KVConnectionOutageReporter
{
public:
    explicit KVConnectionOutageForwarder(Target* target) : m_target(target) { }
    void connectionSucceeded(KVTelephonyConnection* c) override
    {
        m_target->connectionSucceeded(c->connectionID(), c->name(), c->description());
    }
    void connectionFailed(KVTelephonyConnection* c) override
    {
        m_target->connectionFailed(c->connectionID(), c->name(), c->description());
    }
    void connectionClosed(KVTelephonyConnection* c) override
    {
        m_target->connectionClosed(c->connectionID(), c->name(), c->description());
    }

private:
    Target* m_target;
};
