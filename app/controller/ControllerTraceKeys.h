#pragma once

// The trace keys of the application delegate, declared once for the whole
// library: a line traced under one of them is written while the user default
// of that name is on. Included by .cpp files only (each gets its own interned
// constant, so two libraries never share a definition).

#include "KVFoundation/KVLog.h"

const KVTraceKey kTraceBonjour("TraceBonjour");
const KVTraceKey kTraceInboundCalls("TraceInboundCalls");
const KVTraceKey kTraceOutboundCalls("TraceOutboundCalls");
const KVTraceKey kTraceSearchVerbose("TraceSearchVerbose");
const KVTraceKey kTraceStatus("TraceStatus");
