#pragma once

// The trace keys of the contact model, the data sources and the search cache, declared once for the whole
// library: a line traced under one of them is written while the user default
// of that name is on. Included by .cpp files only (each gets its own interned
// constant, so two libraries never share a definition).

#include "KVFoundation/KVLog.h"

const KVTraceKey kTraceAddressBook("TraceAddressBook");
const KVTraceKey kTraceLDAP("TraceLDAP");
const KVTraceKey kTraceLDAPVerbose("TraceLDAPVerbose");
const KVTraceKey kTraceNonStandardNumberTypes("TraceNonStandardNumberTypes");
const KVTraceKey kTraceNumberConversion("TraceNumberConversion");
const KVTraceKey kTraceSearch("TraceSearch");
const KVTraceKey kTraceSearchCache("TraceSearchCache");
const KVTraceKey kTraceSearchVerbose("TraceSearchVerbose");
