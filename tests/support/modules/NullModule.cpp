// A plug-in module built for nothing: its factory makes no plug-in.
#include "KVTelephony/KVOrvanePlugin.h"

extern "C" Q_DECL_EXPORT KVOrvanePlugin* orvane_plugin_create(const KVBundle*)
{
    return nullptr;
}
