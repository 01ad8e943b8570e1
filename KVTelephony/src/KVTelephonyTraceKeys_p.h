#pragma once

// The trace keys of the telephony framework, declared once for the whole
// library: a line traced under one of them is written while the user default
// of that name is on. Included by .cpp files only (each gets its own interned
// constant, so two libraries never share a definition).

#include "KVFoundation/KVLog.h"

const KVTraceKey kTraceCallState("TraceCallState");
const KVTraceKey kTraceGUILayout("TraceGUILayout");
const KVTraceKey kTraceNumberConversion("TraceNumberConversion");
const KVTraceKey kTraceOutboundCalls("TraceOutboundCalls");
const KVTraceKey kTraceSleep("TraceSleep");
const KVTraceKey kTraceTelephonyConnections("TraceTelephonyConnections");
