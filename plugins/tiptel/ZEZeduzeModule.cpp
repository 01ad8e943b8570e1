// The entry point of the Tiptel plug-in module: the loader looks up this one
// C factory function in "Tiptel.orvaneconnection" and makes the principal
// class with it.
#include "tiptel/ZEZeduzePlugin.h"

KV_DECLARE_ORVANE_PLUGIN(ZEZeduzePlugin)
