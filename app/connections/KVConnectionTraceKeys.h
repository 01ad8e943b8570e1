#pragma once

// Trace keys of the connection manager (interned once).

#include <KVFoundation/KVLog.h>

inline const KVTraceKey kTraceTelephonyConnections("TraceTelephonyConnections");
inline const KVTraceKey kTraceTelephonyPlugins("TraceTelephonyPlugins");
inline const KVTraceKey kTraceStatus("TraceStatus");
inline const KVTraceKey kTraceStartup("TraceStartup");
