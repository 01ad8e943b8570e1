#pragma once

#include "KVFoundation/KVFoundationExport.h"

#include <functional>

// Runs a function on the main thread. With wait the caller blocks until it
// has run (directly when the caller is the main thread). Without a running
// application object the function runs directly.
KVFOUNDATION_EXPORT void kvPerformOnMainThread(std::function<void()> function, bool wait);
KVFOUNDATION_EXPORT bool kvIsMainThread();
