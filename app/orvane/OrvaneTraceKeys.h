#pragma once

// The trace keys of the program orvane, declared once for the whole
// library: a line traced under one of them is written while the user default
// of that name is on. Included by .cpp files only (each gets its own interned
// constant, so two libraries never share a definition).

#include "KVFoundation/KVLog.h"

const KVTraceKey kTraceAppleScript("TraceAppleScript");
const KVTraceKey kTraceDemo("TraceDemo");
const KVTraceKey kTraceSleep("TraceSleep");
const KVTraceKey kTraceStartup("TraceStartup");
const KVTraceKey kTraceURLHandling("TraceURLHandling");
