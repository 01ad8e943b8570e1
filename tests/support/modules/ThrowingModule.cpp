// A plug-in module whose factory throws instead of making a plug-in.
#include "KVTelephony/KVOrvanePlugin.h"

#include <stdexcept>

extern "C" Q_DECL_EXPORT KVOrvanePlugin* orvane_plugin_create(const KVBundle*)
{
    throw std::invalid_argument("bundle API not supported");
}
