#pragma once

// What a connection needs from the connection manager. Defaults do nothing
// (systemIsAwake answers true), so a manager overrides what it implements.

#include "KVTelephony/KVTelephonyExport.h"

class KVTELEPHONY_EXPORT KVTelephonyConnectionManager
{
public:
    virtual ~KVTelephonyConnectionManager();

    // Called by a connection after every connection-state change.
    virtual void updateConnectionsState();
    // Asked by a TCP connection before a connection attempt.
    virtual bool systemIsAwake();
    virtual void systemWillSleep();
    virtual void systemWokeUp();
};
