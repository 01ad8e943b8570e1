// The entry points of the Tiptel plug-in module: the connection class by
// name and the one exported factory function, which the loader looks up in
// "Tiptel.orvaneconnection" to make the principal class.
#include "tiptel/ZEZeduzeConnection.h"
#include "tiptel/ZEZeduzePlugin.h"

KV_REGISTER_CONNECTION_CLASS(ZEZeduzeConnection);
KV_DECLARE_ORVANE_PLUGIN(ZEZeduzePlugin)
