#pragma once

// The one way to reach the main thread. Work from any thread goes into a
// mailbox guarded by a std::mutex (so that ThreadSanitizer sees the
// ordering) and an eventfd wakes the main thread's event loop, which runs it.
// No Qt object is created or queued off the main thread.
//
// Only values should cross: a closure that carries a main-thread QObject
// must not touch it before it runs on the main thread, and should hold it
// through a context (which drops the work when the object is gone).
//
// The composition root (the program's start-up, the test main) calls
// initialize() once the application object exists. Before that, work is
// handed over through Qt's queued calls on the application object.

#include "KVFoundation/KVFoundationExport.h"

#include <functional>

class QObject;

class KVFOUNDATION_EXPORT KVMainThread
{
public:
    // Sets up the mailbox; on the main thread, once the application object
    // exists. Calling it again does nothing.
    static void initialize();
    // The calling thread is the main thread (also true without an
    // application object).
    static bool isCurrent();

    // Runs the function on the main thread later, also when called there
    // (after the work under way). With a context, the function is dropped
    // when the context is destroyed before it runs.
    static void post(std::function<void()> function);
    static void post(const QObject* context, std::function<void()> function);
    // Runs the function on the main thread: at once when called there, else
    // later.
    static void invoke(std::function<void()> function);
    // Runs the function on the main thread and returns once it has run: at
    // once when called there. The main thread must not wait for the caller.
    static void invokeAndWait(std::function<void()> function);
};
