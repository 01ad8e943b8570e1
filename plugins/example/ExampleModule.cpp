// The module's entry points: the connection class registered by name, and
// the one exported function the loader calls to make the plug-in object.
#include "example/ExampleConnection.h"
#include "example/ExamplePlugin.h"

KV_REGISTER_CONNECTION_CLASS(ExampleConnection);
KV_DECLARE_ORVANE_PLUGIN(ExamplePlugin)
