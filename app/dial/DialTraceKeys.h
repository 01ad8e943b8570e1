#pragma once

// The trace keys of the contact search controller, declared once for the whole
// library: a line traced under one of them is written while the user default
// of that name is on. Included by .cpp files only (each gets its own interned
// constant, so two libraries never share a definition).

#include "KVFoundation/KVLog.h"

const KVTraceKey kTraceSearchResultsDisplay("TraceSearchResultsDisplay");
const KVTraceKey kTraceSearchVerbose("TraceSearchVerbose");
// The dial window and its lists.
const KVTraceKey kTrace5085("Trace5085");
const KVTraceKey kTraceNonStandardNumberTypes("TraceNonStandardNumberTypes");
const KVTraceKey kTraceNumberConversion("TraceNumberConversion");
const KVTraceKey kTraceOutboundCalls("TraceOutboundCalls");
const KVTraceKey kTraceProgressView("TraceProgressView");
const KVTraceKey kTraceSearchCompletion("TraceSearchCompletion");
const KVTraceKey kTraceTelephonyConnections("TraceTelephonyConnections");
