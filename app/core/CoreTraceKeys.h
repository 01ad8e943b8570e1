#pragma once

// The trace keys of the settings store, declared once for the whole
// library: a line traced under one of them is written while the user default
// of that name is on. Included by .cpp files only (each gets its own interned
// constant, so two libraries never share a definition).

#include "KVFoundation/KVLog.h"

const KVTraceKey kTraceCentralConfiguration("TraceCentralConfiguration");
const KVTraceKey kTraceConfiguration("TraceConfiguration");
const KVTraceKey kTraceLDAPPassword("TraceLDAPPassword");
const KVTraceKey kTraceTelephonyConnections("TraceTelephonyConnections");
