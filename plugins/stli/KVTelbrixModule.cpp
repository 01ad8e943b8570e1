// The entry points of the Telbrix plug-in module: the connection class by
// name and the one exported factory function.
#include "stli/KVSTLIConnection.h"
#include "stli/KVTelbrixPlugin.h"

KV_REGISTER_CONNECTION_CLASS(KVSTLIConnection);
KV_DECLARE_ORVANE_PLUGIN(KVTelbrixPlugin)
