#pragma once

// Delayed calls on the main run loop, behind a small interface so that tests
// can read the delay a policy scheduled and fire the call themselves.

#include "KVTelephony/KVTelephonyExport.h"

#include <QObject>

#include <functional>

class KVTELEPHONY_EXPORT KVTimerSource
{
public:
    virtual ~KVTimerSource();

    // Calls the function once, after the delay in seconds, on the main
    // thread's event loop; nothing happens when the context is destroyed first.
    virtual void scheduleAfterDelay(double seconds, QObject* context, std::function<void()> function) = 0;

    // The real one (single-shot QTimer on the main thread). Never null.
    static KVTimerSource* mainRunLoop();
};
